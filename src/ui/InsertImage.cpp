// The Insert Image command: an open panel, then the chosen picture goes into the article.
#include "ui/InsertImage.h"

#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "ui/FilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QTextCursor>

#include <algorithm>
#include <memory>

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
    // In front of the main window: a panel behind it would leave the keyboard in the article,
    // and a typed path would go into the text. Qt's dialog chooses one existing file (a folder
    // is opened, not chosen).
    FilePanels::chooseOpenPath(editor ? editor->window() : nullptr,
                               QStringLiteral("Select an Image"), false, startFolder(),
                               std::move(chosen), nameFilters());
}

QString InsertImage::startFolder()
{
    // The user's Pictures folder when there is one, otherwise home.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        return pictures;
    }
    return QDir::homePath();
}

QStringList InsertImage::nameFilters()
{
    // The kinds of image an article can hold; names are matched as written on the disk.
    return {QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.PNG *.JPG *.JPEG *.GIF)"),
            QStringLiteral("All files (*)")};
}

void InsertImage::insertFile(WindowOperations& window, QPlainTextEdit* editor, const QString& path,
                             const QString& imageFolder, int position)
{
    if (!window.checkArticleSelected()) {
        return;
    }
    const ArticlePtr article = window.model().currentArticle;
    QPointer<QPlainTextEdit> target(editor);
    const auto insert = [target, position](const QString& tag) {
        if (!target) {
            return;
        }
        QTextCursor cursor(target->document());
        cursor.setPosition(std::clamp(position, 0, target->document()->characterCount() - 1));
        cursor.insertText(tag);
        target->setTextCursor(cursor);
    };
    ImageInsertion::insertFromPath(window, article, path, insert, imageFolder);
}

void InsertImage::insertPastedImage(WindowOperations& window, QPlainTextEdit* editor,
                                    const QImage& image, const QString& imageFolder, int position)
{
    if (!window.checkArticleSelected()) {
        return;
    }
    // The picture is encoded off the window; its element goes where the paste was, kept in
    // step with what is typed meanwhile.
    const ArticlePtr article = window.model().currentArticle;
    QPointer<QPlainTextEdit> target(editor);
    auto at = std::make_shared<QTextCursor>(editor->document());
    at->setPosition(std::clamp(position, 0, editor->document()->characterCount() - 1));
    const auto insert = [target, at](const QString& tag) {
        if (!target || at->isNull()) {
            return;
        }
        QTextCursor cursor(target->document());
        cursor.setPosition(std::min(at->position(), target->document()->characterCount() - 1));
        cursor.insertText(tag);
        target->setTextCursor(cursor);
    };
    ImageInsertion::insertPicture(window, article, image, insert, imageFolder);
}
