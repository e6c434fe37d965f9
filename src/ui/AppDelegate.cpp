// Sets the main window up and answers for it: life cycle, views and the window operations.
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
#include "records/Image.h"
#include "ui/Alert.h"
#include "ui/ArticleSession.h"
#include "ui/HistoryOffNotice.h"
#include "ui/InsertImage.h"
#include "ui/LivePreview.h"
#include "ui/EmptyState.h"
#include "ui/FirstFrameWatcher.h"
#include "ui/KeyboardAccess.h"
#include "ui/NoticeBar.h"
#include "ui/OutlineController.h"
#include "ui/TextWindow.h"
#include "ui/PreviewPageText.h"
#include "ui/PreviewScheme.h"
#include "ui/ScreenPlacement.h"
#include "ui/PreviewWebPage.h"
#include "ui/ProgressPanel.h"
#include "ui/UpdateChecker.h"
#include "ui/WindowCommands.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/WritingTools.h"
#include "ui/WindowCloseWatcher.h"
#include "ui/WindowSettings.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

namespace {
constexpr int outlineWidth = 200;
constexpr int articleAreaWidth = 700;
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
    // Saves made before the launch opened the history are kept in it all the same.
    if (m_model && !isLaunchFinished()) {
        m_model->openHistory();
    }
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
    createWindow();
    debugLog(QStringLiteral("Scrivlet Starting Up"), true);
    startModel();
    const WindowSettings saved = restoreWindowSettings();
    setUpParts(saved);
    UpdateChecker(this).checkForUpdates();
    m_commands->connectActions();
    connectApplication();
    reloadOutline();
    connect(new FirstFrameWatcher(m_window), &FirstFrameWatcher::shown, this,
            &AppDelegate::runLaunchStep);
}

void AppDelegate::runLaunchStep()
{
    switch (m_launchStep) {
    case 0:
        createPreviewView();
        break;
    case 1:
        m_writing->startSpelling();
        break;
    case 2:
        openHistory();
        break;
    default:
        return;
    }
    ++m_launchStep;
    if (isLaunchFinished()) {
        Q_EMIT launchFinished();
    } else {
        // Keys typed meanwhile reach the editor between the steps.
        QTimer::singleShot(0, this, &AppDelegate::runLaunchStep);
    }
}

void AppDelegate::finishLaunching()
{
    if (!m_window) {
        return;
    }
    while (!isLaunchFinished()) {
        runLaunchStep();
    }
}

void AppDelegate::createPreviewView()
{
    auto* view = new QWebEngineView(m_ui->previewTab);
    view->setObjectName(QStringLiteral("webView"));
    view->setAccessibleName(QStringLiteral("Preview"));
    // Links in the preview open in the browser; the page reads only the preview folder.
    auto* page = new PreviewWebPage(
        PreviewWebPage::makeProfile(m_preview.previewdir.value_or(QString()), this), view);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    m_ui->previewLayout->addWidget(view);
    m_webView = view;
    m_session->setWebView(view);
    m_livePreview->setView(view);
    // The article shown meanwhile, with whatever was typed into it.
    if (m_model->currentArticle) {
        updatePreview();
    }
}

void AppDelegate::openHistory()
{
    m_model->openHistory();
    m_model->openSearch();
    m_historyOffNotice = new HistoryOffNotice(*m_model, this);
    m_historyOffNotice->watch();
}

void AppDelegate::createWindow()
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
}

void AppDelegate::startModel()
{
    m_model = std::make_unique<Model>();
    try {
        // The history opens after the window's first frame.
        m_model->startUpWithoutHistory();
    } catch (const std::exception& e) {
        showError(QStringLiteral("Load blogs error: ") + printedError(e));
    }
}

// The outline, the article session and the commands, each wired to the window; then the
// observers of every text view and the writing tools, and the autosave timer.
void AppDelegate::setUpParts(const WindowSettings& saved)
{
    m_outline = new OutlineController(*m_model, m_ui->outlineView, this);
    m_outline->restoreExpansion(saved.helpExpanded, saved.expandedBlogs);
    connect(m_outline, &OutlineController::userSelectionChanged, this,
            &AppDelegate::outlineViewSelectionDidChange);

    m_session = new ArticleSession(*m_model, *m_ui, m_window, this);
    // The title read from the fields shows in the outline; an article shown is previewed.
    m_session->fieldsRead = [this] { reloadOutline(); };
    m_session->articleShown = [this] { updatePreview(); };

    m_commands = new WindowCommands(*this, *m_ui, m_window, m_preview, this);
    m_commands->refreshPreview = [this] { updatePreview(); };

    connectObservers();
    setUpWritingTools();
    m_session->startAutosave();
}

void AppDelegate::connectApplication()
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // Logging out asks first; the session manager then quits the application.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { saveCurrentEdits(); });
    auto* termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::received, this, &AppDelegate::quitOnSignal);
}

