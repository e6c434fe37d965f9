#include "ui/AppDelegate.h"

#include "model/ClosingStep.h"
#include "model/Model.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "model/ImageInsertion.h"
#include "platform/TerminationSignals.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "ui/Alert.h"
#include "ui/InsertImage.h"
#include "ui/LivePreview.h"
#include "ui/EmptyState.h"
#include "ui/KeyboardAccess.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/NoticeBar.h"
#include "ui/TextWindow.h"
#include "ui/OpenDoc.h"
#include "ui/OutlineModel.h"
#include "ui/PreviewPageText.h"
#include "ui/PreviewScheme.h"
#include "ui/ScreenPlacement.h"
#include "ui/PreviewWebPage.h"
#include "ui/ProgressPanel.h"
#include "ui/UpdateChecker.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/CodeHighlighter.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/MarkdownHighlighter.h"
#include "ui/editor/WritingTools.h"
#include "ui/WindowCloseWatcher.h"
#include "ui/WindowSettings.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

namespace {
constexpr int autosaveIntervalMs = 60 * 1000;
constexpr int outlineWidth = 200;
constexpr int articleAreaWidth = 700;

const QString publishedDateLabel = QStringLiteral("Published Date");
const QString dateLabelText = QStringLiteral("Date");
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent)
{
    // The preview folder is a cache for one run.
    m_preview.clean();
}

AppDelegate::~AppDelegate()
{
    Alert::setParentWindow(nullptr);
    m_progress.reset();
    delete m_window;
}

// ---------------------------------------------------------------------------------------
// Life cycle

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows || !m_window) {
        return false;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    saveCurrentEdits();
    saveWindowSettings();
    waitForServerTasks();
}

void AppDelegate::waitForServerTasks()
{
    // A closing step needs this window; the tasks end first, with the window still here.
    if (ClosingStep::running() == 0) {
        return;
    }
    debugLog(QStringLiteral("Waiting for server tasks to finish before quitting"));
    auto panel = ProgressPanel::create(m_window);
    panel->msg = QStringLiteral("Waiting for server tasks to finish before quitting");
    panel->max = 1;
    panel->show();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (ClosingStep::running() == 0) {
            loop.quit();
        }
    });
    poll.start(20);
    loop.exec();
    if (QDialog* window = panel->window()) {
        window->close();
    }
}

void AppDelegate::quitOnSignal(int signalNumber)
{
    debugLog(QStringLiteral("Signal ") + QString::number(signalNumber) +
             QStringLiteral(" received: saving and quitting"));
    saveCurrentEdits();
    QCoreApplication::quit();
}

void AppDelegate::setup()
{
    m_ui = std::make_unique<Ui::MainWindow>();
    m_window = new QMainWindow();
    m_ui->setupUi(m_window);
    Alert::setParentWindow(m_window);
    // Success notices appear inside the window instead of as windows of their own.
    Alert::setNoticeBar(NoticeBar::addTo(m_window));
    // Only the main window's close ends the run: an open help window does not keep it going.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (applicationShouldTerminateAfterLastWindowClosed()) {
        connect(new WindowCloseWatcher(m_window), &WindowCloseWatcher::closed, qApp,
                &QCoreApplication::quit, Qt::QueuedConnection);
    }

    setUpViews();
    m_emptyState = new EmptyState(m_ui->editSplitView, m_ui->centralwidget);
    connect(m_emptyState, &EmptyState::createBlogRequested, this, &AppDelegate::newBlogAction);
    connect(m_emptyState, &EmptyState::importBlogRequested, this, &AppDelegate::importBlogAction);
    KeyboardAccess::orderMainWindow(m_ui->outlineView, m_ui->articleTitle, m_ui->articleAuthor,
                                    m_ui->dateText, m_ui->markdownTextView);
    KeyboardAccess::nameControls(m_window);

    debugLog(QStringLiteral("Scrivlet Starting Up"), true);

    m_model = std::make_unique<Model>();
    try {
        m_model->startUp();
    } catch (const std::exception& e) {
        showError(QStringLiteral("Load blogs error: ") + printedError(e));
    }
    watchHistory();

    restoreWindowSettings();

    // The outline's two groups read their children from the model whenever the view asks.
    m_outline = new OutlineModel(this);
    m_outline->setModel(m_model.get());
    m_ui->outlineView->setModel(m_outline);
    connect(m_ui->outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                if (!m_reloading) {
                    outlineViewSelectionDidChange();
                }
            });
    connect(m_ui->outlineView, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { rememberExpansion(index, true); });
    connect(m_ui->outlineView, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { rememberExpansion(index, false); });

    connectObservers();
    setUpWritingTools();

    m_articleTimer = new QTimer(this);
    m_articleTimer->setInterval(autosaveIntervalMs);
    connect(m_articleTimer, &QTimer::timeout, this, &AppDelegate::articleTimerFired);
    m_articleTimer->start();

    UpdateChecker(this).checkForUpdates();

    connectActions();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // Logging out asks first; the session manager then quits the application.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { saveCurrentEdits(); });
    auto* termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::received, this, &AppDelegate::quitOnSignal);

    reloadOutline();
}

