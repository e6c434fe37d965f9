// Binds the window's article fields and support-file editors to the current records.
#include "ui/ArticleSession.h"

#include "model/Model.h"
#include "platform/Error.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/SqliteDB.h"
#include "ui/Alert.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/CodeHighlighter.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/MarkdownHighlighter.h"

#include "ui_MainWindow.h"

#include <QMainWindow>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

namespace {
constexpr int autosaveIntervalMs = 60 * 1000;

const QString publishedDateLabel = QStringLiteral("Published Date");
const QString dateLabelText = QStringLiteral("Date");
const QString movedDateLabel = QStringLiteral("User Date");
} // namespace

ArticleSession::ArticleSession(Model& model, Ui::MainWindow& ui, QMainWindow* window,
                               QObject* parent)
    : QObject(parent), m_model(model), m_ui(ui), m_window(window)
{
}

void ArticleSession::setWebView(QWebEngineView* view)
{
    m_webView = view;
}

// ---------------------------------------------------------------------------------------
// Selection

void ArticleSession::selectBlog(const BlogPtr& blog)
{
    // The one save point of every selection change: what is on screen belongs to the old
    // selection and is stored before the fields show the new one.
    saveCurrentEdits();
    m_model.currentBlog = blog;
    m_model.currentArticle = nullptr;
    setEditorText(m_ui.cssTextView, blog && blog->css ? blog->css->filetext : QString());
    setEditorText(m_ui.htmlTextView, blog && blog->html ? blog->html->filetext : QString());
    m_ui.cssTextView->setReadOnly(!blog);
    m_ui.htmlTextView->setReadOnly(!blog);
    clearArticleFields();
    updateWindowTitle();
}

void ArticleSession::selectArticle(const ArticlePtr& article)
{
    if (const BlogPtr blog = article->owner()) {
        selectBlog(blog);
    } else {
        saveCurrentEdits();
    }
    m_model.currentArticle = article;
    showArticle(article);
    updateWindowTitle();
    if (articleShown) {
        articleShown();
    }
}

void ArticleSession::showArticle(const ArticlePtr& article)
{
    const QScopedValueRollback<bool> filling(m_fillingViews, true);
    m_ui.articleTitle->setEnabled(true);
    m_ui.articleAuthor->setEnabled(true);
    m_ui.markdownTextView->setReadOnly(false);
    m_ui.articleTitle->setText(article->title);
    m_ui.articleAuthor->setText(article->author);
    setEditorText(m_ui.markdownTextView, article->markdowntext);
    m_ui.dateText->setText(isoDateText(article->publisheddate));
    setDateCaption(article->published ? publishedDateLabel : dateLabelText);
}

void ArticleSession::clearArticleFields()
{
    m_ui.articleTitle->clear();
    m_ui.articleAuthor->clear();
    m_ui.dateText->clear();
    m_ui.dateText->setPlaceholderText(isoDateText(DateTime::now()));
    setEditorText(m_ui.markdownTextView, QString());
    m_ui.articleTitle->setEnabled(false);
    m_ui.articleAuthor->setEnabled(false);
    m_ui.markdownTextView->setReadOnly(true);
    if (m_webView) {
        m_webView->setHtml(QString(), QUrl());
    }
}

void ArticleSession::setEditorText(QPlainTextEdit* editor, const QString& text)
{
    if (!editor) {
        return;
    }
    const bool filling = m_fillingViews;
    m_fillingViews = true;
    if (editor == m_ui.markdownTextView) {
        // A long article goes in a slice at a time; the window answers meanwhile.
        m_ui.markdownTextView->loadText(text);
    } else {
        editor->setPlainText(text);
    }
    m_fillingViews = filling;
}

// ---------------------------------------------------------------------------------------
// Save points

void ArticleSession::readArticleFields()
{
    const ArticlePtr article = m_model.currentArticle;
    // Fields that show no article (cleared, read-only) are never read into one.
    if (!article || !m_ui.articleTitle->isEnabled()) {
        return;
    }
    // A title or author typed is an edit from the moment it reaches the record, whether or not
    // its field has ended its editing yet: what is published or stored next carries it, and
    // the mark says so. The editor marks its own edits as they are typed.
    const QString title = m_ui.articleTitle->text();
    const QString author = m_ui.articleAuthor->text();
    if (title != article->title || author != article->author) {
        article->title = title;
        article->author = author;
        article->changed.setBoth();
    }
    // While the article's own text is still being loaded, the record holds all of it and the
    // editor, read-only, only its start. A long insertion still going in is put in whole.
    if (!m_ui.markdownTextView->fillingLoadedText()) {
        m_ui.markdownTextView->finishFilling();
        article->markdowntext = m_ui.markdownTextView->plainText();
    }
    if (fieldsRead) {
        fieldsRead();
    }
}

