// The outline of a large library: 20 blogs × 500 articles, every blog expanded. Times the
// window's outline reload and selecting an article in it (the preview's page is written, but
// the web view is removed so that no page load is timed), against rebuilding a plain
// QStandardItemModel of the same shape in a tree view of the same size, in the same run. Each
// figure includes laying out and painting the visible rows. Runs alternate between the two.
#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "ui/Alert.h"
#include "ui/AppDelegate.h"
#include "ui/OutlineModel.h"

#include "Median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int blogCount = 20;
constexpr int articlesPerBlog = 500;
constexpr int rounds = 31;

void fillModel(Model& model)
{
    model.blogs.emplace();
    for (int b = 0; b < blogCount; ++b) {
        auto blog = std::make_shared<Blog>();
        blog->nickname = QStringLiteral("blog-%1").arg(b);
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName,
                                           QStringLiteral("body { margin: 1em; }"));
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName,
                                            QStringLiteral("<html></html>"));
        for (int a = 0; a < articlesPerBlog; ++a) {
            blog->articles.append(std::make_shared<Article>(
                blog, QStringLiteral("Article %1 of %2").arg(a).arg(blog->nickname),
                QStringLiteral("Ann"), blog->uuid, QStringLiteral("Short *text* %1.").arg(a)));
        }
        model.blogs->append(blog);
    }
}

void paint(QTreeView* view)
{
    view->viewport()->repaint();
}

// The peer: what a plain item model costs to rebuild with the same rows shown.
double reloadPlain(QTreeView& view, QStandardItemModel& plain, const Model& model)
{
    QElapsedTimer timer;
    timer.start();
    plain.clear();
    auto* blogs = new QStandardItem(QStringLiteral("Blogs"));
    for (const BlogPtr& blog : *model.blogs) {
        auto* item = new QStandardItem(blog->nickname);
        QList<QStandardItem*> rows;
        rows.reserve(blog->articles.size());
        for (const ArticlePtr& article : blog->articles) {
            rows.append(new QStandardItem(article->title));
        }
        item->appendRows(rows);
        blogs->appendRow(item);
    }
    plain.appendRow(blogs);
    plain.appendRow(new QStandardItem(QStringLiteral("Help")));
    view.expandAll();
    paint(&view);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("SCRIVLET_DEBUG_LOG", (home.path() + QStringLiteral("/debug.txt")).toUtf8());
    QApplication app(argc, argv);
    Alert::setAnswerer([](const Alert::Shown&) { return true; });

    AppDelegate delegate;
    delegate.setup();
    delegate.finishLaunching();
    delete delegate.webView();
    fillModel(delegate.model());
    QMainWindow* window = delegate.window();
    window->resize(1440, 880);
    window->show();
    QTreeView* outline = delegate.outlineView();
    delegate.reloadOutline();
    for (int b = 0; b < blogCount; ++b) {
        outline->expand(delegate.outlineModel()->blogIndex(b));
    }
    paint(outline);

    QTreeView plainView;
    QStandardItemModel plain;
    plainView.setModel(&plain);
    plainView.setHeaderHidden(true);
    plainView.setUniformRowHeights(true);
    plainView.resize(outline->size());
    plainView.show();

    std::vector<double> reloadTimes;
    std::vector<double> reshapeTimes;
    std::vector<double> selectTimes;
    std::vector<double> plainTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        delegate.reloadOutline();
        paint(outline);
        reloadTimes.push_back(timer.nsecsElapsed() / 1e6);

        plainTimes.push_back(reloadPlain(plainView, plain, delegate.model()));

        // A reload after an article came or went rebuilds the rows and restores the view.
        const BlogPtr changed = delegate.model().blogs->at(round % blogCount);
        if (round % 2 == 0) {
            changed->articles.prepend(std::make_shared<Article>(
                changed, QStringLiteral("New"), QStringLiteral("Ann"), changed->uuid, QString()));
        } else {
            changed->articles.removeFirst();
        }
        timer.restart();
        delegate.reloadOutline(changed);
        paint(outline);
        reshapeTimes.push_back(timer.nsecsElapsed() / 1e6);

        // Alternate between articles of different blogs so that every selection changes.
        const int blog = (round * 7) % blogCount;
        const int article = (round * 131) % articlesPerBlog;
        const QModelIndex index = delegate.outlineModel()->articleIndex(blog, article);
        timer.restart();
        outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        paint(outline);
        selectTimes.push_back(timer.nsecsElapsed() / 1e6);
        if (delegate.model().currentArticle !=
            delegate.model().blogs->at(blog)->articles.at(article)) {
            std::fprintf(stderr, "outline: the selection did not reach the article\n");
            return 1;
        }
        QCoreApplication::processEvents();
    }

    const double reload = median(reloadTimes);
    const double reshape = median(reshapeTimes);
    const double select = median(selectTimes);
    const double peer = median(plainTimes);
    std::printf("outline: %d blogs x %d articles, all expanded, median of %d alternating rounds\n",
                blogCount, articlesPerBlog, rounds);
    std::printf("outline: reloadOutline %.2f ms (after an article came or went %.2f ms), "
                "select article %.2f ms, QStandardItemModel reload %.2f ms\n",
                reload, reshape, select, peer);
    std::printf("outline: ratio reload %.2f, reload after a change %.2f, select %.2f "
                "(target <= 1.00; each under 16 ms)\n",
                reload / peer, reshape / peer, select / peer);
    return 0;
}