void AppDelegate::setUpViews()
{
    // Links in the preview open in the browser; the page reads only the preview folder.
    auto* page = new PreviewWebPage(
        PreviewWebPage::makeProfile(m_preview.previewdir.value_or(QString()), this), m_ui->webView);
    m_ui->webView->setPage(page);
    m_ui->webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView = m_ui->webView;

    // The article in the system font at 17 points; the style sheet and page template keep the
    // fixed-width font their editors chose. All three follow the palette, light or dark.
    // Plain-text editors make no smart quote, dash or text substitutions to switch off.
    QFont font = QApplication::font();
    font.setPointSize(17);
    m_ui->markdownTextView->setFont(font);

    m_ui->mainSplitView->setStretchFactor(0, 0);
    m_ui->mainSplitView->setStretchFactor(1, 1);
    m_ui->editSplitView->setStretchFactor(0, 0);
    m_ui->editSplitView->setStretchFactor(1, 1);
    const int width = m_window->width();
    m_ui->mainSplitView->setSizes({outlineWidth, std::max(width - outlineWidth, 1)});
    m_ui->editSplitView->setSizes(
        {articleAreaWidth, std::max(width - outlineWidth - articleAreaWidth, 1)});
    // The date field's hint is the current time in the form the field takes.
    m_ui->dateText->setPlaceholderText(isoDateText(DateTime::now()));
}

void AppDelegate::connectObservers()
{
    // Every text view and text field of the window, whoever it is.
    for (QPlainTextEdit* editor : m_window->findChildren<QPlainTextEdit*>()) {
        connect(editor, &QPlainTextEdit::textChanged, this,
                [this, editor] { didChangeNotification(editor); });
    }
    for (QLineEdit* field : m_window->findChildren<QLineEdit*>()) {
        connect(field, &QLineEdit::editingFinished, this,
                [this, field] { textDidEndEditingNotification(field); });
    }
}

void AppDelegate::setUpWritingTools()
{
    m_livePreview = new LivePreview(m_ui->webView, m_preview, this);
    m_livePreview->source = [this] { return livePreviewSource(); };
    // The page shows the title, the author and the date too: it follows each of them, the
    // date a first publication sets included, as it follows the editors.
    for (QLineEdit* field : {m_ui->articleTitle, m_ui->articleAuthor, m_ui->dateText}) {
        connect(field, &QLineEdit::textChanged, m_livePreview, &LivePreview::schedule);
    }
    m_writing = new WritingTools(m_window, m_ui->menuEdit, m_ui->markdownTextView,
                                 m_ui->cssTextView, m_ui->htmlTextView, m_livePreview, this);
    // Pasted and dropped images take the Insert Image path.
    MarkdownEditor* editor = m_ui->markdownTextView;
    editor->imageFileHandler = [this, editor](const QString& path, int position) {
        InsertImage::insertFile(*this, editor, path,
                                m_preview.imagedir.value_or(ImageInsertion::previewImageFolder()),
                                position);
    };
    editor->pastedImageHandler = [this, editor](const QImage& image, int position) {
        InsertImage::insertPastedImage(
            *this, editor, image, m_preview.imagedir.value_or(ImageInsertion::previewImageFolder()),
            position);
    };
}

