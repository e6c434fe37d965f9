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

// A folder panel for a command that reads or writes a whole folder: `title` and `message`,
// the confirm button `confirmLabel`; when `save`, a folder that does not exist yet may be
// named. `choices` (when not empty) are offered under the label `choiceLabel`, the first one
// chosen at the start; the completion gets the path and the index of the chosen one.
using ChoiceCompletion = std::function<void(const QString& path, int choice)>;
void chooseFolder(QWidget* parent, const QString& title, const QString& message,
                  const QString& confirmLabel, bool save, const QString& initialFolder,
                  ChoiceCompletion completion, const QString& choiceLabel = QString(),
                  const QStringList& choices = {});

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
    QString choiceLabel;
    QStringList choices;
};

// Lets tests take the user's part: while a chooser is installed no dialog is shown; the
// chooser gives the path, or nothing for Cancel, and the completion runs at once.
using Chooser = std::function<std::optional<QString>(const Request& request)>;
void setChooser(Chooser chooser);
// While a chooser is installed: which of a folder panel's choices the user takes (the first
// when none is installed).
using ChoicePicker = std::function<int(const Request& request)>;
void setChoicePicker(ChoicePicker picker);

} // namespace FilePanels
