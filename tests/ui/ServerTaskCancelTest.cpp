// The progress window of a server task, in the real window: its Cancel button ends a task
// that waits on a server that never answers, long before the no-answer limit, with no error.

#include "UiFixture.h"

#include "model/Background.h"
#include "model/Model.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"
#include "support/SilentPeer.h"
#include "ui/AppDelegate.h"
#include "ui/ProgressPanel.h"

#include <QElapsedTimer>
#include <QPushButton>

namespace {

class ServerTaskCancelTest : public UiTest
{
};

TEST_F(ServerTaskCancelTest, CancelInTheProgressWindowEndsATaskWaitingOnASilentServer)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    BlogPtr seeded = seedBlog(QStringLiteral("quiet"));
    seeded->hostname = silent.hostname();
    seeded->remoteroot = root() + QStringLiteral("/site");
    seedStore().saveBlogRecord(*seeded);
    start();
    click(indexOf(blogNamed(QStringLiteral("quiet"))));

    delegate->uploadAllSupportFilesAction();
    const std::shared_ptr<ProgressPanel> panel = delegate->progress();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->cancelButton(); }));
    QPushButton* cancel = panel->cancelButton();
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel->isVisible());
    // The task has reached the server and waits there.
    ASSERT_TRUE(waitUntil([&] { return silent.hasWaitingClient(); }));

    QElapsedTimer timer;
    timer.start();
    cancel->click();
    EXPECT_FALSE(cancel->isEnabled());
    // The limit is 30 s; Cancel ends it within a second or two (and the panel's closing pause).
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 15000)) << "the panel is still open";
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(waitUntil([] { return Background::serverPool()->activeThreadCount() == 0; }, 15000));
    for (const QString& message : alertMessages()) {
        EXPECT_FALSE(message.startsWith(QStringLiteral("Error"))) << message.toStdString();
        EXPECT_NE(message, QStringLiteral("Files uploaded"));
    }
}

// Deleting a blog runs off the window like every server task: its window offers Cancel.
TEST_F(ServerTaskCancelTest, TheDeleteBlogWindowOffersCancel)
{
    BlogPtr seeded = seedBlog(QStringLiteral("gone"));
    seeded->hostname = QStringLiteral("127.0.0.1:1");
    seeded->remoteroot = root() + QStringLiteral("/site");
    seedStore().saveBlogRecord(*seeded);
    start();
    click(indexOf(blogNamed(QStringLiteral("gone"))));

    delegate->deleteBlogAction();
    ASSERT_TRUE(waitUntil([&] { return delegate->progress() && delegate->progress()->cancelButton(); }));
    EXPECT_TRUE(delegate->progress()->cancelButton()->isVisibleTo(delegate->progress()->window()));
    EXPECT_TRUE(waitUntil([&] { return !blogNamed(QStringLiteral("gone")); }));
}

} // namespace
