// Writing in a long article: 500 characters typed into the middle of a 5,000-line (~360 KB)
// article in the window's Markdown editor, with highlighting, spelling and the live preview
// on, against the same typing into a plain QPlainTextEdit holding the same text, in the same
// run, keystrokes alternating between the two. A keystroke counts until the editor has
// handled it, and again once what changed is painted (both editors in windows of the same
// size, with a web view beside, the same viewport, painted the same way). Typing comes in
// bursts of 25 characters; after each burst the pause lets the parse and the live preview
// run, one live-preview refresh (conversion on the thread pool, page patched in place) is
// timed on its own, and the pause ends a moment later, once both windows have painted.
//
// Then big texts: a 200,000-line article (about 2.7 MB) selected in the outline, and a 20 MB
// paste into a short article; each time the longest the event loop went without answering
// (a probe timer asks every few milliseconds) from the selection or the paste until the
// editor has analysed the text and the live preview shows it, again after switching to
// another article and back, and the peak memory the process took for it beyond what it held
// before (VmHWM after a reset, against VmRSS before), as a multiple of the text's size.
// Last, the same for the window made narrow with the 20 MB article in it.
// "editor big" runs only these, "editor big lines" only the 200,000-line article.
#include "model/Model.h"
#include "platform/MemoryPolicy.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "ui/Alert.h"
#include "ui/AppDelegate.h"
#include "ui/LivePreview.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/MarkdownHighlighter.h"
#include <QAction>
#include "ui/editor/SpellChecker.h"
#include "ui/editor/WritingTools.h"

#include "Median.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

constexpr int lineCount = 5000;
constexpr int typedCharacters = 500;
constexpr int burst = 25;

// About 75 bytes a line of ordinary Markdown: paragraphs with emphasis, links and code,
// headings, lists, a code block now and then, and a misspelling here and there.
QString longArticle()
{
    const QStringList lines = {
        QStringLiteral("## A heading for section number %1 of this rather long article about trains"),
        QStringLiteral("The morning train left at seven, and *nobody* on it was in a hurry, line %1 "
                       "of the day."),
        QStringLiteral("We walked past the [old market](https://example.com/market \"Market\") "
                       "down to the river bank and back."),
        QStringLiteral("Some `inline code` and **strong words**, then a misspeled one in line %1 "
                       "of the text."),
        QStringLiteral("- a list item with a little more text in it than before, item number %1 of "
                       "many"),
        QStringLiteral("- another item that says a bit more about the day and the weather we had "
                       "there"),
        QStringLiteral("```"),
        QStringLiteral("let value = compute(%1) * 2; // a # and a * inside code, which is not text "
                       "at all"),
        QStringLiteral("```"),
        QStringLiteral("> A quotation from someone who was there and wrote it down, line %1 of it "
                       "in a notebook."),
        QString(),
        QStringLiteral("The evening was quiet; the lamps came on one after another along the quay "
                       "and the water."),
        QString(),
    };
    QString text;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = lines.at(i % lines.size());
        text += (line.contains(QLatin1String("%1")) ? line.arg(i) : line);
        // Prose lines run on a little, as paragraphs do.
        if (!line.isEmpty() && !line.startsWith(QLatin1String("```")) &&
            !line.startsWith(QLatin1String("let"))) {
            text += QStringLiteral(" It went on like that.");
        }
        if (i + 1 < lineCount) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

struct Keystroke
{
    double handled; // the editor has taken the key: text, highlighting, spelling, flags
    double painted; // and what changed is painted, as the next frame would show it
};

Keystroke keystroke(QPlainTextEdit* editor, QChar c)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    Keystroke result;
    result.handled = timer.nsecsElapsed() / 1e6;
    QCoreApplication::sendPostedEvents(editor->window(), QEvent::UpdateRequest);
    result.painted = timer.nsecsElapsed() / 1e6;
    return result;
}

void putCursorInTheMiddle(QPlainTextEdit* editor)
{
    // The end of a line of prose near the middle ("The evening was quiet…"), found in the text:
    // the Markdown editor keeps a long text's lines a few dozen to a block.
    const QString text = editor->toPlainText();
    qsizetype at = 0;
    for (int line = 0; line < lineCount / 2; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at) + 1;
    }
    at = text.indexOf(QLatin1String("\nThe evening"), at - 1) + 1;
    QTextCursor cursor(editor->document());
    cursor.setPosition(int(text.indexOf(QLatin1Char('\n'), at)));
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, size_t(double(values.size()) * p));
    return values[index];
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Lets both windows paint what is pending, as they would in the rest of a pause.
void settle(QWidget* ours, QWidget* peer)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    QCoreApplication::sendPostedEvents(ours, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(peer, QEvent::UpdateRequest);
}


// A 200,000-line article of short lines (about 2.7 MB): a list, a heading now and then.
QString manyLinesArticle()
{
    QString text;
    text.reserve(2900000);
    for (int i = 0; i < 200000; ++i) {
        if (i % 1000 == 0) {
            text += QStringLiteral("## Part %1\n").arg(i / 1000);
        } else {
            text += QStringLiteral("- item %1\n").arg(i);
        }
    }
    return text;
}

