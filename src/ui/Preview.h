#pragma once

#include <QString>
#include <optional>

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
    // Where the page `name` lives. A path separator in the name is replaced so that every
    // page stays inside the preview folder, whatever the article's title.
    std::optional<QString> pagePath(const QString& name) const;

    std::optional<QString> appsupportdir;
    std::optional<QString> previewdir;
    std::optional<QString> imagedir;
};
