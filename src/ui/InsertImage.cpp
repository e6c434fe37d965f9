#include "ui/InsertImage.h"

#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/Paths.h"
#include "ui/FilePanels.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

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
    // No parent: the panel is not attached to the main window, which stays usable. Qt's dialog
    // chooses one existing file (a folder is opened, not chosen).
    FilePanels::chooseOpenPath(nullptr, QStringLiteral("Select an Image"), false,
                               Paths::expandTilde(QStringLiteral("~/Desktop")), std::move(chosen));
}
