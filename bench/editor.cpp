// Writing in a long article: 500 characters typed into the middle of a 5,000-line (~375 KB)
// article in the window's Markdown editor, with highlighting, spelling and the live preview
// on, against the same typing into a plain QPlainTextEdit holding the same text, in the same
// run, keystrokes alternating between the two. A keystroke counts until the editor has
// handled it and painted what changed on screen. Typing comes in bursts of 25 characters; after each burst the
// pause lets the parse and the live preview run, and one live-preview refresh (conversion on
// the thread pool, page patched in place) is timed on its own.
#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "ui/Alert.h"
#include "ui/AppDelegate.h"
#include "ui/LivePreview.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/SpellChecker.h"
#include "ui/editor/WritingTools.h"

#include "Median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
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
        QStringLiteral("## A heading for section number %1 of this rather long article on trains"),
        QStringLiteral("The morning train left at seven, and *nobody* on it was in a hurry %1."),
        QStringLiteral("We walked past the [old market](https://example.com/market \"Market\") "
                       "to the river bank."),
        QStringLiteral("Some `inline code` and **strong words**, then a misspeled one in line %1."),
        QStringLiteral("- a list item with a little more text in it than before, item number %1"),
        QStringLiteral("- another item that says a bit more about the day and the weather there"),
        QStringLiteral("```"),
        QStringLiteral("let value = compute(%1) * 2; // a # and a * inside code, which is not text"),
        QStringLiteral("```"),
        QStringLiteral("> A quotation from someone who was there and wrote it down, line %1 of it."),
        QString(),
        QStringLiteral("The evening was quiet; the lamps came on one after another along the quay."),
        QString(),
    };
    QString text;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = lines.at(i % lines.size());
        text += (line.contains(QLatin1String("%1")) ? line.arg(i) : line);
        if (i + 1 < lineCount) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

double keystroke(QPlainTextEdit* editor, QChar c)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    // Paint what the keystroke changed on screen, as the next frame would.
    QCoreApplication::sendPostedEvents(editor->window(), QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(editor->window()->windowHandle(), QEvent::UpdateRequest);
    return timer.nsecsElapsed() / 1e6;
}

void putCursorInTheMiddle(QPlainTextEdit* editor)
{
    QTextCursor cursor(editor->document()->findBlockByNumber(lineCount / 2 + 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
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

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("SCRIVLET_DEBUG_LOG", (home.path() + QStringLiteral("/debug.txt")).toUtf8());
    QApplication app(argc, argv);
    Alert::setAnswerer([](const Alert::Shown&) { return true; });

    AppDelegate delegate;
    delegate.setup();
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
    delegate.selectArticle(article);

    auto* editor = qobject_cast<MarkdownEditor*>(delegate.markdownTextView());
    LivePreview* live = delegate.livePreview();
    const bool spelling = delegate.writingTools()->spellChecker().hasDictionary();
    int refreshes = 0;
    QObject::connect(live, &LivePreview::refreshed, [&] { ++refreshes; });
    if (!waitFor([&] { return editor->isAnalysed() && refreshes > 0; }, 60000)) {
        std::fprintf(stderr, "editor: the article was not parsed and shown in time\n");
        return 1;
    }

    QPlainTextEdit plain;
    plain.setFont(editor->font());
    plain.resize(editor->size());
    plain.setPlainText(text);
    plain.show();

    putCursorInTheMiddle(editor);
    putCursorInTheMiddle(&plain);
    const QString typed = QStringLiteral("Typing a sentence with words, *emphasis* and `code`. ");

    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> refreshTimes;
    for (int i = 0; i < typedCharacters; ++i) {
        const QChar c = typed.at(i % typed.size());
        ours.push_back(keystroke(editor, c));
        peer.push_back(keystroke(&plain, c));
        if ((i + 1) % burst == 0) {
            // The pause: parse and live preview catch up, then one refresh is timed alone.
            refreshes = 0;
            if (!waitFor([&] { return editor->isAnalysed() && refreshes > 0; }, 10000)) {
                std::fprintf(stderr, "editor: no refresh after a pause\n");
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
    std::printf("editor: keystroke median %.3f ms, p99 %.3f ms; plain QPlainTextEdit median "
                "%.3f ms, p99 %.3f ms\n",
                oursMedian, percentile(ours, 0.99), peerMedian, percentile(peer, 0.99));
    std::printf("editor: live preview refresh after a pause median %.1f ms, p99 %.1f ms "
                "(%zu refreshes)\n",
                median(refreshTimes), percentile(refreshTimes, 0.99), refreshTimes.size());
    std::printf("editor: ratio keystroke median %.2f (target <= 1.50); p99 %.2f ms "
                "(target <= 16); refresh p99 %.1f ms (target <= 150)\n",
                oursMedian / peerMedian, percentile(ours, 0.99),
                percentile(refreshTimes, 0.99));
    return 0;
}
