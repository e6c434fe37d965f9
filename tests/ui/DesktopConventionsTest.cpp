// How the application behaves as a Linux desktop program: the three kinds of alert, the first
// run with no blog, closing and restarting, keyboard use and scaled screens.
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/DocWindow.h"
#include "ui/EmptyState.h"
#include "ui/FilePanels.h"
#include "ui/InsertImage.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/NoticeBar.h"
#include "ui/ServerSettingsPanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cmath>

namespace {

// What lookAndPressFirst read from a box: main and informative text, icon, and button labels in
// order.
struct BoxLook
{
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Looks at the modal alert as soon as it runs, then presses its first button.
void lookAndPressFirst(BoxLook* look)
{
    // Polls every 10 ms from inside the box's modal loop, and stops before the click so no later
    // box is pressed.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, look] {
        QMessageBox* box = Alert::openBox();
        if (!box || !box->isVisible()) {
            return;
        }
        look->text = box->text();
        look->informative = box->informativeText();
        look->icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            look->buttons.append(button->text());
        }
        timer->stop();
        timer->deleteLater();
        // In every case below the first button is Ok, so this dismisses notices, questions and
        // errors alike.
        box->buttons().first()->click();
    });
    timer->start(10);
}

// Every label that shows text and is smaller than the text needs.
QStringList clippedLabels(const QWidget* root)
{
    QStringList clipped;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Skips labels that are hidden, empty, or inside a hidden parent; only text on screen can
        // be clipped.
        if (!label->isVisibleTo(root->window()) || label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        const QSize hint = label->minimumSizeHint();
        // A word-wrapped label may be narrower than its hint, so for it only the height its text
        // needs at its current width counts. Other labels must meet their minimum size hint in
        // both directions.
        const int neededHeight =
            label->wordWrap() ? label->heightForWidth(label->width()) : hint.height();
        if (label->width() < hint.width() || label->height() < neededHeight) {
            // Each entry gives the actual size before the needed one, such as 80x20 < 95x20 for a
            // label 15 pixels too narrow.
            clipped.append(QStringLiteral("%1 \"%2\": %3x%4 < %5x%6")
                               .arg(label->objectName(), label->text())
                               .arg(label->width())
                               .arg(label->height())
                               .arg(hint.width())
                               .arg(neededHeight));
        }
    }
    return clipped;
}

} // namespace

using DesktopTest = UiTest;

TEST_F(DesktopTest, NoticesQuestionsAndErrorsEachHaveTheirOwnLook)
{
    // Real boxes, answered by lookAndPressFirst.
    Alert::setAnswerer({});
    // One row per kind of alert: how it is shown, the box it must produce, and whether its message
    // goes to the debug log.
    struct Case
    {
        const char* name;
        std::function<void()> show;
        BoxLook expected;
        bool logged;
    };
    const QList<Case> cases{
        {"notice", [] { Alert::showAlert(QStringLiteral("File exported to: /tmp/x.json")); },
         {QStringLiteral("File exported to: /tmp/x.json"), QString(), QMessageBox::Information, {"Ok"}},
         false},
        {"question",
         [] { Alert::confirm(QStringLiteral("Delete blog \"x\"?"), QStringLiteral("Sure?")); },
         {QStringLiteral("Delete blog \"x\"?"), QStringLiteral("Sure?"), QMessageBox::Question, {"Ok", "Cancel"}},
         false},
        {"error", [] { Alert::showError(QStringLiteral("Error publishing: it broke")); },
         {QStringLiteral("Error publishing: it broke"), QString(), QMessageBox::Critical, {"Ok"}},
         true},
        {"failure, not logged",
         [] { Alert::showFailure(QStringLiteral("Error loading image /x"), QString()); },
         {QStringLiteral("Error loading image /x"), QString(), QMessageBox::Critical, {"Ok"}},
         false},
    };
    for (const Case& c : cases) {
        // Only messages logged during this case count, hence the log size taken before showing.
        const qsizetype logged = debugMessages().size();
        BoxLook look;
        lookAndPressFirst(&look);
        // Blocks until the timer has read the box and pressed Ok, so look is filled in when this
        // returns.
        c.show();
        EXPECT_EQ(look.text, c.expected.text) << c.name;
        EXPECT_EQ(look.informative, c.expected.informative) << c.name;
        EXPECT_EQ(look.icon, c.expected.icon) << c.name;
        EXPECT_EQ(look.buttons, c.expected.buttons) << c.name;
        EXPECT_EQ(debugMessages().mid(logged).contains(c.expected.text), c.logged) << c.name;
    }
}

