// Builds the local preview's page text for the Preview command and the live preview.
#include "ui/PreviewPageText.h"

#include "publish/MarkdownConverter.h"
#include "publish/Rendering.h"
#include "ui/Preview.h"

#include <QDate>
#include <QIODevice>

PreviewPageParts previewPageParts(const QString& title, const QString& author,
                                  const DateTime& published, const QString& styleSheet)
{
    PreviewPageParts parts;
    parts.title = title;
    parts.author = author;
    parts.dateText = isoDateText(published);
    parts.styleSheet = styleSheet;
    parts.year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    return parts;
}

QString previewArticleHtml(QString convertedHtml)
{
    // Every occurrence of the IMAGEDIR placeholder becomes the relative images folder, which
    // Preview keeps beside the pages.
    return convertedHtml.replace(QStringLiteral("IMAGEDIR"), QStringLiteral("images"));
}

QString previewArticleText(const PreviewPageParts& parts)
{
    const QString nl = QStringLiteral("\n");
    // The heading (title, then author and date) comes before the article HTML, which is empty when
    // markedPreviewPage() builds the heading.
    return QStringLiteral("<span class=\"articletitle\">") + parts.title +
           QStringLiteral("</span><br />") + nl + QStringLiteral("<span class=\"articleauthor\">") +
           parts.author + QStringLiteral("</span> - <span class=\"articledate\">") +
           parts.dateText + QStringLiteral("</span><br />") + nl + parts.articleHtml;
}

QString previewPageText(const PreviewPageParts& parts)
{
    const QString nl = QStringLiteral("\n");
    const QString four = QStringLiteral("    ");
    const QString eight = QStringLiteral("        ");
    QString page;
    page += QStringLiteral("<html>") + nl;
    page += four + QStringLiteral("<head>") + nl;
    page += eight +
            QStringLiteral(
                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />") +
            nl;
    page += eight + QStringLiteral("<meta name=\"generator\" content=\"Scrivlet\"/>") + nl;
    page += eight + QStringLiteral("<meta name=\"author\" content=\"Velmorn\" />") + nl;
    page += eight + QStringLiteral("<meta name=\"copyright\" content=\"Copyright ") + parts.year +
            QLatin1Char(' ') + parts.author + QStringLiteral("\" />") + nl;
    page += eight + QStringLiteral("<style type='text/css'>") + nl;
    page += eight + parts.styleSheet + nl;
    page += eight + QStringLiteral("</style>") + nl;
    page += four + QStringLiteral("</head>") + nl;
    page += four + QStringLiteral("<body>") + nl;
    page += four + QStringLiteral("<div id=\"article\">") + nl;
    // The closing tags stay together on this line as "</div></body>", because markedPreviewPage()
    // searches for that exact text to split the page.
    page += previewArticleText(parts) + QStringLiteral("</div></body>") + nl;
    page += QStringLiteral("</html>") + nl;
    return page;
}

QString convertedPreviewPage(PreviewPageParts parts, const QString& markdown)
{
    // The parts arrive by value, so filling articleHtml leaves the caller's copy untouched.
    parts.articleHtml = previewArticleHtml(markdownToHTML(markdown));
    return previewPageText(parts);
}

QByteArray markedPreviewPage(PreviewPageParts parts, const QByteArray& utf8Markdown,
                             const std::optional<QString>& pagePath)
{
    const QByteArray imageDir("IMAGEDIR");
    const QByteArray images("images");
    // The heading and the page skeleton are built around an empty article, and the converter
    // supplies the article itself.
    parts.articleHtml.clear();
    QByteArray marked = previewArticleText(parts).toUtf8();
    const auto addMarked = [&](const QByteArray& piece) {
        marked += QByteArray(piece).replace(imageDir, images);
    };
    const auto convert = [&](const std::function<void(const QByteArray&)>& html) {
        // The converter produces two streams: the page's HTML goes through `html`, and a marked
        // text goes through addMarked. addMarked collects the marked text after the heading, with
        // IMAGEDIR replaced in each piece.
        MarkdownConverter::instance().toHTMLAndMarked(utf8Markdown, html, addMarked);
    };
    if (!pagePath) {
        // Without a page path, as Preview::pagePath() gives when there is no preview folder, the
        // HTML stream is dropped and only the marked text is built.
        convert([](const QByteArray&) {});
        return marked;
    }
    // The page around an empty article: the article goes before its closing tags.
    const QString around = previewPageText(parts);
    // The last occurrence is taken, so the same text inside the title, author or style sheet,
    // which all come earlier, cannot move the split.
    const qsizetype articleEnd = around.lastIndexOf(QLatin1String("</div></body>"));
    // The page is streamed into one save: the head, then each HTML piece as the converter yields
    // it, then the closing tags. The file is therefore written whole or not at all.
    Preview::savePage(*pagePath, [&](QIODevice& page) {
        page.write(around.left(articleEnd).toUtf8());
        convert([&page, &imageDir, &images](const QByteArray& piece) {
            // The piece is copied before replace(), which changes its array in place.
            page.write(QByteArray(piece).replace(imageDir, images));
        });
        page.write(around.mid(articleEnd).toUtf8());
    });
    return marked;
}
