/*
 * Drives the alert, help-document and progress-panel windows through real Qt widgets and checks
 * what a user would see. A modal message box runs its own event loop, so a test arms a repeating
 * timer before the call that opens the box; the timer finds the box through Alert::openBox, reads
 * it and presses a button, and that lets the blocking call return. Calling Alert::setAnswerer({})
 * makes the real boxes appear. An installed answerer answers them instead, and they show up in
 * Alert::recorded(). The progress test also drives a panel from a std::thread to check that
 * updates posted from there reach the widget.
 */
#include "UiFixture.h"

#include "records/Doc.h"
#include "ui/Alert.h"
#include "ui/BrowserWindow.h"
#include "ui/DocWindow.h"
#include "ui/OpenDoc.h"
#include "ui/ProgressPanel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <atomic>
#include <thread>

using AlertTest = UiTest;

namespace {

// Presses the button with `text` on the alert that is running, as soon as there is one.
void pressWhenShown(const QString& text, QStringList* seen = nullptr)
{
    // The timer has no parent and runs until a matching button is found. It polls every 10 ms from
    // inside the box's own event loop, because the call that opened the box does not return until
    // a button is pressed.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, seen] {
        QMessageBox* box = Alert::openBox();
        // Ticks that come before the box is up, or while it is still hidden, do nothing and wait
        // for the next one.
        if (!box || !box->isVisible()) {
            return;
        }
        // When asked, the box's text is appended, then each button's label in order, then
        // "critical" or "other" for its icon. A confirm therefore yields {"Go on?", "Ok",
        // "Cancel", "other"}.
        if (seen) {
            seen->append(box->text());
            for (QAbstractButton* button : box->buttons()) {
                seen->append(button->text());
            }
            seen->append(box->icon() == QMessageBox::Critical ? QStringLiteral("critical")
                                                              : QStringLiteral("other"));
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                // Stopping before the click keeps a later tick from pressing a button on the next
                // box that opens. deleteLater defers the deletion because this lambda is still
                // running on the timer.
                timer->stop();
                timer->deleteLater();
                button->click();
                return;
            }
        }
    });
    timer->start(10);
}

} // namespace

TEST_F(AlertTest, RealAlertsHaveOkThenCancelAndAnswerByButton)
{
    // With no answerer the real QMessageBox opens, so the timer has to answer it.
    Alert::setAnswerer({});
    QStringList seen;
    pressWhenShown(QStringLiteral("Ok"), &seen);
    EXPECT_TRUE(Alert::confirm(QStringLiteral("Go on?"), QStringLiteral("Are you sure?")));
    // Ok comes before Cancel, and a question box is not given the critical icon.
    EXPECT_EQ(seen, (QStringList{"Go on?", "Ok", "Cancel", "other"}));

    pressWhenShown(QStringLiteral("Cancel"));
    EXPECT_FALSE(Alert::confirm(QStringLiteral("Go on?")));

    // A notice has the one button.
    seen.clear();
    pressWhenShown(QStringLiteral("Ok"), &seen);
    // showAlert blocks like confirm until its single Ok button is pressed.
    Alert::showAlert(QStringLiteral("Blog deleted"));
    EXPECT_EQ(seen, (QStringList{"Blog deleted", "Ok", "other"}));
    // Once answered, the box is no longer reported as open.
    EXPECT_EQ(Alert::openBox(), nullptr);
}

TEST_F(AlertTest, ShowErrorFromABackgroundThreadWaitsForTheUser)
{
    Alert::setAnswerer({});
    // Written by the worker and read on the main thread, hence atomic.
    std::atomic<bool> returned{false};
    bool blockedWhileOpen = false;
    QString shownText;
    QString shownInformative;
    // The alert runs its own event loop; this looks at it from inside and then dismisses it.
    QTimer looker;
    int ticksOpen = 0;
    QObject::connect(&looker, &QTimer::timeout, [&] {
        QMessageBox* box = Alert::openBox();
        // ++ticksOpen runs only while the box is visible, so 20 visible ticks (about 200 ms) pass
        // before the worker's state is sampled. If returned is still false by then, showError is
        // blocking.
        if (!box || !box->isVisible() || ++ticksOpen < 20) {
            return;
        }
        looker.stop();
        blockedWhileOpen = !returned;
        shownText = box->text();
        shownInformative = box->informativeText();
        // Pressing the default button dismisses the error and releases the worker.
        box->defaultButton()->click();
    });
    looker.start(10);
    std::thread worker([&] {
        Alert::showError(QStringLiteral("Error publishing: it broke"));
        returned = true;
    });
    // Like any widget, the box can only open on the main thread, so the main thread waits here
    // while the worker blocks inside showError.
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(blockedWhileOpen) << "the worker waits while the alert is open";
    EXPECT_EQ(shownText, QStringLiteral("Error publishing: it broke"));
    // An error with no informative text leaves that field empty, and its message also goes to the
    // debug log.
    EXPECT_TRUE(shownInformative.isEmpty());
    EXPECT_EQ(debugMessages(), QStringList{QStringLiteral("Error publishing: it broke")});

    // On the main thread it shows at once, through the same hook the tests answer.
    Alert::setAnswerer([](const Alert::Shown&) { return false; });
    // With an answerer that returns false, nothing waits for a timer: the error is answered and
    // recorded straight away.
    Alert::showError(QStringLiteral("Bad date"));
    ASSERT_EQ(Alert::recorded().size(), 1);
    EXPECT_EQ(Alert::recorded().first().message, QStringLiteral("Bad date"));
    EXPECT_EQ(debugMessages().last(), QStringLiteral("Bad date"));
}