TEST_F(DesktopTest, SuccessNoticesShowInTheWindowOneAtATimeAndLeaveTheKeyboardWithTheEditor)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"), QStringLiteral("Leeks"));
    start();
    QMainWindow* window = delegate->window();
    window->show();
    window->activateWindow();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    QPlainTextEdit* editor = delegate->markdownTextView();
    editor->setFocus();
    // The window must be active and the editor focused before the notices, so the checks below can
    // tell whether a notice takes the keyboard.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));

    // What a few publishes do at their end: one bar, showing the latest.
    delegate->showNotice(QStringLiteral("Files uploaded"));
    // The second notice replaces the first in the same bar.
    delegate->showNotice(QStringLiteral("Article published"), QStringLiteral("Soup"));
    const QList<NoticeBar*> bars = window->findChildren<NoticeBar*>();
    ASSERT_EQ(bars.size(), 1);
    NoticeBar* bar = bars.first();
    EXPECT_TRUE(bar->isVisible());
    // The bar joins message and detail with a newline; the status bar keeps them as "message:
    // detail".
    EXPECT_EQ(bar->text(), QStringLiteral("Article published\nSoup"));
    EXPECT_EQ(bar->window(), window) << "inside the main window";
    // bottom() is the last row inside the bar, so bottom < splitter top + 1 means the bar ends at
    // or above the row where the splitter starts.
    EXPECT_LT(bar->geometry().bottom(), delegate->mainSplitView()->mapTo(window, QPoint(0, 0)).y() + 1)
        << "above the window's content";
    // No other top-level window may be showing, because the notice lives only inside the main
    // window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(top == window || !top->isVisible()) << top->metaObject()->className();
    }
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(spoken, nullptr);
    // Screen readers are given the bar as an alert message named Success.
    EXPECT_EQ(spoken->role(), QAccessible::AlertMessage);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Success"));
    // Gives any deferred focus change a chance to happen before focus is checked.
    processEvents(100);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(QApplication::activeWindow(), window);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Article published: Soup"));

    // Return is the writer's next key: it goes into the article, nothing else takes it, and
    // the bar leaves a few seconds later.
    const QString before = editor->toPlainText();
    // The key goes to whatever has focus, so the added character also proves the editor still has
    // it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText().size(), before.size() + 1);
    EXPECT_TRUE(bar->isVisible()) << "not at once: there is time to read it";
    // Waits up to three hide delays for the bar to hide by itself.
    EXPECT_TRUE(waitUntil([&] { return bar->isHidden(); }, NoticeBar::hideDelayMs * 3));
    EXPECT_EQ(QApplication::focusWidget(), editor);

    // From the keyboard: Tab reaches its close button, Escape there closes it and the
    // keyboard goes back to the article. The button closes it too.
    delegate->showNotice(QStringLiteral("Article published"), QStringLiteral("Soup"));
    ASSERT_TRUE(bar->isVisible());
    // Tab focus only: the close button is reached by Tab and does not take the keyboard on a
    // click.
    EXPECT_EQ(bar->closeButton()->focusPolicy(), Qt::TabFocus);
    bar->closeButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->closeButton(); }));
    // Escape on the focused close button hides the bar and returns focus to the editor.
    QTest::keyClick(bar->closeButton(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    // A new notice reuses the same hidden bar, with the new text.
    delegate->showNotice(QStringLiteral("Files uploaded"));
    EXPECT_EQ(bar->text(), QStringLiteral("Files uploaded"));
    bar->closeButton()->click();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), editor);

    // Questions and errors stay modal alerts.
    Alert::clearRecorded();
    // An error is recorded as modal and does not bring the bar back.
    delegate->showError(QStringLiteral("Error publishing: it broke"));
    ASSERT_EQ(Alert::recorded().size(), 1);
    EXPECT_TRUE(Alert::recorded().first().modal);
    EXPECT_TRUE(bar->isHidden());
}

