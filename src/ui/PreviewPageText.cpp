#include "ui/PreviewPageText.h"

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
    page += QStringLiteral("<span class=\"articletitle\">") + parts.title +
            QStringLiteral("</span><br />") + nl;
    page += QStringLiteral("<span class=\"articleauthor\">") + parts.author +
            QStringLiteral("</span> - <span class=\"articledate\">") + parts.dateText +
            QStringLiteral("</span><br />") + nl;
    page += parts.articleHtml + QStringLiteral("</div></body>") + nl;
    page += QStringLiteral("</html>") + nl;
    return page;
}
