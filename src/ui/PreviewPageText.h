// The one way from an article to the local preview's page text.
#pragma once

#include "records/DateTime.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The parts of a local preview page, already in their final text form.
struct PreviewPageParts
{
    QString title;
    QString author;
    QString dateText;    // isoDateText of the article's date
    QString styleSheet;  // the style-sheet editor's text, unsaved edits included
    QString year;        // the current year, "yyyy"
    QString articleHtml; // the converted Markdown, IMAGEDIR already pointing at "images"
};

// The parts for an article's fields, dated and with this year; the article's HTML is left
// empty, for the conversion.
PreviewPageParts previewPageParts(const QString& title, const QString& author,
                                  const DateTime& published, const QString& styleSheet);

// The converter's HTML of an article as the preview folder serves it: the article's images
// lie in the folder's images/ subfolder, so every IMAGEDIR becomes "images".
QString previewArticleHtml(QString convertedHtml);

// What the page holds inside its <div id="article">: title, author and date, then the article.
QString previewArticleText(const PreviewPageParts& parts);

// A complete HTML document for the preview: head with the embedded style sheet, then title,
// author and date, then the article. Nothing is escaped: the author writes HTML on purpose.
QString previewPageText(const PreviewPageParts& parts);

// The page of the Markdown `markdown` (converted here) with the other parts.
QString convertedPreviewPage(PreviewPageParts parts, const QString& markdown);

// From one parse of the Markdown (UTF-8): the page as the preview folder holds it, written to
// `pagePath` (when there is one) as it is converted, and the inside of its article element
// with each block element marked with the lines it came from, in UTF-8.
QByteArray markedPreviewPage(PreviewPageParts parts, const QByteArray& utf8Markdown,
                             const std::optional<QString>& pagePath);