TEST_F(AlertTest, HelpDocumentsOpenByTheirFileName)
{
    // A plain file name is taken as a bundled help text and opens a DocWindow titled with the
    // document's name.
    QWidget* markdown =
        openDoc(Doc(QStringLiteral("Markdown Help"), QStringLiteral("MarkdownHelp.txt")));
    auto* docWindow = qobject_cast<DocWindow*>(markdown);
    ASSERT_NE(docWindow, nullptr);
    EXPECT_EQ(docWindow->docLabel()->text(), QStringLiteral("Markdown Help"));
    EXPECT_FALSE(docWindow->docTextView()->toPlainText().isEmpty());
    EXPECT_NE(docWindow->docTextView()->toPlainText(), QStringLiteral("Not text found"));
    // The text view uses 17-point black text.
    EXPECT_EQ(docWindow->docTextView()->font().pointSize(), 17);
    EXPECT_EQ(docWindow->docTextView()->palette().color(QPalette::Text), QColor(Qt::black));
    docWindow->close();

    // A help file that cannot be found still opens a window, showing the "Not text found"
    // placeholder.
    QWidget* missing = openDoc(Doc(QStringLiteral("Gone"), QStringLiteral("NoSuchHelp.txt")));
    auto* missingWindow = qobject_cast<DocWindow*>(missing);
    ASSERT_NE(missingWindow, nullptr);
    EXPECT_EQ(missingWindow->docLabel()->text(), QStringLiteral("Gone"));
    EXPECT_EQ(missingWindow->docTextView()->toPlainText(), QStringLiteral("Not text found"));
    missingWindow->close();

    // A file: address opens nothing and returns nullptr.
    EXPECT_EQ(openDoc(Doc(QStringLiteral("Local"), QStringLiteral("file:///tmp/x.txt"))), nullptr);

    // Both an https and an http address open a BrowserWindow titled with the document's name.
    for (const QString& address :
         {QStringLiteral("https://127.0.0.1:9/colours"), QStringLiteral("http://127.0.0.1:9/")}) {
        auto* browser =
            qobject_cast<BrowserWindow*>(openDoc(Doc(QStringLiteral("CSS Colors"), address)));
        ASSERT_NE(browser, nullptr) << address.toStdString();
        EXPECT_EQ(browser->docLabel()->text(), QStringLiteral("CSS Colors"));
        EXPECT_TRUE(browser->isVisible());
        browser->close();
    }
    // An address that does not parse shows only the name.
    auto* broken = qobject_cast<BrowserWindow*>(
        openDoc(Doc(QStringLiteral("Broken"), QStringLiteral("http://[bad"))));
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->webView()->url().isEmpty());
    broken->close();
    // Runs pending events briefly so the closed windows are handled before the fixture tears down.
    processEvents(50);
}

TEST_F(AlertTest, ProgressPanelFillsUpAndStaysFull)
{
    // With a null parent the panel has no main window to place itself against.
    ProgressPanel defaults(nullptr);
    EXPECT_EQ(defaults.max, 10.0);
    // "Progess" (sic) is the panel's own default text, kept as the application has always shown it.
    EXPECT_EQ(defaults.msg, QStringLiteral("Progess"));
    defaults.increment(1); // before the window exists: nothing happens
    defaults.show();
    EXPECT_EQ(defaults.text(), QStringLiteral("Progess"));
    EXPECT_EQ(defaults.value(), 0.0);
    EXPECT_EQ(defaults.window()->pos(), QPoint(100, 100)) << "no main window to sit on";

    QMainWindow main;
    main.setGeometry(200, 150, 800, 600);
    main.show();
    const std::shared_ptr<ProgressPanel> made = ProgressPanel::create(&main);
    ProgressPanel& panel = *made;
    panel.max = 3;
    panel.msg = QStringLiteral("Publishing: Soup");
    panel.show();
    EXPECT_EQ(panel.text(), QStringLiteral("Publishing: Soup"));
    EXPECT_EQ(panel.maximum(), 3.0);
    // The panel's bottom-left corner sits on the main window's centre. Its left edge is at the
    // centre x, and its bottom edge is one row above the centre y because QRect::bottom is top +
    // height - 1. For a frame spanning y 150 to 749 the centre y is 449, so the panel's bottom row
    // is 448.
    EXPECT_EQ(panel.window()->frameGeometry().left(), main.frameGeometry().center().x());
    EXPECT_EQ(panel.window()->frameGeometry().bottom() + 1, main.frameGeometry().center().y());

    // From a background task each step is posted: the task never waits for the window.
    std::thread worker([&] {
        // Steps of 1 and 2 add up to the maximum of 3. Because they are posted, the value changes
        // only once the main thread runs events inside waitUntil.
        panel.increment(1);
        panel.increment(2);
        panel.setMessage(QStringLiteral("Publishing: Soup, nearly done"));
    });
    worker.join();
    EXPECT_TRUE(waitUntil([&] { return panel.value() == 3.0; }));
    EXPECT_EQ(panel.text(), QStringLiteral("Publishing: Soup, nearly done"));
    // A further step on a full bar is held at the maximum.
    panel.increment(1);
    EXPECT_EQ(panel.value(), 3.0) << "a full bar stays full";

    // The full bar stays in sight for a second, without holding up the window meanwhile.
    QElapsedTimer timer;
    timer.start();
    // close returns at once and leaves the full bar on screen; the window hides later by itself.
    panel.close();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    // 900 rather than 1000 leaves room for the hide timer firing slightly early.
    EXPECT_GE(timer.elapsed(), 900);
}
