#pragma once

#include <QString>

class QPlainTextEdit;
class WindowOperations;

// The image command of the main window: an open panel that leaves the window usable, then the
// chosen file goes into the current article (ImageInsertion does the rest).
class InsertImage final
{
public:
    InsertImage() = delete;

    // Main thread. Checks for a current article, remembers it, shows the panel and, once a file
    // is chosen, inserts it into the remembered article and appends its element to `editor`.
    // Tests answer the panel through FilePanels::setChooser.
    static void insertImage(WindowOperations& window, QPlainTextEdit* editor,
                            const QString& imageFolder);
};
