// The launch: the window's first frame comes before the web engine, spelling and history.
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/HistoryStore.h"
#include "ui/AppDelegate.h"
#include "ui/editor/WritingTools.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// What the application holds when the window's first frame has gone out, and what the user
// types at that moment.
struct FirstFrame
{
    bool seen = false;
    bool anyWebView = true;
    bool anyWebProfile = true;
    bool spellingStarted = true;
    bool historyOpen = true;
};

// Looks at the application on the first turn of the event loop after the window's first
// paint: an event filter installed after the window's own runs first, and so does its timer.
class FirstFrameProbe final : public QObject
{
public:
    // Installs itself on the window when constructed, so the probe must exist before the window is
    // shown. The delegate and the FirstFrame are held by reference and must outlive the probe.
    FirstFrameProbe(AppDelegate& delegate, FirstFrame& frame, QString typed)
        : m_delegate(delegate), m_frame(frame), m_typed(std::move(typed))
    {
        m_delegate.window()->installEventFilter(this);
    }

protected:
    // Reacts only to the first Paint. It removes itself so later paints are ignored, and a
    // zero-delay timer defers look() to the next turn of the event loop. Returning false lets the
    // paint still reach the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { look(); });
        }
        return false;
    }

private:
    void look()
    {
        QMainWindow* window = m_delegate.window();
        m_frame.seen = true;
        // Counts a web view held by the delegate or any found among the window's children, so a
        // view created but not yet handed to the delegate also fails the check.
        m_frame.anyWebView = m_delegate.webView() != nullptr ||
                             !window->findChildren<QWebEngineView*>().isEmpty();
        // Profiles are searched among the delegate's own children, not the window's.
        m_frame.anyWebProfile = !m_delegate.findChildren<QWebEngineProfile*>().isEmpty();
        // An empty language menu is read as spelling not yet started.
        m_frame.spellingStarted = !m_delegate.writingTools()->languageMenu()->isEmpty();
        m_frame.historyOpen = m_delegate.model().history != nullptr;
        // The user types the moment the window appears.
        QTest::keyClicks(m_delegate.markdownTextView(), m_typed);
    }

    AppDelegate& m_delegate;
    FirstFrame& m_frame;
    QString m_typed;
};

// Reads the preview's visible text through the fixture's evaluate. It gives an empty string while
// the page has no body yet.
QString pageText(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

} // namespace

TEST_F(UiTest, TheFirstFrameComesBeforeTheWebEngineAndTypingReachesThePreviewLater)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Early"), QStringLiteral("Opening line."));
    // The article is opened and the cursor put at its end before the window is shown, and no web
    // view may exist yet. So everything the probe sees comes from the launch that show() starts.
    startWindowOnly();
    const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
    click(indexOf(article));
    QPlainTextEdit* editor = delegate->markdownTextView();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    ASSERT_EQ(delegate->webView(), nullptr);

    FirstFrame frame;
    // Created after all setup and just before show(), so the first paint it catches is the
    // window's first frame.
    FirstFrameProbe probe(*delegate, frame, QStringLiteral(" Typed at once."));
    delegate->window()->show();
    // Only look() sets seen, so this waits until the probe has run. The four checks below then
    // read what it recorded.
    ASSERT_TRUE(waitUntil([&] { return frame.seen; }));
    EXPECT_FALSE(frame.anyWebView);
    EXPECT_FALSE(frame.anyWebProfile);
    EXPECT_FALSE(frame.spellingStarted);
    EXPECT_FALSE(frame.historyOpen);

    waitForLaunch();
    // Typing at the first frame must not be lost: "Opening line." plus " Typed at once." gives the
    // full expected text.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Opening line. Typed at once."));
    QWebEngineView* view = delegate->webView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(delegate->writingTools()->languageMenu()->isEmpty());
    EXPECT_NE(delegate->model().history, nullptr);
    // Polled because the page renders after the edit. On failure the current page text is printed.
    EXPECT_TRUE(waitUntil([&] { return pageText(view).contains(QStringLiteral("Typed at once.")); }))
        << pageText(view).toStdString();

    // Typing on once the preview is there reaches it as well.
    QTest::keyClicks(editor, QStringLiteral(" And later."));
    EXPECT_TRUE(waitUntil([&] { return pageText(view).contains(QStringLiteral("And later.")); }))
        << pageText(view).toStdString();
}

TEST_F(UiTest, SavesMadeBeforeTheHistoryOpensAreKeptInIt)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Early"), QStringLiteral("First text."));
    startWindowOnly();
    const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
    click(indexOf(article));
    delegate->markdownTextView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(delegate->markdownTextView(), QStringLiteral(" Saved at once."));
    // The save happens while the history store is still null, as the next line asserts. The test
    // then expects that save to show up once the history opens.
    delegate->saveCurrentEdits();
    ASSERT_EQ(delegate->model().history, nullptr);

    waitForLaunch();
    HistoryStore* history = delegate->model().history.get();
    ASSERT_NE(history, nullptr);
    const QList<HistoryStore::Version> versions = history->versions(article->uuid);
    ASSERT_FALSE(versions.isEmpty());
    // versions.first() is taken as the latest version of the article.
    EXPECT_EQ(history->versionText(versions.first().id),
              QStringLiteral("First text. Saved at once."));
    // Later saves go straight in.
    QTest::keyClicks(delegate->markdownTextView(), QStringLiteral(" Then more."));
    delegate->saveCurrentEdits();
    // After launch, a new save becomes the first version straight away, holding all three pieces
    // of text.
    EXPECT_EQ(history->versionText(history->versions(article->uuid).first().id),
              QStringLiteral("First text. Saved at once. Then more."));
}
