#pragma once

#include "support/TempEnv.h"

#include "records/Records.h"
#include "ui/Alert.h"

#include <QModelIndex>
#include <QStringList>
#include <functional>
#include <memory>

class AppDelegate;
class SqliteDB;

// Runs `condition` with the event loop turning until it holds or `timeoutMs` has passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
// Lets queued events run for a moment.
void processEvents(int ms = 0);

class QWidget;
class QWebEngineView;
class QVariant;
// Runs a script in the view's page and waits (up to 10 s) for its result.
QVariant evaluate(QWebEngineView* view, const QString& script);
// The widget shows the system's fixed-width font, and narrow and wide letters take the same
// room. (Fonts fontconfig calls dual-spaced, such as Noto Sans Mono, are not reported as
// fixed-pitch although every letter an editor shows has one width.)
::testing::AssertionResult showsTheSystemFixedFont(const QWidget* widget);

// A main window started offscreen on its own application-support folder. Alerts are answered
// by `answer` (true = "Ok") and recorded instead of being shown.
class UiTest : public TempEnvTest
{
protected:
    UiTest();
    ~UiTest() override;
    void SetUp() override;
    void TearDown() override;

    // Records written straight into the store before the window starts.
    SqliteDB& seedStore();
    BlogPtr seedBlog(const QString& nickname,
                     const QString& css = QStringLiteral("body { color: navy; }"),
                     const QString& html = QStringLiteral("<html>BLOG_TITLE_HERE</html>"));
    ArticlePtr seedArticle(const BlogPtr& blog, const QString& title,
                           const QString& markdown = QStringLiteral("Some *text*."),
                           bool published = false, double date = 700000000.0);
    ImagePtr seedImage(const ArticlePtr& article, const QString& name, const QByteArray& bytes);

    // Closes the seed store and runs the launch sequence, up to its last step (those that
    // wait for a shown window's first frame included).
    void start();
    // Closes the seed store and runs the launch sequence as a fresh start does, up to the
    // window's first frame; the rest follows once the window is shown and has painted.
    void startWindowOnly();
    // Waits until the launch has run its last step; a window that is not shown never paints,
    // so its steps run at once.
    void waitForLaunch();

    // The model's blog (article) that carries this nickname (title).
    BlogPtr blogNamed(const QString& nickname) const;
    ArticlePtr articleTitled(const BlogPtr& blog, const QString& title) const;
    QModelIndex indexOf(const BlogPtr& blog) const;
    QModelIndex indexOf(const ArticlePtr& article) const;
    // Selects a row as the user would by clicking it.
    void click(const QModelIndex& index);

    QStringList alertMessages() const;
    // Rows of the store, through a second connection.
    QStringList storeRows(const QString& sql) const;

    std::unique_ptr<AppDelegate> delegate;
    bool answer = true;

private:
    std::unique_ptr<SqliteDB> m_seed;
};