void AppDelegate::setUpViews()
{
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
    // Its view comes after the window's first frame.
    m_livePreview = new LivePreview(nullptr, m_preview, this);
    m_livePreview->source = [this] { return livePreviewSource(); };
    // The page shows the title, the author and the date too: it follows each of them, the
    // date a first publication sets included, as it follows the editors.
    // (Filled in from a selected article, they are shown by the selection itself.)
    for (QLineEdit* field : {m_ui->articleTitle, m_ui->articleAuthor, m_ui->dateText}) {
        connect(field, &QLineEdit::textChanged, m_livePreview, [this] {
            if (!m_session || !m_session->fillingViews()) {
                m_livePreview->schedule();
            }
        });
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

WindowSettings AppDelegate::restoreWindowSettings()
{
    const WindowSettings saved = WindowSettings::load();
    saved.applyTo(m_window, m_ui->mainSplitView, m_ui->editSplitView);
    // Whatever was saved, and whatever the scale: the whole window on the screen.
    ScreenPlacement::keepMainWindowOnScreen(m_window);
    return saved;
}

void AppDelegate::saveWindowSettings() const
{
    if (!m_ui || !m_model || !m_outline) {
        return;
    }
    WindowSettings settings;
    settings.takeFrom(m_window, m_ui->mainSplitView, m_ui->editSplitView);
    settings.helpExpanded = m_outline->helpExpanded();
    settings.expandedBlogs = m_outline->expandedBlogIds();
    settings.save();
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

OutlineModel* AppDelegate::outlineModel() const
{
    return m_outline ? m_outline->outlineModel() : nullptr;
}

QTimer* AppDelegate::articleTimer() const
{
    return m_session ? m_session->autosaveTimer() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Outline

void AppDelegate::reloadOutline()
{
    if (m_outline) {
        m_outline->reload();
    }
    updateEmptyState();
}

void AppDelegate::reloadOutline(const BlogPtr& blog)
{
    if (m_outline) {
        m_outline->reload(blog.get());
    }
    updateEmptyState();
}

void AppDelegate::updateEmptyState()
{
    if (m_emptyState && m_model) {
        m_emptyState->setNoBlogs(!m_model->blogs || m_model->blogs->isEmpty());
    }
}

void AppDelegate::outlineViewSelectionDidChange()
{
    if (!m_model || !m_outline) {
        return;
    }
    const OutlineController::Item item = m_outline->selectedItem();
    switch (item.kind) {
    case OutlineModel::Kind::Blog:
        selectBlog(item.blog);
        break;
    case OutlineModel::Kind::Article:
        selectArticle(item.article);
        break;
    case OutlineModel::Kind::Doc:
        m_commands->showDoc(*item.doc);
        break;
    default:
        break;
    }
    reloadOutline();
}

// ---------------------------------------------------------------------------------------
// Selection and fields (the article session's)

Model& AppDelegate::model()
{
    Q_ASSERT(m_model);
    return *m_model;
}

void AppDelegate::selectBlog(const BlogPtr& blog)
{
    if (m_session) {
        m_session->selectBlog(blog);
    }
}

void AppDelegate::selectArticle(const ArticlePtr& article)
{
    if (m_session) {
        m_session->selectArticle(article);
    }
}

void AppDelegate::clearArticleFields()
{
    if (m_session) {
        m_session->clearArticleFields();
    }
}

void AppDelegate::readArticleFields()
{
    if (m_session) {
        m_session->readArticleFields();
    }
}

void AppDelegate::readSupportFileViews()
{
    if (m_session) {
        m_session->readSupportFileViews();
    }
}

void AppDelegate::saveCurrentEdits()
{
    if (m_session) {
        m_session->saveCurrentEdits();
    }
}

void AppDelegate::saveArticle(const ArticlePtr& article)
{
    if (m_session) {
        m_session->saveArticle(article);
    }
}

void AppDelegate::updateWindowTitle()
{
    if (m_session) {
        m_session->updateWindowTitle();
    }
}

void AppDelegate::markPublished(const ArticlePtr& article)
{
    if (m_session) {
        m_session->markPublished(article);
    }
}

void AppDelegate::showArticleDate(const DateTime& date, const QString& label)
{
    if (m_session) {
        m_session->showArticleDate(date, label);
    }
}

void AppDelegate::showMovedArticleDate(const DateTime& date)
{
    if (m_session) {
        m_session->showMovedArticleDate(date);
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
    if (m_session) {
        m_session->editorChanged(sender);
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
    if (m_session) {
        m_session->autosave();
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
    const MarkdownEditor* editor = m_ui->markdownTextView;
    if (editor->filling() && !editor->fillingLoadedText()) {
        return std::nullopt; // the last slice of a long insertion schedules the next refresh
    }
    LivePreviewSource source;
    source.parts = previewPageParts(m_ui->articleTitle->text(), m_ui->articleAuthor->text(),
                                    article->publisheddate, m_ui->cssTextView->toPlainText());
    source.markdown = editor->fillingLoadedText() ? article->markdowntext : editor->plainText();
    source.line = editor->cursorLine();
    return source;
}

void AppDelegate::updatePreview()
{
    const ArticlePtr article = m_model->currentArticle;
    if (!article) {
        return;
    }
    // A long article is converted off the window by the live preview, on or off: converting
    // it here would stop the window.
    const bool offTheWindow = m_livePreview &&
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
