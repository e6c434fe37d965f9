/*
 * Recognises the file names the sync treats as its own. isOwnFileName splits a path at its first
 * slash and applies the article check in articles/ and the image check in images/; any other
 * folder, or no slash, is refused. Only upper-case UUID digits match.
 */
#include "publish/SiteLayout.h"

#include <QRegularExpression>

namespace SiteLayout {

namespace {

const QString uuidPattern =
    QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

} // namespace

bool isArticleFileName(const QString& name)
{
    static const QRegularExpression shape(
        QStringLiteral("\\A") + uuidPattern +
        QStringLiteral("-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    return shape.match(name).hasMatch();
}

bool isImageFileName(const QString& name)
{
    // Anchored only at the end, so any prefix matches; the explicit checks shut out hidden names
    // and nested paths.
    static const QRegularExpression shape(QStringLiteral("-") + uuidPattern + QStringLiteral("\\z"));
    return !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           shape.match(name).hasMatch();
}

bool isOwnFileName(const QString& relativePath)
{
    const qsizetype slash = relativePath.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        return false;
    }
    const QString folder = relativePath.left(slash);
    const QString name = relativePath.mid(slash + 1);
    if (folder == articlesFolder) {
        return isArticleFileName(name);
    }
    if (folder == imagesFolder) {
        return isImageFileName(name);
    }
    return false;
}

} // namespace SiteLayout