namespace {

// Relative luminance: each channel, in 0..1, is linearised (divided by 12.92 up to 0.03928, raised
// on a power curve above it), then the three are weighted with green counting most. Black gives 0
// and white gives 1.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Contrast ratio of two colours, from 1 for equal colours up to 21 for black on white: (1 + 0.05)
// / (0 + 0.05) = 21. The order of the arguments does not matter.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette: light grey text on dark grey window, base and button colours, with a blue
// highlight.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return dark;
}

} // namespace

// The bar's colours come from the palette, also when it changes while the bar is shown. With
// SCRIVLET_SCREENSHOTS=<folder> the window is saved under both palettes.
TEST_F(DesktopTest, NoticeBarReadsUnderLightAndDarkPalettes)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("A week in Lisbon"), QStringLiteral("Trams and tiles."));
    start();
    QMainWindow* window = delegate->window();
    window->resize(1100, 700);
    window->show();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    delegate->showNotice(QStringLiteral("Article published"), QStringLiteral("A week in Lisbon"));
    NoticeBar* bar = window->findChild<NoticeBar*>();
    ASSERT_NE(bar, nullptr);
    const QPalette original = QApplication::palette();
    const QString folder = qEnvironmentVariable("SCRIVLET_SCREENSHOTS");
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    // Each palette is set on the whole application while the bar stays shown.
    for (const auto& [name, palette] : palettes) {
        QApplication::setPalette(palette);
        // Lets the palette change reach the bar before its colours are read.
        processEvents(50);
        const QColor windowColour = bar->palette().color(QPalette::Window);
        const QColor background = bar->backgroundColour();
        // The bar's background must differ from the window's, lean green, and keep window text at
        // a contrast of at least 4.5.
        EXPECT_NE(background, windowColour) << name << ": tinted";
        EXPECT_GT(background.greenF(), background.redF()) << name << ": a success is green";
        EXPECT_GE(contrast(background, bar->palette().color(QPalette::WindowText)), 4.5) << name;
        // What is painted is that colour.
        const QImage painted = bar->grab().toImage();
        // Samples the grabbed bar at mid-width, three rows above its bottom edge, and expects
        // exactly the background colour there.
        EXPECT_EQ(painted.pixelColor(painted.width() / 2, painted.height() - 3).rgb(), background.rgb())
            << name;
        // Screenshots are saved only when the environment variable names a folder.
        if (!folder.isEmpty()) {
            ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/notice-bar-") +
                                                        QLatin1String(name) + QStringLiteral(".png")));
        }
    }
    // Restores the application palette so later tests start from the original.
    QApplication::setPalette(original);
}

TEST_F(DesktopTest, FirstRunShowsHowToBeginAndCreatesTheFirstBlog)
{
    start();
    delegate->window()->show();
    // With no blog stored, the empty state covers the edit area.
    EmptyState* empty = delegate->emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(delegate->editSplitView()->isEnabled()) << "Tab does not wander under the cover";
    EXPECT_EQ(empty->createButton()->text(), QStringLiteral("Create a Blog"));
    // It is laid exactly over the edit split view.
    EXPECT_EQ(empty->geometry().size(), delegate->editSplitView()->size());

    // New Article with no blog offers to make one; Cancel leaves things as they are.
    answer = false;
    delegate->action(QStringLiteral("newArticleAction"))->trigger();
    ASSERT_EQ(Alert::recorded().size(), 1);
    EXPECT_EQ(Alert::recorded().first().message, QStringLiteral("Select a blog first."));
    EXPECT_EQ(Alert::recorded().first().kind, Alert::Kind::Question);
    EXPECT_EQ(delegate->blogSettingsPanel(), nullptr);
    answer = true;
    delegate->action(QStringLiteral("newArticleAction"))->trigger();
    ASSERT_NE(delegate->blogSettingsPanel(), nullptr) << "Ok opens the new blog's settings";
    delegate->blogSettingsPanel()->close();

    // New Blog sits in the Blog menu too.
    QAction* newBlog = delegate->action(QStringLiteral("newBlogAction"));
    const auto* blogMenu = delegate->window()->findChild<QWidget*>(QStringLiteral("menuBlog"));
    ASSERT_NE(blogMenu, nullptr);
    EXPECT_TRUE(blogMenu->actions().contains(newBlog));

    // The empty state's button opens the sheet; a blog without a nickname is refused.
    Alert::clearRecorded();
    // The empty state's button opens the blog settings sheet.
    empty->createButton()->click();
    auto* sheet = qobject_cast<ServerSettingsPanel*>(delegate->blogSettingsPanel());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->serverTextField()->placeholderText(), QStringLiteral("host or host:port"));
    // Whitespace only counts as no nickname. The error keeps the sheet open, and nothing reaches
    // the model or the store.
    sheet->nicknameTextfield()->setText(QStringLiteral("  "));
    sheet->saveButtonAction();
    ASSERT_EQ(Alert::recorded().size(), 1);
    EXPECT_EQ(Alert::recorded().first().message, QStringLiteral("A blog needs a nickname."));
    EXPECT_EQ(Alert::recorded().first().kind, Alert::Kind::Error);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(delegate->model().blogs->isEmpty());
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM blog")), QStringList{"0"});

    // Named, it is kept; a brand-new blog is not greeted with a republish reminder.
    Alert::clearRecorded();
    sheet->nicknameTextfield()->setText(QStringLiteral("travel"));
    sheet->titleTextField()->setText(QStringLiteral("Travels"));
    sheet->saveButtonAction();
    // Saving a named blog adds it to the model, raises no alert, hides the empty state and
    // re-enables the edit area.
    EXPECT_EQ(delegate->model().blogs->size(), 1);
    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join('\n').toStdString();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(delegate->editSplitView()->isEnabled());
}