void ArticleSession::readSupportFileViews()
{
    const BlogPtr blog = m_model.currentBlog;
    if (!blog) {
        return;
    }
    if (blog->css) {
        blog->css->filetext = m_ui.cssTextView->toPlainText();
    }
    if (blog->html) {
        blog->html->filetext = m_ui.htmlTextView->toPlainText();
    }
}

void ArticleSession::saveCurrentEdits()
{
    if (!m_model.currentBlog) {
        return;
    }
    const BlogPtr blog = m_model.currentBlog;
    if (const ArticlePtr article = m_model.currentArticle) {
        readArticleFields();
        if (article->changed.needsSaving) {
            // The flag stays set: the article is written again at every later save point.
            saveArticle(article);
        }
    }
    const bool supportChanged = (blog->html && blog->html->changed.needsSaving) ||
                                (blog->css && blog->css->changed.needsSaving);
    if (supportChanged) {
        readSupportFileViews();
        try {
            m_model.saveSupportFiles(blog);
        } catch (const std::exception& e) {
            Alert::showError(QStringLiteral("Error saving support files: ") + printedError(e));
        }
    }
}

void ArticleSession::saveArticle(const ArticlePtr& article)
{
    try {
        m_model.db->saveArticleRecord(*article);
    } catch (const std::exception& e) {
        Alert::showError(QStringLiteral("Error saving article ") + article->title +
                         QStringLiteral(": ") + printedError(e));
    }
}

void ArticleSession::startAutosave()
{
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(autosaveIntervalMs);
    connect(m_autosaveTimer, &QTimer::timeout, this, &ArticleSession::autosave);
    m_autosaveTimer->start();
}

void ArticleSession::autosave()
{
    if (m_model.currentArticle && m_model.currentBlog) {
        saveCurrentEdits();
    }
}

// ---------------------------------------------------------------------------------------
// Title, marks and date

void ArticleSession::updateWindowTitle()
{
    if (!m_model.currentBlog) {
        m_window->setWindowTitle(QStringLiteral("Scrivlet"));
        return;
    }
    const QString nickname = m_model.currentBlog->nickname;
    const ArticlePtr article = m_model.currentArticle;
    QString title = QStringLiteral("Scrivlet - ") + nickname;
    if (article && article->changed.needsPublishing) {
        title += QStringLiteral(" \u2716\uFE0E");
    } else if (article && article->published) {
        title += QStringLiteral(" \u2713");
    }
    m_window->setWindowTitle(title);
    // The caption follows the flag, except that a date the user moved keeps saying so until
    // it has been published.
    if (article) {
        const bool movedDateWaiting = m_dateMovedByUser && article->changed.needsPublishing;
        if (!movedDateWaiting) {
            setDateCaption(article->published ? publishedDateLabel : dateLabelText);
        }
    }
}

void ArticleSession::markPublished(const ArticlePtr& article)
{
    article->published = true;
    if (m_model.currentArticle == article) {
        setDateCaption(publishedDateLabel);
    }
}

void ArticleSession::showArticleDate(const DateTime& date, const QString& caption)
{
    m_ui.dateText->setText(isoDateText(date));
    if (!caption.isEmpty()) {
        setDateCaption(caption);
    }
}

void ArticleSession::showMovedArticleDate(const DateTime& date)
{
    m_ui.dateText->setText(isoDateText(date));
    setDateCaption(movedDateLabel, true);
}

void ArticleSession::setDateCaption(const QString& caption, bool movedByUser)
{
    m_ui.dateLabel->setText(caption);
    m_dateMovedByUser = movedByUser;
}

// ---------------------------------------------------------------------------------------
// Typing

void ArticleSession::editorChanged(QObject* sender)
{
    if (m_fillingViews) {
        return;
    }
    // Lines restyled (scrolled into view, new colours) change how the text looks, not the text.
    const auto restyling = [](const auto* editor) {
        return editor->highlighter() && editor->highlighter()->isRestyling();
    };
    if (restyling(m_ui.markdownTextView) || restyling(m_ui.cssTextView) ||
        restyling(m_ui.htmlTextView)) {
        return;
    }
    if (sender == m_ui.markdownTextView) {
        // The slices of an article being loaded are no edit.
        if (m_model.currentArticle && !m_ui.markdownTextView->fillingLoadedText()) {
            m_model.currentArticle->changed.setBoth();
            updateWindowTitle();
        }
    } else if (sender == m_ui.cssTextView) {
        if (m_model.currentBlog && m_model.currentBlog->css) {
            m_model.currentBlog->css->changed.setBoth();
        }
    } else if (sender == m_ui.htmlTextView) {
        if (m_model.currentBlog && m_model.currentBlog->html) {
            m_model.currentBlog->html->changed.setBoth();
        }
    }
}