// About 20 MB of ordinary Markdown, the long article many times over.
QString pastedText()
{
    const QString one = longArticle() + QLatin1Char('\n');
    QString text;
    while (text.size() < 20 * 1000 * 1000) {
        text += one;
    }
    return text;
}

struct Responsiveness
{
    double longestGapMs = 0;
    double stepMs = 0; // the selection or paste itself, text into the editor included
    double peakExtraMb = 0;
    bool done = false;
};

// Runs `step` from the event loop and keeps the loop turning until `finished` holds and a
// moment after; the longest time between two turns of a probe timer (the first counted from
// the step's start) is how long the window stopped answering.
Responsiveness measure(const std::function<void()>& step, const std::function<bool()>& finished)
{
    Responsiveness result;
    const qint64 rssBefore = statusKb("VmRSS:");
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.longestGapMs = std::max(result.longestGapMs, (now - last) / 1e6);
        last = now;
    });
    probe.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        started = true;
        step();
        result.stepMs = (clock.nsecsElapsed() - last) / 1e6;
    });
    result.done = waitFor([&] { return started && finished(); }, 120000);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    result.peakExtraMb = double(statusKb("VmHWM:") - rssBefore) / 1024.;
    return result;
}

void report(const char* what, double textMb, const Responsiveness& r)
{
    std::printf("editor: %s: longest event-loop gap %.0f ms (target <= 100; the step itself "
                "%.0f ms), peak memory +%.0f MB = %.1fx the text (target <= 10)%s\n",
                what, r.longestGapMs, r.stepMs, r.peakExtraMb, r.peakExtraMb / textMb,
                r.done ? "" : " [not finished in 120 s]");
    std::fflush(stdout);
}

