#pragma once

#include <QString>

// Names on a blog's site (paths relative to its remoteroot) that the sync relies on.
namespace SiteLayout {

// What this application last placed on the server. Apache refuses ".ht*" names by default,
// and the engine only ever reads articles/.
inline const QString manifestName = QStringLiteral(".htscrivlet-manifest.json");
// The article keys newest first, for the engine's pages.
inline const QString indexName = QStringLiteral("articles-index.txt");
inline const QString feedName = QStringLiteral("rss.xml");
inline const QString articlesFolder = QStringLiteral("articles");
inline const QString imagesFolder = QStringLiteral("images");

// "<UUID>-<ISO date-time>", the one shape an article file has.
bool isArticleFileName(const QString& name);
// "<anything>-<UUID>", the shape the application gives image files (never hidden).
bool isImageFileName(const QString& name);
// True for the names in articles/ and images/ this application could have written.
bool isOwnFileName(const QString& relativePath);

} // namespace SiteLayout
