// The Insert Image command: an open panel, then the chosen picture goes into the article.
#pragma once

#include <QString>
#include <QStringList>

class QImage;
class QPlainTextEdit;
class WindowOperations;

// The image command of the main window: an open panel in front of the window, then the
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

    // An image file dropped or pasted at `position` of `editor`: the same steps as the
    // command after its panel (checks, encoding, name, record, element), the element going to
    // that position. A file that is no image is refused with the command's message.
    static void insertFile(WindowOperations& window, QPlainTextEdit* editor, const QString& path,
                           const QString& imageFolder, int position);
    // A picture pasted from the clipboard: taken in as a PNG file would be, encoded off the
    // window; one too big is refused with its size and the limit.
    static void insertPastedImage(WindowOperations& window, QPlainTextEdit* editor,
                                  const QImage& image, const QString& imageFolder, int position);

    // Where the panel opens: the Pictures folder, or home when there is none.
    static QString startFolder();
    // The image files the panel shows first (and a second filter for every file).
    static QStringList nameFilters();
};