TEST_F(DesktopTest, BadDateExplainsTheFormWithTheCurrentTimeAsExample)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"), QStringLiteral("Leeks"), true, 700000000.0);
    start();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    // The date field's placeholder is the current time in ISO form; it must parse and lie within
    // two minutes of now.
    const QString hint = delegate->dateText()->placeholderText();
    const QDateTime shown = QDateTime::fromString(hint, Qt::ISODate);
    ASSERT_TRUE(shown.isValid()) << hint.toStdString();
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 120);

    delegate->dateText()->setText(QStringLiteral("next Tuesday"));
    // An unparsable date raises one error, "Bad date", whose informative text explains the form
    // with an example.
    delegate->dateDidChange();
    ASSERT_EQ(Alert::recorded().size(), 1);
    const Alert::Shown bad = Alert::recorded().first();
    EXPECT_EQ(bad.message, QStringLiteral("Bad date"));
    EXPECT_EQ(bad.kind, Alert::Kind::Error);
    EXPECT_TRUE(bad.informative.startsWith(QStringLiteral("Write the date as")));
    // Takes the text after "for example " and drops its last character, which closes the sentence,
    // leaving just the example to parse.
    const QString example = bad.informative.section(QStringLiteral("for example "), 1).chopped(1);
    EXPECT_TRUE(QDateTime::fromString(example, Qt::ISODate).isValid()) << example.toStdString();
    // The error is also written to the debug log.
    EXPECT_EQ(debugMessages().last(), QStringLiteral("Bad date"));
}

TEST_F(DesktopTest, ClosingTheWindowSavesTheTypedTextAndEndsTheRun)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"), QStringLiteral("Leeks"));
    start();
    QMainWindow* window = delegate->window();
    window->show();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    delegate->markdownTextView()->setPlainText(QStringLiteral("Leeks and potatoes"));

    // The help and the menu say what closing does.
    delegate->action(QStringLiteral("scrivletHelpAction"))->trigger();
    auto* help = qobject_cast<DocWindow*>(delegate->lastDocWindow());
    ASSERT_NE(help, nullptr);
    const QString helpText = help->docTextView()->toPlainText();
    const QString closing =
        helpText.mid(helpText.indexOf(QStringLiteral("Closing the window"))).section(u'\n', 0, 0);
    EXPECT_TRUE(closing.contains(QStringLiteral("quits Scrivlet"))) << closing.toStdString();
    EXPECT_FALSE(helpText.contains(QStringLiteral("keeps Scrivlet running")));
    EXPECT_FALSE(delegate->action(QStringLiteral("closeWindowAction"))
                     ->toolTip()
                     .contains(QStringLiteral("keeps running")));
    help->close();

    // The run is the application's event loop: closing the window must end it.
    bool gaveUp = false;
    // Queued with a zero delay, so the close happens once exec below is running.
    QTimer::singleShot(0, window, [window] { window->close(); });
    // A 20-second guard quits the loop and sets gaveUp. A window that fails to end the run then
    // fails the test instead of hanging it.
    QTimer::singleShot(20000, qApp, [&gaveUp] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    QApplication::exec();
    EXPECT_FALSE(gaveUp) << "closing the main window ended the event loop";
    // The text typed before closing was saved to the store.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{QStringLiteral("Leeks and potatoes")});
}