void AppDelegate::connectActions()
{
    const std::pair<QAction*, void (AppDelegate::*)()> table[] = {
        {m_ui->newBlogAction, &AppDelegate::newBlogAction},
        {m_ui->newBlogFromCopyAction, &AppDelegate::newBlogFromCopyAction},
        {m_ui->blogSettingsAction, &AppDelegate::blogSettingsAction},
        {m_ui->deleteBlogAction, &AppDelegate::deleteBlogAction},
        {m_ui->importBlogAction, &AppDelegate::importBlogAction},
        {m_ui->exportBlogAction, &AppDelegate::exportBlogAction},
        {m_ui->newArticleAction, &AppDelegate::newArticleAction},
        {m_ui->deleteArticleAction, &AppDelegate::deleteArticleAction},
        {m_ui->insertImageAction, &AppDelegate::insertImageAction},
        {m_ui->publishButtonAction, &AppDelegate::publishButtonAction},
        {m_ui->publishAllAction, &AppDelegate::publishAllAction},
        {m_ui->showChangesAction, &AppDelegate::showChangesAction},
        {m_ui->uploadAllSupportFilesAction, &AppDelegate::uploadAllSupportFilesAction},
        {m_ui->deleteAllArticlesFromServerAction, &AppDelegate::deleteAllArticlesFromServerAction},
        {m_ui->toHTMLButtonAction, &AppDelegate::toHTMLButtonAction},
        {m_ui->viewInBrowserAction, &AppDelegate::viewInBrowserAction},
        {m_ui->historyAction, &AppDelegate::historyAction},
        {m_ui->trashAction, &AppDelegate::trashAction},
    };
    for (const auto& [action, method] : table) {
        connect(action, &QAction::triggered, this, method);
    }
    connect(m_ui->saveAction, &QAction::triggered, this, [this] { saveCurrentEdits(); });
    connect(m_ui->closeWindowAction, &QAction::triggered, m_window, &QWidget::close);
    connect(m_ui->quitAction, &QAction::triggered, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    connect(m_ui->undoAction, &QAction::triggered, this, [this] { forwardToFocus("undo()"); });
    connect(m_ui->redoAction, &QAction::triggered, this, [this] { forwardToFocus("redo()"); });
    connect(m_ui->cutAction, &QAction::triggered, this, [this] { forwardToFocus("cut()"); });
    connect(m_ui->copyAction, &QAction::triggered, this, [this] { forwardToFocus("copy()"); });
    connect(m_ui->pasteAction, &QAction::triggered, this, [this] { forwardToFocus("paste()"); });
    connect(m_ui->selectAllAction, &QAction::triggered, this,
            [this] { forwardToFocus("selectAll()"); });
    connect(m_ui->focusOutlineAction, &QAction::triggered, m_ui->outlineView,
            [this] { m_ui->outlineView->setFocus(Qt::ShortcutFocusReason); });
    connect(m_ui->keyboardShortcutsAction, &QAction::triggered, this,
            [this] { (new KeyboardShortcuts(m_window->menuBar(), m_window))->show(); });
    connect(m_ui->scrivletHelpAction, &QAction::triggered, this,
            [this] { openHelp(QStringLiteral("ScrivletHelp.txt")); });
    connect(m_ui->markdownHelpAction, &QAction::triggered, this,
            [this] { openHelp(QStringLiteral("MarkdownHelp.txt")); });
}

void AppDelegate::forwardToFocus(const char* slot)
{
    // The Edit menu acts on whichever text widget has the keyboard focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(slot) >= 0) {
        QByteArray name(slot);
        name.chop(2);
        QMetaObject::invokeMethod(focus, name.constData());
    }
}

