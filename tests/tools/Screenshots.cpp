// Pictures of the windows for a person to look at, not a test: `cmake --build <build> --target
// screenshots` writes them into <build>/screenshots (or the folder SCRIVLET_SCREENSHOTS names).
// Best under Xvfb with QT_QPA_PLATFORM=xcb, where the web view paints too; with
// QT_SCALE_FACTOR=2 for the large view.

#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Doc.h"
#include "ui/Alert.h"
#include "ui/AppDelegate.h"
#include "ui/HistoryWindow.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/NoticeBar.h"
#include "ui/SearchWindow.h"
#include "ui/ServerSettingsPanel.h"
#include "model/LibrarySearch.h"
#include <QLineEdit>
#include "ui/OpenDoc.h"
#include "ui/ProgressPanel.h"
#include "ui/TrashWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QTabWidget>
#include <QPixmap>
#include <QScreen>
#include <QWebEngineView>

namespace {

void save(QWidget* widget, const QString& path)
{
    processEvents(300);
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        picture = QGuiApplication::primaryScreen()->grabWindow(widget->winId());
    } else {
        picture = widget->grab();
    }
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

// Where the pictures go: the folder SCRIVLET_SCREENSHOTS names, else ./screenshots.
QString pictureFolder()
{
    const QString folder = qEnvironmentVariable("SCRIVLET_SCREENSHOTS", QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

TEST_F(UiTest, Screenshots)
{
    const QString folder = pictureFolder();
    const BlogPtr travel = seedBlog(
        QStringLiteral("travel"),
        QStringLiteral("body { font-family: serif; margin: 2em; color: #222; }\n"
                       ".articletitle { font-size: 1.8em; font-weight: bold; color: #1f4e9c; }\n"
                       ".articleauthor, .articledate { color: #777; }"));
    seedArticle(
        travel, QStringLiteral("A week in Lisbon"),
        QStringLiteral("# Trams and tiles\n\nWe rode **tram 28** up to the castle and back, "
                       "a jurney of [twenty minutes](https://www.carris.pt \"Carris\").\n\n"
                       "- Pastéis de nata\n- Fado at night\n- The *Alfama* stairs\n\n"
                       "> Saudade is a word you learn by walking.\n\n"
                       "| Day | Place |\n|-----|-------|\n| Mon | Belém |\n\n"
                       "```\ntram = 28  # not a heading, *not* emphasis\n```\n\n"
                       "Take `line 28` early. <b>Worth it.</b>\n"),
        true, 750000000.0);
    seedArticle(travel, QStringLiteral("Packing list"), QStringLiteral("Socks."), false,
                740000000.0);
    seedArticle(travel, QStringLiteral("Notes from Porto"), QStringLiteral("Rain."), false,
                730000000.0);
    seedBlog(QStringLiteral("kitchen"));
    start();
    QMainWindow* window = delegate->window();
    window->show();
    const BlogPtr blog = blogNamed(QStringLiteral("travel"));
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Highlight, QColor(38, 79, 120));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Nothing chosen yet: the preview is empty.
    QApplication::setPalette(dark);
    save(window, folder + QStringLiteral("/empty-preview-dark.png"));
    QApplication::setPalette(light);
    click(indexOf(blog));
    click(indexOf(articleTitled(blog, QStringLiteral("A week in Lisbon"))));
    bool loaded = false;
    QObject listening; // ends the connection before `loaded` goes out of scope
    QObject::connect(delegate->webView(), &QWebEngineView::loadFinished, &listening, [&] { loaded = true; });
    waitUntil([&] { return loaded; }, 10000);
    processEvents(1500);
    save(window, folder + QStringLiteral("/main-window.png"));
    // The same window in a dark palette: the editors' colours follow it.
    QApplication::setPalette(dark);
    save(window, folder + QStringLiteral("/main-window-dark.png"));
    delegate->articleTabView()->setCurrentIndex(1);
    save(window, folder + QStringLiteral("/style-sheet-dark.png"));
    QApplication::setPalette(light);
    delegate->articleTabView()->setCurrentIndex(2);
    delegate->window()->findChild<QAction*>(QStringLiteral("findAction"))->trigger();
    save(window, folder + QStringLiteral("/page-template-find.png"));
    delegate->articleTabView()->setCurrentIndex(0);

    QWidget* help =
        openDoc(Doc(QStringLiteral("Scrivlet Help"), QStringLiteral("ScrivletHelp.txt")));
    save(help, folder + QStringLiteral("/help-window.png"));
    help->close();

    auto progress = delegate->createProgress(QStringLiteral("Publishing: A week in Lisbon"), 3);
    progress->show();
    progress->increment(1);
    save(std::static_pointer_cast<ProgressPanel>(progress)->window(),
         folder + QStringLiteral("/progress-panel.png"));
    std::static_pointer_cast<ProgressPanel>(progress)->window()->hide();

    QMessageBox* box = Alert::makeBox(Alert::Kind::Question, QStringLiteral("Publish all articles in this blog? travel"),
                                      QStringLiteral("Are you sure?"));
    box->show();
    save(box, folder + QStringLiteral("/alert.png"));
    delete box;

    // Two saved edits, then the article's history with the older version selected.
    const ArticlePtr lisbon = articleTitled(blog, QStringLiteral("A week in Lisbon"));
    click(indexOf(lisbon));
    const QString text = delegate->markdownTextView()->toPlainText();
    delegate->markdownTextView()->setPlainText(text + QStringLiteral("\nWe left on Sunday."));
    delegate->saveCurrentEdits();
    delegate->markdownTextView()->setPlainText(
        QString(text).replace(QStringLiteral("twenty minutes"), QStringLiteral("half an hour")) +
        QStringLiteral("\nWe left on Sunday, sadly."));
    delegate->saveCurrentEdits();
    delegate->action(QStringLiteral("historyAction"))->trigger();
    auto* history = qobject_cast<HistoryWindow*>(delegate->historyWindow());
    ASSERT_TRUE(history);
    history->versionList()->setCurrentRow(1);
    save(history, folder + QStringLiteral("/history-window.png"));
    QApplication::setPalette(dark);
    save(history, folder + QStringLiteral("/history-window-dark.png"));
    save(window, folder + QStringLiteral("/outline-dark.png"));
    QApplication::setPalette(light);
    history->close();

    // A deleted article waiting in the trash.
    click(indexOf(articleTitled(blog, QStringLiteral("Notes from Porto"))));
    delegate->action(QStringLiteral("deleteArticleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return blog->articles.size() == 2; }));
    processEvents(200);
    delegate->action(QStringLiteral("trashAction"))->trigger();
    auto* trash = qobject_cast<TrashWindow*>(delegate->trashWindow());
    ASSERT_TRUE(trash);
    ASSERT_TRUE(waitUntil([&] { return !trash->reading(); }));
    trash->itemList()->setCurrentItem(trash->itemList()->topLevelItem(0));
    save(trash, folder + QStringLiteral("/trash-window.png"));
    trash->close();

    ASSERT_TRUE(QIcon(QStringLiteral(":/scrivlet/icons/scrivlet.svg"))
                    .pixmap(128, 128)
                    .save(folder + QStringLiteral("/icon.png")));
}

// The first run, a notice in the window, the shortcut list and the new-blog sheet; named with
// the scale they were taken at.
TEST_F(UiTest, FirstRunScreenshots)
{
    const QString folder = pictureFolder();
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const auto saveAs = [&](QWidget* widget, const QString& name) {
        save(widget, folder + QLatin1Char('/') + name + QStringLiteral("-x") + scale + QStringLiteral(".png"));
    };
    start();
    Alert::setAnswerer({});
    QMainWindow* window = delegate->window();
    window->resize(1200, 760);
    window->show();
    saveAs(window, QStringLiteral("first-run"));

    delegate->showNotice(QStringLiteral("Article published"), QStringLiteral("A week in Lisbon"));
    saveAs(window, QStringLiteral("notice"));
    window->findChild<NoticeBar*>()->dismiss();

    delegate->action(QStringLiteral("keyboardShortcutsAction"))->trigger();
    auto* shortcuts = window->findChild<KeyboardShortcuts*>();
    ASSERT_NE(shortcuts, nullptr);
    saveAs(shortcuts, QStringLiteral("keyboard-shortcuts"));
    shortcuts->close();

    const BlogPtr blog = std::make_shared<Blog>();
    delegate->openBlogSettings(blog, std::nullopt, [] {});
    saveAs(delegate->blogSettingsPanel(), QStringLiteral("new-blog-sheet"));
    delegate->blogSettingsPanel()->close();
}

// Edit › Find in All Articles with a few results, the matched words marked.
TEST_F(UiTest, SearchWindowScreenshot)
{
    const QString folder = pictureFolder();
    const BlogPtr travel = seedBlog(QStringLiteral("travel"));
    seedArticle(travel, QStringLiteral("A week in Lisbon"), QStringLiteral("Trams, tiles and the Café Nicola at dawn."));
    seedArticle(travel, QStringLiteral("Porto"), QStringLiteral("Bridges, and a café by the river."), false, 700100000.0);
    const BlogPtr cooking = seedBlog(QStringLiteral("cooking"));
    seedArticle(cooking, QStringLiteral("Café au lait"), QStringLiteral("Milk and coffee, half and half."), false, 700200000.0);
    start();
    delegate->window()->show();
    ASSERT_TRUE(delegate->model().search->waitUntilWritten());
    delegate->action(QStringLiteral("findInAllArticlesAction"))->trigger();
    auto* window = delegate->window()->findChild<SearchWindow*>();
    ASSERT_NE(window, nullptr);
    window->field()->setText(QStringLiteral("cafe"));
    ASSERT_TRUE(waitUntil([&] { return window->shownWords() == QStringLiteral("cafe"); }));
    save(window, folder + QStringLiteral("/search-window.png"));
}