// Also run at twice the scale on a 1920×1080 screen (960×540 logical pixels).
TEST_F(DesktopTest, TheWindowFitsTheScreenAtThisScale)
{
    start();
    QMainWindow* window = delegate->window();
    // The screen area windows may use; at scale 2 on a 1920x1080 screen this is at most 960x540.
    const QRect available = window->screen()->availableGeometry();
    const auto text = [](const QRect& rect) {
        return QStringLiteral("%1x%2 at %3,%4")
            .arg(rect.width())
            .arg(rect.height())
            .arg(rect.x())
            .arg(rect.y())
            .toStdString();
    };
    const auto wholly = [&](const char* when) {
        // Gives the window manager up to 2 s to place the window. The result is ignored here, so a
        // timeout is reported by the checks after it.
        waitUntil([&] { return available.contains(window->frameGeometry()); }, 2000);
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << when << ": " << text(window->frameGeometry()) << " on " << text(available);
        // A minimum size larger than the screen could never fit.
        EXPECT_LE(window->minimumWidth(), available.width()) << when;
        EXPECT_LE(window->minimumHeight(), available.height()) << when;
        // Nothing of the window's content lies beyond its edges: the status bar, the preview.
        for (const QWidget* part : {static_cast<const QWidget*>(window->statusBar()),
                                    static_cast<const QWidget*>(delegate->webView())}) {
            // Each part's rectangle, mapped into window coordinates, must lie inside the window's
            // own rect.
            const QRect inWindow(part->mapTo(window, QPoint(0, 0)), part->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << when << ": " << part->objectName().toStdString() << " " << text(inWindow)
                << " in " << text(window->rect());
        }
    };
    window->show();
    wholly("first start");

    // Saved last time on a larger screen, reaching past this one's edges.
    window->setGeometry(
        QRect(available.topLeft() + QPoint(200, 100), available.size() + QSize(200, 120)));
    // Saves the geometry as on quit. Resetting and starting again reads it back, and the restored
    // window must be moved and shrunk to fit.
    delegate->applicationWillTerminate();
    delegate.reset();
    start();
    window = delegate->window();
    window->show();
    wholly("restored");

    // A maximised window must also fit, status bar and preview included.
    window->showMaximized();
    wholly("maximised");
}

TEST_F(DesktopTest, WindowLayoutAndOpenBlogsComeBackAtTheNextStart)
{
    const BlogPtr first = seedBlog(QStringLiteral("first"));
    seedArticle(first, QStringLiteral("One"));
    const BlogPtr second = seedBlog(QStringLiteral("second"));
    seedArticle(second, QStringLiteral("Two"));
    start();
    QMainWindow* window = delegate->window();
    window->show();
    window->setGeometry(60, 70, 1100, 700);
    // Sizes are read back after setting because the splitter may adjust the requested ones; the
    // restored sizes are compared with what was actually applied.
    delegate->mainSplitView()->setSizes({260, 840});
    delegate->editSplitView()->setSizes({500, 334});
    delegate->outlineView()->expand(indexOf(blogNamed(QStringLiteral("second"))));
    const QList<int> mainSizes = delegate->mainSplitView()->sizes();
    const QList<int> editSizes = delegate->editSplitView()->sizes();
    // Saves the layout and expanded blogs as on quit; a new delegate then starts from the same
    // store and settings.
    delegate->applicationWillTerminate();
    delegate.reset();

    start();
    window = delegate->window();
    window->show();
    // Lets the restored geometry and splitter sizes settle before they are compared.
    processEvents(50);
    EXPECT_EQ(window->geometry(), QRect(60, 70, 1100, 700));
    EXPECT_EQ(delegate->mainSplitView()->sizes(), mainSizes);
    EXPECT_EQ(delegate->editSplitView()->sizes(), editSizes);
    // Only the blog expanded before quitting comes back expanded.
    EXPECT_FALSE(delegate->outlineView()->isExpanded(indexOf(blogNamed(QStringLiteral("first")))));
    EXPECT_TRUE(delegate->outlineView()->isExpanded(indexOf(blogNamed(QStringLiteral("second")))));
}

TEST_F(DesktopTest, FilePanelsStartWhereTheFilesAreAndSuggestAName)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"));
    start();
    QList<FilePanels::Request> requests;
    // Each request is recorded and answered with nothing, as if cancelled, so no file is touched.
    FilePanels::setChooser([&requests](const FilePanels::Request& request) {
        requests.append(request);
        return std::nullopt;
    });
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));

    delegate->insertImageAction();
    ASSERT_EQ(requests.size(), 1);
    // The image panel starts in Pictures under home if that folder exists, otherwise in home
    // itself.
    EXPECT_EQ(requests[0].initialFolder, QDir::homePath()) << "no Pictures folder yet: home";
    // The first name filter lists the image extensions in both lower and upper case.
    EXPECT_EQ(requests[0].nameFilters.value(0),
              QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.PNG *.JPG *.JPEG *.GIF)"));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Pictures")));
    delegate->insertImageAction();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].initialFolder, home() + QStringLiteral("/Pictures"));

    // Export suggests the blog's nickname with .json appended.
    delegate->exportBlogAction();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].suggestedName, QStringLiteral("travel.json"));
    FilePanels::setChooser({});
}