// The big texts, in the window set up by main.
int bigTexts(AppDelegate& delegate, const std::shared_ptr<Blog>& blog, bool linesOnly = false)
{
    auto* editor = qobject_cast<MarkdownEditor*>(delegate.markdownTextView());
    int refreshes = 0;
    QObject::connect(delegate.livePreview(), &LivePreview::refreshed, [&] { ++refreshes; });
    const auto shown = [&] { return !editor->filling() && editor->isAnalysed() && refreshes > 0; };
    const auto select = [&](const ArticlePtr& article) {
        return [&delegate, &refreshes, article] {
            refreshes = 0;
            delegate.selectArticle(article);
        };
    };
    const auto add = [&](const QString& title, const QString& text) {
        auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, text);
        blog->articles.append(article);
        return ArticlePtr(article);
    };
    const ArticlePtr shortOne = add(QStringLiteral("Short"), QStringLiteral("A short article.\n"));
    const ArticlePtr another = add(QStringLiteral("Another"), QStringLiteral("Another one.\n"));
    const QString lines = manyLinesArticle();
    const ArticlePtr many = add(QStringLiteral("Many lines"), lines);
    const double linesMb = double(lines.toUtf8().size()) / (1024. * 1024.);

    measure(select(shortOne), shown);
    report("200,000-line article selected", linesMb, measure(select(many), shown));
    measure(select(another), shown);
    report("200,000-line article selected again", linesMb, measure(select(many), shown));
    if (linesOnly) {
        return 0;
    }

    measure(select(shortOne), shown);
    const QString pasted = pastedText();
    const double pastedMb = double(pasted.toUtf8().size()) / (1024. * 1024.);
    QApplication::clipboard()->setText(pasted);
    editor->moveCursor(QTextCursor::End);
    report("20 MB pasted", pastedMb, measure([&] {
        refreshes = 0;
        editor->paste();
    }, shown));
    measure(select(another), shown);
    report("20 MB article selected again", pastedMb, measure(select(shortOne), shown));
    // A narrower window lays the whole text out anew.
    QWidget* window = editor->window();
    report("20 MB article, window made narrow", pastedMb,
           measure([window] { window->resize(window->minimumWidth(), window->height()); },
                   [] { return true; }));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    MemoryPolicy::returnLargeBlocksAtOnce(); // as the application does at start
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("SCRIVLET_DEBUG_LOG", (home.path() + QStringLiteral("/debug.txt")).toUtf8());
    QApplication app(argc, argv);
    Alert::setAnswerer([](const Alert::Shown&) { return true; });

    AppDelegate delegate;
    delegate.setup();
    delegate.finishLaunching();
    QMainWindow* window = delegate.window();
    window->resize(1440, 880);
    window->show();

    const QString text = longArticle();
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("bench");
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName,
                                       QStringLiteral("body { margin: 1em; }"));
    blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName,
                                        QStringLiteral("<html></html>"));
    auto article = std::make_shared<Article>(blog, QStringLiteral("Long"), QStringLiteral("Ann"),
                                             blog->uuid, text);
    blog->articles.append(article);
    delegate.model().blogs.emplace();
    delegate.model().blogs->append(blog);
    // As after a load: the outline shows the blog, and the editor is no longer under the cover
    // an empty library shows (which disables what it covers).
    delegate.reloadOutline();
    delegate.selectArticle(article);

    if (argc > 1 && qstrcmp(argv[1], "big") == 0) {
        return bigTexts(delegate, blog, argc > 2 && qstrcmp(argv[2], "lines") == 0);
    }

    auto* editor = qobject_cast<MarkdownEditor*>(delegate.markdownTextView());
    LivePreview* live = delegate.livePreview();
    const bool spelling = delegate.writingTools()->spellChecker().hasDictionary();
    int refreshes = 0;
    QObject::connect(live, &LivePreview::refreshed, [&] { ++refreshes; });
    if (!waitFor([&] { return editor->isAnalysed() && refreshes > 0; }, 60000)) {
        std::fprintf(stderr, "editor: the article was not parsed and shown in time\n");
        return 1;
    }

    // The peer sits in a window like the main one: the same size, a web view beside it, so
    // that both pay the same for bringing a changed line to the screen.
    QMainWindow peerWindow;
    auto* split = new QSplitter(&peerWindow);
    auto* plainEditor = new QPlainTextEdit(split);
    auto* peerView = new QWebEngineView(split);
    peerView->setHtml(QStringLiteral("<p>peer</p>"));
    peerWindow.setCentralWidget(split);
    peerWindow.resize(window->size());
    // The same viewport as ours, so that both repaint the same area for a changed line.
    plainEditor->setFixedSize(editor->size());
    QPlainTextEdit& plain = *plainEditor;
    plain.setFont(editor->font());
    plain.setPlainText(text);
    peerWindow.show();
    waitFor([&] { return plain.isVisible(); }, 1000);

    putCursorInTheMiddle(editor);
    putCursorInTheMiddle(&plain);
    const QString typed = QStringLiteral("Typing a sentence with words, *emphasis* and `code`. ");

    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> oursPainted;
    std::vector<double> peerPainted;
    std::vector<double> refreshTimes;
    for (int i = 0; i < typedCharacters; ++i) {
        const QChar c = typed.at(i % typed.size());
        const Keystroke a = keystroke(editor, c);
        const Keystroke b = keystroke(&plain, c);
        ours.push_back(a.handled);
        oursPainted.push_back(a.painted);
        peer.push_back(b.handled);
        peerPainted.push_back(b.painted);
        if ((i + 1) % burst == 0) {
            // The pause: parse and live preview catch up, then one refresh is timed alone.
            refreshes = 0;
            if (!waitFor([&] { return editor->isAnalysed() && refreshes > 0; }, 10000)) {
                std::fprintf(stderr, "editor: no refresh after a pause (analysed %d, refreshes %d, keystroke %d)\n",
                             int(editor->isAnalysed()), refreshes, i + 1);
                return 1;
            }
            refreshes = 0;
            QElapsedTimer timer;
            timer.start();
            live->refreshNow();
            if (!waitFor([&] { return refreshes > 0; }, 10000)) {
                std::fprintf(stderr, "editor: the timed refresh did not end\n");
                return 1;
            }
            refreshTimes.push_back(timer.nsecsElapsed() / 1e6);
            // The pause goes on for a moment, as a writer's does: the preview's new frame is
            // painted now, not inside the next keystroke of either editor.
            settle(window, &peerWindow);
        }
    }
    if (editor->toPlainText() != plain.toPlainText()) {
        std::fprintf(stderr, "editor: the two editors disagree about the typed text\n");
        return 1;
    }

    const double oursMedian = median(ours);
    const double peerMedian = median(peer);
    std::printf("editor: %d lines (%lld KB), %d characters typed in the middle, spelling %s\n",
                lineCount, static_cast<long long>(text.toUtf8().size() / 1024), typedCharacters,
                spelling ? "on" : "off (no dictionary)");
    std::printf("editor: keystroke handled: median %.3f ms, p99 %.3f ms; plain QPlainTextEdit "
                "median %.3f ms, p99 %.3f ms\n",
                oursMedian, percentile(ours, 0.99), peerMedian, percentile(peer, 0.99));
    std::printf("editor: keystroke handled and painted: median %.3f ms, p99 %.3f ms; plain "
                "QPlainTextEdit median %.3f ms, p99 %.3f ms\n",
                median(oursPainted), percentile(oursPainted, 0.99), median(peerPainted),
                percentile(peerPainted, 0.99));
    std::printf("editor: live preview refresh after a pause median %.1f ms, p99 %.1f ms "
                "(%zu refreshes)\n",
                median(refreshTimes), percentile(refreshTimes, 0.99), refreshTimes.size());
    std::printf("editor: ratio keystroke handled %.2f, painted %.2f (target <= 1.50); p99 "
                "handled %.2f ms, painted %.2f ms (target <= 16); refresh p99 %.1f ms "
                "(target <= 150)\n",
                oursMedian / peerMedian, median(oursPainted) / median(peerPainted),
                percentile(ours, 0.99), percentile(oursPainted, 0.99),
                percentile(refreshTimes, 0.99));
    std::fflush(stdout);
    return bigTexts(delegate, blog);
}