void AppDelegate::openHelp(const QString& fileName)
{
    if (!m_model || !m_model->docs) {
        return;
    }
    for (const Doc& doc : std::as_const(*m_model->docs)) {
        if (doc.filename == fileName) {
            m_lastDocWindow = openDoc(doc);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Views

QPlainTextEdit* AppDelegate::markdownTextView() const
{
    return m_ui ? m_ui->markdownTextView : nullptr;
}
QWebEngineView* AppDelegate::webView() const
{
    return m_webView;
}
QPlainTextEdit* AppDelegate::cssTextView() const
{
    return m_ui ? m_ui->cssTextView : nullptr;
}
QPlainTextEdit* AppDelegate::htmlTextView() const
{
    return m_ui ? m_ui->htmlTextView : nullptr;
}
QLineEdit* AppDelegate::articleTitle() const
{
    return m_ui ? m_ui->articleTitle : nullptr;
}
QLineEdit* AppDelegate::articleAuthor() const
{
    return m_ui ? m_ui->articleAuthor : nullptr;
}
QLabel* AppDelegate::dateLabel() const
{
    return m_ui ? m_ui->dateLabel : nullptr;
}
QLineEdit* AppDelegate::dateText() const
{
    return m_ui ? m_ui->dateText : nullptr;
}
QSplitter* AppDelegate::mainSplitView() const
{
    return m_ui ? m_ui->mainSplitView : nullptr;
}
QSplitter* AppDelegate::editSplitView() const
{
    return m_ui ? m_ui->editSplitView : nullptr;
}
QTreeView* AppDelegate::outlineView() const
{
    return m_ui ? m_ui->outlineView : nullptr;
}
QTabWidget* AppDelegate::articleTabView() const
{
    return m_ui ? m_ui->articleTabView : nullptr;
}
QTabWidget* AppDelegate::previewTabView() const
{
    return m_ui ? m_ui->previewTabView : nullptr;
}

QAction* AppDelegate::action(const QString& name) const
{
    return m_window ? m_window->findChild<QAction*>(name) : nullptr;
}

void AppDelegate::setEditorText(QPlainTextEdit* editor, const QString& text)
{
    if (!editor) {
        return;
    }
    const bool filling = m_fillingViews;
    m_fillingViews = true;
    if (editor == m_ui->markdownTextView) {
        // A long article goes in a slice at a time; the window answers meanwhile.
        m_ui->markdownTextView->loadText(text);
    } else {
        editor->setPlainText(text);
    }
    m_fillingViews = filling;
}

// ---------------------------------------------------------------------------------------
// Outline

void AppDelegate::rememberExpansion(const QModelIndex& index, bool expanded)
{
    if (m_reloading || !m_model) {
        return;
    }
    switch (OutlineModel::kind(index)) {
    case OutlineModel::Kind::HelpGroup:
        m_helpExpanded = expanded;
        break;
    case OutlineModel::Kind::Blog: {
        const int row = OutlineModel::blogRow(index);
        if (m_model->blogs && row < m_model->blogs->size()) {
            const Blog* blog = m_model->blogs->at(row).get();
            m_expandedBlogs.removeAll(blog);
            if (expanded) {
                m_expandedBlogs.append(blog);
            }
        }
        break;
    }
    default:
        break;
    }
}

QModelIndex AppDelegate::indexOfItem(int kind, const void* record, int row) const
{
    switch (static_cast<OutlineModel::Kind>(kind)) {
    case OutlineModel::Kind::BlogsGroup:
        return m_outline->blogsGroupIndex();
    case OutlineModel::Kind::HelpGroup:
        return m_outline->helpGroupIndex();
    case OutlineModel::Kind::Doc:
        return m_outline->docIndex(row);
    case OutlineModel::Kind::Blog:
    case OutlineModel::Kind::Article:
        if (!m_model->blogs) {
            return {};
        }
        for (int b = 0; b < m_model->blogs->size(); ++b) {
            const Blog* blog = m_model->blogs->at(b).get();
            if (kind == int(OutlineModel::Kind::Blog)) {
                if (blog == record) {
                    return m_outline->blogIndex(b);
                }
                continue;
            }
            const auto* article = static_cast<const Article*>(record);
            if (article->owner().get() != blog) {
                continue;
            }
            for (int a = 0; a < blog->articles.size(); ++a) {
                if (blog->articles.at(a).get() == article) {
                    return m_outline->articleIndex(b, a);
                }
            }
        }
        return {};
    case OutlineModel::Kind::None:
        break;
    }
    return {};
}

void AppDelegate::restoreWindowSettings()
{
    const WindowSettings saved = WindowSettings::load();
    saved.applyTo(m_window, m_ui->mainSplitView, m_ui->editSplitView);
    // Whatever was saved, and whatever the scale: the whole window on the screen.
    ScreenPlacement::keepMainWindowOnScreen(m_window);
    m_helpExpanded = saved.helpExpanded;
    if (m_model && m_model->blogs) {
        for (const BlogPtr& blog : std::as_const(*m_model->blogs)) {
            if (saved.expandedBlogs.contains(blog->uuid.text())) {
                m_expandedBlogs.append(blog.get());
            }
        }
    }
}

void AppDelegate::saveWindowSettings() const
{
    if (!m_ui || !m_model) {
        return;
    }
    WindowSettings settings;
    settings.takeFrom(m_window, m_ui->mainSplitView, m_ui->editSplitView);
    settings.helpExpanded = m_helpExpanded;
    if (m_model->blogs) {
        for (const BlogPtr& blog : std::as_const(*m_model->blogs)) {
            if (m_expandedBlogs.contains(blog.get())) {
                settings.expandedBlogs.append(blog->uuid.text());
            }
        }
    }
    settings.save();
}

void AppDelegate::reloadOutline()
{
    restoreOutlineState(nullptr);
    updateEmptyState();
}

void AppDelegate::reloadOutline(const BlogPtr& blog)
{
    restoreOutlineState(blog);
    updateEmptyState();
}

void AppDelegate::updateEmptyState()
{
    if (m_emptyState && m_model) {
        m_emptyState->setNoBlogs(!m_model->blogs || m_model->blogs->isEmpty());
    }
}

void AppDelegate::restoreOutlineState(const BlogPtr& expandBlog)
{
    if (!m_outline || !m_ui) {
        return;
    }
    QTreeView* view = m_ui->outlineView;
    // The highlight shows the model's selection: the current article, else the current blog.
    // Only without either does a selected help row or group stay selected (by its row, since
    // documents never move).
    int selectedKind = int(OutlineModel::Kind::None);
    const void* selectedRecord = nullptr;
    int selectedRow = -1;
    if (m_model->currentArticle) {
        selectedKind = int(OutlineModel::Kind::Article);
        selectedRecord = m_model->currentArticle.get();
    } else if (m_model->currentBlog) {
        selectedKind = int(OutlineModel::Kind::Blog);
        selectedRecord = m_model->currentBlog.get();
    } else {
        const QModelIndex selected = view->selectionModel()->selectedIndexes().value(0);
        const OutlineModel::Kind kind = OutlineModel::kind(selected);
        if (kind == OutlineModel::Kind::Doc) {
            selectedKind = int(kind);
            selectedRow = OutlineModel::blogRow(selected);
        } else if (kind == OutlineModel::Kind::BlogsGroup || kind == OutlineModel::Kind::HelpGroup) {
            selectedKind = int(kind);
        }
    }

    m_reloading = true;
    const bool reset = m_outline->reload();
    view->expand(m_outline->blogsGroupIndex());
    if (reset && m_helpExpanded) {
        view->expand(m_outline->helpGroupIndex());
    }
    if (expandBlog && !m_expandedBlogs.contains(expandBlog.get())) {
        m_expandedBlogs.append(expandBlog.get());
    }
    if (m_model->blogs) {
        QList<const Blog*> stillThere;
        for (int b = 0; b < m_model->blogs->size(); ++b) {
            const Blog* blog = m_model->blogs->at(b).get();
            if (m_expandedBlogs.contains(blog)) {
                view->expand(m_outline->blogIndex(b));
                stillThere.append(blog);
            }
        }
        m_expandedBlogs = stillThere;
    }
    const QModelIndex restored = selectedKind == int(OutlineModel::Kind::None)
                                     ? QModelIndex()
                                     : indexOfItem(selectedKind, selectedRecord, selectedRow);
    QItemSelectionModel* selection = view->selectionModel();
    if (restored.isValid()) {
        if (selection->selectedIndexes() != QModelIndexList{restored}) {
            selection->setCurrentIndex(restored, QItemSelectionModel::ClearAndSelect);
        }
    } else if (selection->hasSelection()) {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_reloading = false;
    view->viewport()->update();
}

void AppDelegate::outlineViewSelectionDidChange()
{
    if (!m_model) {
        return;
    }
    const QModelIndex selected = m_ui->outlineView->selectionModel()->selectedIndexes().value(0);
    const int row = OutlineModel::blogRow(selected);
    switch (OutlineModel::kind(selected)) {
    case OutlineModel::Kind::Blog:
        if (m_model->blogs && row < m_model->blogs->size()) {
            selectBlog(m_model->blogs->at(row));
        }
        break;
    case OutlineModel::Kind::Article:
        if (m_model->blogs && row < m_model->blogs->size()) {
            const auto& articles = m_model->blogs->at(row)->articles;
            const int child = OutlineModel::childRow(selected);
            if (child < articles.size()) {
                selectArticle(articles.at(child));
            }
        }
        break;
    case OutlineModel::Kind::Doc:
        if (m_model->docs && row < m_model->docs->size()) {
            m_lastDocWindow = openDoc(m_model->docs->at(row));
        }
        break;
    default:
        break;
    }
    reloadOutline();
}

// ---------------------------------------------------------------------------------------
// Selection and fields

Model& AppDelegate::model()
{
    Q_ASSERT(m_model);
    return *m_model;
}

void AppDelegate::selectBlog(const BlogPtr& blog)
{
    // The one save point of every selection change: what is on screen belongs to the old
    // selection and is stored before the fields show the new one.
    saveCurrentEdits();
    m_model->currentBlog = blog;
    m_model->currentArticle = nullptr;
    if (m_ui) {
        setEditorText(m_ui->cssTextView, blog && blog->css ? blog->css->filetext : QString());
        setEditorText(m_ui->htmlTextView, blog && blog->html ? blog->html->filetext : QString());
        m_ui->cssTextView->setReadOnly(!blog);
        m_ui->htmlTextView->setReadOnly(!blog);
    }
    clearArticleFields();
    updateWindowTitle();
}

void AppDelegate::selectArticle(const ArticlePtr& article)
{
    if (const BlogPtr blog = article->owner()) {
        selectBlog(blog);
    } else {
        saveCurrentEdits();
    }
    m_model->currentArticle = article;
    if (m_ui) {
        m_ui->articleTitle->setEnabled(true);
        m_ui->articleAuthor->setEnabled(true);
        m_ui->markdownTextView->setReadOnly(false);
        m_ui->articleTitle->setText(article->title);
        m_ui->articleAuthor->setText(article->author);
        setEditorText(m_ui->markdownTextView, article->markdowntext);
        m_ui->dateText->setText(isoDateText(article->publisheddate));
        m_ui->dateLabel->setText(article->published ? publishedDateLabel : dateLabelText);
    }
    updateWindowTitle();
    updatePreview();
}

void AppDelegate::clearArticleFields()
{
    if (!m_ui) {
        return;
    }
    m_ui->articleTitle->clear();
    m_ui->articleAuthor->clear();
    m_ui->dateText->clear();
    m_ui->dateText->setPlaceholderText(isoDateText(DateTime::now()));
    setEditorText(m_ui->markdownTextView, QString());
    m_ui->articleTitle->setEnabled(false);
    m_ui->articleAuthor->setEnabled(false);
    m_ui->markdownTextView->setReadOnly(true);
    if (m_webView) {
        m_webView->setHtml(QString(), QUrl());
    }
}

void AppDelegate::readArticleFields()
{
    const ArticlePtr article = m_model ? m_model->currentArticle : nullptr;
    // Fields that show no article (cleared, read-only) are never read into one.
    if (!article || !m_ui || !m_ui->articleTitle->isEnabled()) {
        return;
    }
    // A title or author typed is an edit from the moment it reaches the record, whether or not
    // its field has ended its editing yet: what is published or stored next carries it, and
    // the mark says so. The editor marks its own edits as they are typed.
    const QString title = m_ui->articleTitle->text();
    const QString author = m_ui->articleAuthor->text();
    if (title != article->title || author != article->author) {
        article->title = title;
        article->author = author;
        article->changed.setBoth();
    }
    // While the article's own text is still being loaded, the record holds all of it and the
    // editor, read-only, only its start. A long insertion still going in is put in whole.
    if (!m_ui->markdownTextView->fillingLoadedText()) {
        m_ui->markdownTextView->finishFilling();
        article->markdowntext = m_ui->markdownTextView->toPlainText();
    }
    reloadOutline();
}

void AppDelegate::readSupportFileViews()
{
    const BlogPtr blog = m_model ? m_model->currentBlog : nullptr;
    if (!blog || !m_ui) {
        return;
    }
    if (blog->css) {
        blog->css->filetext = m_ui->cssTextView->toPlainText();
    }
    if (blog->html) {
        blog->html->filetext = m_ui->htmlTextView->toPlainText();
    }
}

void AppDelegate::saveCurrentEdits()
{
    if (!m_model || !m_model->currentBlog) {
        return;
    }
    const BlogPtr blog = m_model->currentBlog;
    if (const ArticlePtr article = m_model->currentArticle) {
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
            m_model->saveSupportFiles(blog);
        } catch (const std::exception& e) {
            showError(QStringLiteral("Error saving support files: ") + printedError(e));
        }
    }
}

void AppDelegate::saveArticle(const ArticlePtr& article)
{
    try {
        m_model->db->saveArticleRecord(*article);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Error saving article ") + article->title + QStringLiteral(": ") +
                  printedError(e));
    }
}

void AppDelegate::updateWindowTitle()
{
    if (!m_model || !m_window) {
        return;
    }
    if (!m_model->currentBlog) {
        m_window->setWindowTitle(QStringLiteral("Scrivlet"));
        return;
    }
    const QString nickname = m_model->currentBlog->nickname;
    const ArticlePtr article = m_model->currentArticle;
    QString title = QStringLiteral("Scrivlet - ") + nickname;
    if (article && article->changed.needsPublishing) {
        title += QStringLiteral(" \u2716\uFE0E");
    } else if (article && article->published) {
        title += QStringLiteral(" \u2713");
    }
    m_window->setWindowTitle(title);
    // The caption follows the flag, except that a date the user moved keeps saying so until
    // it has been published.
    if (article && m_ui) {
        const bool movedDateWaiting = m_ui->dateLabel->text() == QLatin1String("User Date") &&
                                      article->changed.needsPublishing;
        if (!movedDateWaiting) {
            m_ui->dateLabel->setText(article->published ? publishedDateLabel : dateLabelText);
        }
    }
}

void AppDelegate::markPublished(const ArticlePtr& article)
{
    article->published = true;
    if (m_ui && m_model && m_model->currentArticle == article) {
        m_ui->dateLabel->setText(publishedDateLabel);
    }
}

void AppDelegate::showArticleDate(const DateTime& date, const QString& label)
{
    if (!m_ui) {
        return;
    }
    m_ui->dateText->setText(isoDateText(date));
    if (!label.isEmpty()) {
        m_ui->dateLabel->setText(label);
    }
}

bool AppDelegate::checkBlogSelected()
{
    if (m_model && m_model->currentBlog) {
        return true;
    }
    Alert::showAlert(QStringLiteral("Select a blog first."), QString());
    return false;
}

bool AppDelegate::checkArticleSelected()
{
    if (m_model && m_model->currentArticle) {
        return true;
    }
    Alert::showAlert(QStringLiteral("Select an article first."), QString());
    return false;
}

// ---------------------------------------------------------------------------------------
// Editing

void AppDelegate::didChangeNotification(QObject* sender)
{
    if (m_fillingViews || !m_model || !m_ui) {
        return;
    }
    // Lines restyled (scrolled into view, new colours) change how the text looks, not the text.
    const auto restyling = [](const auto* editor) {
        return editor->highlighter() && editor->highlighter()->isRestyling();
    };
    if (restyling(m_ui->markdownTextView) || restyling(m_ui->cssTextView) ||
        restyling(m_ui->htmlTextView)) {
        return;
    }
    if (sender == m_ui->markdownTextView) {
        // The slices of an article being loaded are no edit.
        if (m_model->currentArticle && !m_ui->markdownTextView->fillingLoadedText()) {
            m_model->currentArticle->changed.setBoth();
            updateWindowTitle();
        }
    } else if (sender == m_ui->cssTextView) {
        if (m_model->currentBlog && m_model->currentBlog->css) {
            m_model->currentBlog->css->changed.setBoth();
        }
    } else if (sender == m_ui->htmlTextView) {
        if (m_model->currentBlog && m_model->currentBlog->html) {
            m_model->currentBlog->html->changed.setBoth();
        }
    }
}

void AppDelegate::textDidEndEditingNotification(QObject* sender)
{
    if (!m_model || !m_ui || !m_model->currentBlog || !m_model->currentArticle) {
        return;
    }
    if (!qobject_cast<QLineEdit*>(sender)) {
        return;
    }
    if (sender == m_ui->articleTitle || sender == m_ui->articleAuthor) {
        // Only a changed text is an edit: a field also ends its editing when it merely loses
        // the focus, to the progress panel of a publish that has just sent that very text.
        readArticleFields();
        updateWindowTitle();
    } else if (sender == m_ui->dateText) {
        dateDidChange();
    }
    // A changed title shows in the outline at once.
    if (m_model->currentBlog) {
        reloadOutline(m_model->currentBlog);
    } else {
        reloadOutline();
    }
}

void AppDelegate::articleTimerFired()
{
    if (m_model && m_model->currentArticle && m_model->currentBlog) {
        saveCurrentEdits();
    }
}

// ---------------------------------------------------------------------------------------
// Preview

QString AppDelegate::previewPage()
{
    if (m_ui) {
        m_ui->previewTabView->setCurrentIndex(0);
    }
    readArticleFields();
    const ArticlePtr article = m_model->currentArticle;
    const QString styleSheet = m_ui ? m_ui->cssTextView->toPlainText() : QString();
    return convertedPreviewPage(
        previewPageParts(article->title, article->author, article->publisheddate, styleSheet),
        article->markdowntext);
}

std::optional<LivePreviewSource> AppDelegate::livePreviewSource() const
{
    const ArticlePtr article = m_model ? m_model->currentArticle : nullptr;
    if (!article || !m_ui) {
        return std::nullopt;
    }
    LivePreviewSource source;
    source.parts = previewPageParts(m_ui->articleTitle->text(), m_ui->articleAuthor->text(),
                                    article->publisheddate, m_ui->cssTextView->toPlainText());
    source.markdown = m_ui->markdownTextView->fillingLoadedText()
                          ? article->markdowntext
                          : m_ui->markdownTextView->toPlainText();
    source.line = m_ui->markdownTextView->textCursor().blockNumber() + 1;
    return source;
}

void AppDelegate::updatePreview()
{
    const ArticlePtr article = m_model->currentArticle;
    if (!article) {
        return;
    }
    // A long article is converted off the window by the live preview, when it is on.
    const bool offTheWindow = m_livePreview && m_livePreview->isEnabled() &&
                              article->markdowntext.size() > LivePreview::longText;
    if (offTheWindow) {
        if (m_ui) {
            m_ui->previewTabView->setCurrentIndex(0);
        }
        readArticleFields();
    } else {
        m_preview.writePage(article->title, previewPage());
    }
    if (!m_preview.writeImages(*article)) {
        return;
    }
    // The page is read from disk through the preview's own scheme, which grants the view the
    // preview folder and nothing else; its relative image links resolve inside that folder.
    if (offTheWindow) {
        m_livePreview->refreshNow();
        return;
    }
    const std::optional<QString> pagePath = m_preview.pagePath(article->title);
    if (m_webView && pagePath) {
        m_webView->load(Preview::urlOfPage(*pagePath));
    }
}

void AppDelegate::viewInBrowser()
{
    if (!checkBlogSelected()) {
        return;
    }
    const QString address = m_model->currentBlog->address;
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) {
        return;
    }
    QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------------------
// Commands carried out here

void AppDelegate::newArticle()
{
    // With no blog at all there is nothing to select: offer to make the first one.
    if (m_model && !m_model->currentBlog && (!m_model->blogs || m_model->blogs->isEmpty())) {
        if (confirm(QStringLiteral("Select a blog first."),
                    QStringLiteral("You have no blog yet. Press Ok to create one now."))) {
            newBlogAction();
        }
        return;
    }
    if (!checkBlogSelected()) {
        return;
    }
    // The edits on screen belong to the article shown now; they are saved before the model
    // makes the new article current, or the save point would read them into the new one.
    saveCurrentEdits();
    const Model::NewArticle created = m_model->addArticle(m_model->currentBlog);
    m_model->currentArticle.reset();
    selectArticle(created.article);
    updateWindowTitle();
    if (created.articleSaveError) {
        showError(*created.articleSaveError);
    }
    if (created.blogSaveError) {
        showError(*created.blogSaveError);
    }
    reloadOutline(m_model->currentBlog);
}

void AppDelegate::newArticleAction()
{
    newArticle();
}

void AppDelegate::toHTMLButtonAction()
{
    if (!checkArticleSelected()) {
        return;
    }
    saveCurrentEdits();
    updatePreview();
}

void AppDelegate::viewInBrowserAction()
{
    viewInBrowser();
}

// ---------------------------------------------------------------------------------------
// Alerts and progress

void AppDelegate::showError(const QString& message)
{
    Alert::showError(message);
}

void AppDelegate::showAlert(const QString& message, const QString& informative)
{
    Alert::showAlert(message, informative);
}

void AppDelegate::showNotice(const QString& message, const QString& informative)
{
    Alert::showNotice(message, informative);
}

void AppDelegate::showFailure(const QString& message, const QString& informative)
{
    Alert::showFailure(message, informative);
}

bool AppDelegate::confirm(const QString& message, const QString& informative)
{
    return Alert::confirm(message, informative);
}

void AppDelegate::showTextWindow(const QString& title, const QString& text)
{
    TextWindow::show(m_window, title, text);
}

std::shared_ptr<Progress> AppDelegate::createProgress(const QString& msg, double max)
{
    auto panel = ProgressPanel::create(m_window);
    panel->msg = msg;
    panel->max = max;
    m_progress = panel;
    return panel;
}
