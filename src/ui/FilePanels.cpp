// The file-save and file-open panels, in front of the window they are chosen from.
#include "ui/FilePanels.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace {

// The test chooser, read by present each time a panel is asked for; an empty function means no
// chooser, so the real dialog is shown.
FilePanels::Chooser g_chooser;
// Read only while a chooser is installed; when empty, the completion gets choice 0, the first.
FilePanels::ChoicePicker g_choicePicker;

// The row of choices under the panel's own rows; null when there are none.
QComboBox* addChoices(QFileDialog* dialog, QGridLayout* grid, const FilePanels::Request& request)
{
    // No choices means no extra row, and the caller's QPointer stays null so the completion gets
    // index 0.
    if (request.choices.isEmpty()) {
        return nullptr;
    }
    auto* label = new QLabel(request.choiceLabel, dialog);
    auto* combo = new QComboBox(dialog);
    combo->setObjectName(QStringLiteral("choices"));
    combo->addItems(request.choices);
    // The buddy lets KeyboardAccess::nameControls give the combo box the label's text as its
    // accessible name.
    label->setBuddy(combo);
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    // Appended below the dialog's existing rows; the label takes column 0 and the box spans the
    // rest, so in a three-column grid it covers columns 1 and 2.
    grid->addWidget(combo, row, 1, 1, grid->columnCount() - 1);
    return combo;
}

void present(QWidget* parent, const FilePanels::Request& request, FilePanels::ChoiceCompletion completion)
{
    // With a chooser installed no dialog is made: a path runs the completion at once, and nullopt
    // (Cancel) returns without calling it.
    if (g_chooser) {
        if (const std::optional<QString> path = g_chooser(request)) {
            completion(*path, g_choicePicker ? g_choicePicker(request) : 0);
        }
        return;
    }
    // Attached to the window it was opened from, so that it opens in front of it and the
    // keyboard goes back to where it was once the panel closes, chosen or cancelled.
    QWidget* owner = parent ? parent->window() : QApplication::activeWindow();
    auto* dialog = new QFileDialog(owner, request.title, request.initialFolder);
    // open() returns at once, so the dialog owns itself and is deleted when it closes; the lambdas
    // below live only as long as it does.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the platform's may ignore labels and messages.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Folders take precedence over save: chooseFolder with save set gets AcceptSave with Directory
    // mode, while a save panel without folders takes any typed name and an open panel only an
    // existing file.
    dialog->setFileMode(request.canChooseFolders ? QFileDialog::Directory
                        : request.save           ? QFileDialog::AnyFile
                                                 : QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot); // hidden files not shown
    if (!request.nameFilters.isEmpty()) {
        dialog->setNameFilters(request.nameFilters);
    }
    if (!request.suggestedName.isEmpty()) {
        dialog->selectFile(request.suggestedName);
    }
    if (!request.nameLabel.isEmpty()) {
        dialog->setLabelText(QFileDialog::FileName, request.nameLabel);
    }
    dialog->setLabelText(QFileDialog::Accept, request.confirmLabel);
    QPointer<QComboBox> choices;
    // The extra rows can only be added when the dialog's layout is a grid; otherwise neither the
    // choices nor the message are shown, and the completion gets choice 0.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        choices = addChoices(dialog, grid, request);
        auto* message = new QLabel(request.message, dialog);
        message->setObjectName(QStringLiteral("message"));
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Taken before open() moves the keyboard into the dialog, so the finished handler can put it
    // back.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    // finished comes on both accept and cancel; the QPointers turn null if the owner or the old
    // focus widget is deleted while the panel is open.
    QObject::connect(dialog, &QDialog::finished, dialog, [owner = QPointer<QWidget>(owner), focus] {
        if (owner && owner->isVisible()) {
            owner->activateWindow();
        }
        if (focus && focus->isVisible()) {
            focus->setFocus(Qt::OtherFocusReason);
        }
    });
    // fileSelected is emitted only on accept, which is why a cancelled panel never calls the
    // completion; the combo box is read at that moment, so its last selection counts.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [completion = std::move(completion), choices](const QString& path) {
                         completion(path, choices ? choices->currentIndex() : 0);
                     });
    dialog->open();
}

} // namespace

namespace FilePanels {

void chooseSavePath(QWidget* parent, const QString& title, const QString& initialFolder,
                    Completion completion, const QString& suggestedName)
{
    Request request;
    request.save = true;
    request.title = title;
    // A title of "Export Blog" gives the message "Export Blog to text file".
    request.message = title + QStringLiteral(" to text file");
    request.nameLabel = QStringLiteral("Export file name:");
    request.confirmLabel = QStringLiteral("Export");
    request.initialFolder = initialFolder;
    request.suggestedName = suggestedName;
    // Save panels offer no choices, so the index is dropped.
    present(parent, request, [completion = std::move(completion)](const QString& path, int) { completion(path); });
}

void chooseOpenPath(QWidget* parent, const QString& message, bool canChooseFolders,
                    const QString& initialFolder, Completion completion,
                    const QStringList& nameFilters)
{
    Request request;
    // The message doubles as the window title; save stays false, so the panel opens an existing
    // file or a folder.
    request.title = message;
    request.message = message;
    request.confirmLabel = QStringLiteral("Use");
    request.initialFolder = initialFolder;
    request.canChooseFolders = canChooseFolders;
    request.nameFilters = nameFilters;
    present(parent, request, [completion = std::move(completion)](const QString& path, int) { completion(path); });
}

void chooseFolder(QWidget* parent, const QString& title, const QString& message,
                  const QString& confirmLabel, bool save, const QString& initialFolder,
                  ChoiceCompletion completion, const QString& choiceLabel, const QStringList& choices)
{
    Request request;
    request.save = save;
    request.title = title;
    request.message = message;
    request.confirmLabel = confirmLabel;
    request.initialFolder = initialFolder;
    // Always a folder panel; the caller's completion gets the choice index unchanged.
    request.canChooseFolders = true;
    request.choiceLabel = choiceLabel;
    request.choices = choices;
    present(parent, request, std::move(completion));
}

void setChoicePicker(ChoicePicker picker)
{
    g_choicePicker = std::move(picker);
}

void setChooser(Chooser chooser)
{
    g_chooser = std::move(chooser);
}

} // namespace FilePanels
