#pragma once

#include <QString>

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

// A complete HTML document for the preview: head with the embedded style sheet, then title,
// author and date, then the article. Nothing is escaped: the author writes HTML on purpose.
QString previewPageText(const PreviewPageParts& parts);
