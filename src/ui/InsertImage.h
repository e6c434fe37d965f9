#pragma once

#include <QString>
#include <functional>

class QPlainTextEdit;
class WindowOperations;

// The image command of the main window: an open panel that leaves the window usable, then the
// chosen file goes into the current article (ImageInsertion does the rest).
class InsertImage final
{
public:
    InsertImage() = delete;

    // Asks for a file and calls `chosen` with its path; never calls it when cancelled.
    using Panel = std::function<void(std::function<void(const QString& path)> chosen)>;

    // Main thread. Checks for a current article, remembers it, shows the panel and, once a file
    // is chosen, inserts it into the remembered article and appends its element to `editor`.
    static void insertImage(WindowOperations& window, QPlainTextEdit* editor,
                            const QString& imageFolder);

    // Replaces the file panel (tests drive it); an empty function restores Qt's dialog.
    static void setPanel(Panel panel);
};