// Ctrl+Shift+E, Return, …: every panel opens in front of the main window and, once it
// closes (chosen or cancelled), the keyboard is back where it was, its window active.
TEST_F(DesktopTest, FilePanelsOpenOverTheWindowAndGiveTheKeyboardBack)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"), QStringLiteral("Leeks"));
    // Desktop must exist, because Return below accepts the export into it.
    QDir().mkpath(home() + QStringLiteral("/Desktop"));
    start();
    // Real dialogs, not the recorder.
    FilePanels::setChooser({});
    QMainWindow* window = delegate->window();
    window->show();
    window->activateWindow();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    QPlainTextEdit* editor = delegate->markdownTextView();
    // The visible top-level file dialog, or nullptr while none is open.
    const auto openPanel = []() -> QFileDialog* {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible()) {
                return panel;
            }
        }
        return nullptr;
    };
    // True once the main window is active and the editor has focus, waiting up to 5 s.
    const auto keyboardInTheArticle = [&] {
        return waitUntil([&] {
            return QApplication::activeWindow() == window && QApplication::focusWidget() == editor;
        }, 5000);
    };

    // Each command opens its panel through a pointer to an AppDelegate member, called below with
    // ->*.
    const std::pair<const char*, void (AppDelegate::*)()> commands[] = {
        {"Insert Image", &AppDelegate::insertImageAction},
        {"Export Blog", &AppDelegate::exportBlogAction},
        {"Import Blog", &AppDelegate::importBlogAction},
    };
    for (const auto& [name, command] : commands) {
        editor->setFocus();
        ASSERT_TRUE(keyboardInTheArticle()) << name;
        (delegate.get()->*command)();
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (panel = openPanel()) != nullptr; }, 5000)) << name;
        // Parented to the main window and window-modal, so the panel sits over that window and
        // takes the keys.
        EXPECT_EQ(panel->parentWidget(), window) << name;
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal) << name << ": typing goes to the panel";
        // Escape cancels the panel, and the keyboard must then come back to the editor.
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_TRUE(keyboardInTheArticle()) << name;
    }

    // The export chosen with Return: its notice shows in the window, the article keeps the
    // keyboard.
    editor->setFocus();
    delegate->exportBlogAction();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = openPanel()) != nullptr; }, 5000));
    // Return is sent only once focus is inside the panel, so it accepts the suggested name in
    // Desktop.
    ASSERT_TRUE(waitUntil([&] { return panel->isAncestorOf(QApplication::focusWidget()); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const QString exported = QStringLiteral("File exported to: ") + home() +
                             QStringLiteral("/Desktop/travel.json");
    ASSERT_TRUE(waitUntil([&] { return alertMessages().contains(exported); }))
        << alertMessages().join('\n').toStdString();
    // The same message shows in the notice bar, followed by any detail.
    EXPECT_TRUE(window->findChild<NoticeBar*>()->text().startsWith(exported));
    EXPECT_TRUE(keyboardInTheArticle());
}

TEST_F(DesktopTest, HelpWindowsOpenWhollyOnTheScreen)
{
    start();
    delegate->window()->show();
    for (const char* name : {"scrivletHelpAction", "markdownHelpAction"}) {
        delegate->action(QString::fromLatin1(name))->trigger();
        QWidget* help = delegate->lastDocWindow();
        ASSERT_NE(help, nullptr) << name;
        // Each help window's frame must fit in the available area of the screen it opened on.
        const QRect available = help->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(help->frameGeometry()))
            << name << ": " << help->frameGeometry().width() << "x"
            << help->frameGeometry().height() << " on " << available.width() << "x"
            << available.height();
        help->close();
    }
}

TEST_F(DesktopTest, EveryPartOfTheWindowIsReachableAndNamedForTheKeyboard)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"));
    start();
    QMainWindow* window = delegate->window();
    window->show();
    window->activateWindow();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));

    // Ctrl+L goes to the outline; Tab then walks the article's fields into the editor.
    delegate->action(QStringLiteral("focusOutlineAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == delegate->outlineView(); }));
    const QList<QWidget*> expected{delegate->articleTitle(), delegate->articleAuthor(),
                                   delegate->dateText(), delegate->markdownTextView()};
    for (QWidget* next : expected) {
        // Tab is sent straight to the focused widget; each press must land on the next field, in
        // this order.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }

    // Every control that takes the keyboard has a name a screen reader can say.
    QStringList unnamed;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        // The web view's drawing surface takes its keys for it; the view carries the name.
        const QWidget* parent = widget->parentWidget();
        // A child that is its parent's focus proxy is skipped when the parent already has a name.
        if (parent && parent->focusProxy() == widget && !parent->accessibleName().isEmpty()) {
            continue;
        }
        // Any visible widget that can take focus must carry an accessible name; offenders are
        // listed by class and object name.
        if (widget->focusPolicy() != Qt::NoFocus && widget->isVisible() &&
            widget->accessibleName().isEmpty()) {
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()) +
                           QLatin1Char(' ') + widget->objectName());
        }
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();

    // Help › Keyboard Shortcuts lists the menus' commands with their keys.
    delegate->action(QStringLiteral("keyboardShortcutsAction"))->trigger();
    auto* shortcuts = window->findChild<KeyboardShortcuts*>();
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_TRUE(shortcuts->isVisible());
    QStringList rows;
    // Column 0 holds "Menu › Command" and column 1 the keys; each row becomes "Menu › Command =
    // Keys".
    for (int row = 0; row < shortcuts->table()->rowCount(); ++row) {
        rows.append(shortcuts->table()->item(row, 0)->text() + QStringLiteral(" = ") +
                    shortcuts->table()->item(row, 1)->text());
    }
    EXPECT_TRUE(rows.contains(QStringLiteral("Article \u203A New Article = Ctrl+N")))
        << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Blog \u203A New Blog = Ctrl+Shift+N")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Edit \u203A Go to Outline = Ctrl+L")));
    shortcuts->close();
}

