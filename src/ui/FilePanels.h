// The file-save and file-open panels, in front of the window they are chosen from.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The file-save and file-open panels: Qt's own file dialog, so that titles, messages and
// button labels can be set. Both open in front of the window of `parent` (the main window, or
// the sheet they are chosen from), which waits while they are open; when they close, the
// keyboard is back where it was. They call their completion on the main thread with the
// chosen path, and not at all when the user cancels.
namespace FilePanels {

using Completion = std::function<void(const QString& path)>;

// A save panel titled `title` with the message "<title> to text file", the name label
// "Export file name:" and the confirm button "Export"; the name field starts with
// `suggestedName` when one is given.
void chooseSavePath(QWidget* parent, const QString& title, const QString& initialFolder,
                    Completion completion, const QString& suggestedName = QString());

// An open panel with `message` and the confirm button "Use"; one file (or, when
// `canChooseFolders`, one folder). `nameFilters` ("Images (*.png *.jpg)", …) limit the files
// shown, the first one chosen at the start.
void chooseOpenPath(QWidget* parent, const QString& message, bool canChooseFolders,
                    const QString& initialFolder, Completion completion,
                    const QStringList& nameFilters = {});

// What a panel was asked to show, for tests.
struct Request
{
    bool save = false;
    QString title;
    QString message;
    QString nameLabel;
    QString confirmLabel;
    QString initialFolder;
    bool canChooseFolders = false;
    QString suggestedName;
    QStringList nameFilters;
};

// Lets tests take the user's part: while a chooser is installed no dialog is shown; the
// chooser gives the path, or nothing for Cancel, and the completion runs at once.
using Chooser = std::function<std::optional<QString>(const Request& request)>;
void setChooser(Chooser chooser);

} // namespace FilePanels
