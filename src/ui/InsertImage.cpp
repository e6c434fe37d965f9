#include "ui/InsertImage.h"

#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/Paths.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

namespace {

InsertImage::Panel& panelOverride()
{
    static InsertImage::Panel panel;
    return panel;
}

// Qt's own dialog, not attached to the main window and not modal: the application stays
// usable while it is open. Qt's dialog picks one existing file; it opens a folder rather than
// choosing it.
void showOpenPanel(std::function<void(const QString&)> chosen)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Select an Image"),
                                   Paths::expandTilde(QStringLiteral("~/Desktop")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use"));
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs); // no hidden files
    dialog->setWindowModality(Qt::NonModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) { chosen(path); });
    dialog->show();
}

} // namespace

void InsertImage::setPanel(Panel panel)
{
    panelOverride() = std::move(panel);
}

void InsertImage::insertImage(WindowOperations& window, QPlainTextEdit* editor,
                              const QString& imageFolder)
{
    if (!window.checkArticleSelected()) {
        return;
    }
    // The record goes to the article current now, even if the user moves on meanwhile.
    const ArticlePtr article = window.model().currentArticle;
    QPointer<QPlainTextEdit> target(editor);
    auto chosen = [&window, article, target, imageFolder](const QString& path) {
        const auto append = [target](const QString& tag) {
            if (!target) {
                return;
            }
            QTextCursor cursor(target->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(tag);
        };
        ImageInsertion::insertFromPath(window, article, path, append, imageFolder);
    };
    if (panelOverride()) {
        panelOverride()(std::move(chosen));
    } else {
        showOpenPanel(std::move(chosen));
    }
}