// Also run at QT_SCALE_FACTOR=2 (see tests/CMakeLists.txt).
TEST_F(DesktopTest, NoLabelIsClippedAtThisScale)
{
    start();
    QMainWindow* window = delegate->window();
    window->show();
    // Labels whose text changes after a pause get their new size from a posted layout.
    waitUntil([&] { return clippedLabels(window).isEmpty(); }, 3000);
    EXPECT_TRUE(clippedLabels(window).isEmpty()) << clippedLabels(window).join('\n').toStdString();

    const BlogPtr blog = std::make_shared<Blog>();
    // The settings sheet for a new, empty blog is checked as well.
    delegate->openBlogSettings(blog, std::nullopt, [] {});
    QWidget* sheet = delegate->blogSettingsPanel();
    ASSERT_NE(sheet, nullptr);
    waitUntil([&] { return clippedLabels(sheet).isEmpty(); }, 3000);
    EXPECT_TRUE(clippedLabels(sheet).isEmpty()) << clippedLabels(sheet).join('\n').toStdString();
    sheet->close();

    const BlogPtr seeded = seedBlog(QStringLiteral("travel"));
    seedArticle(seeded, QStringLiteral("Soup"));
    // A fresh start with the blog seeded puts the outline and article fields on screen, so they
    // are checked too.
    delegate.reset();
    start();
    window = delegate->window();
    window->show();
    click(indexOf(blogNamed(QStringLiteral("travel"))->articles.first()));
    waitUntil([&] { return clippedLabels(window).isEmpty(); }, 3000);
    EXPECT_TRUE(clippedLabels(window).isEmpty()) << clippedLabels(window).join('\n').toStdString();
}
