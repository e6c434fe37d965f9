// The private preview folder, where the preview's pages and their images are written.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QIODevice;

class Article;

// Owns the private preview folder: <application support>/Scrivlet/webpreview with its
// images/ subfolder. The folder is a cache for one run; it is emptied at every start.
class Preview final
{
public:
    // Works out the three folders, creates them and logs where they are.
    Preview();

    // Removes the preview folder with everything in it and creates the empty image folder.
    void clean();
    // Writes the page `name`.html (UTF-8). Failures are not reported.
    void writePage(const QString& name, const QString& html) const;
    // Writes the page file `path` (UTF-8) whole or not at all, so that a page written from
    // another thread at the same time never mixes with it. Failures are not reported.
    static void savePage(const QString& path, const QString& html);
    // The page as `write` writes it into the file, whole or not at all.
    static void savePage(const QString& path, const std::function<void(QIODevice& file)>& write);
    // Writes each of the article's images not in the image folder yet. False, with the reason
    // logged, when one could not be written (or its name is no plain file name).
    bool writeImages(const Article& article) const;
    // Where the page `name` lives. A path separator in the name is replaced so that every
    // page stays inside the preview folder, whatever the article's title.
    std::optional<QString> pagePath(const QString& name) const;
    // The address under which the preview's web view reads the page file `path`.
    static QUrl urlOfPage(const QString& path);

    std::optional<QString> appsupportdir;
    std::optional<QString> previewdir;
    std::optional<QString> imagedir;
};
