// The writing experience through the real window: highlighting from the converter's parse,
// spelling, live preview, find and replace, images by paste and drop, counts.

#include "UiFixture.h"

#include "model/ImageInsertion.h"
#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "ui/Alert.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/LivePreview.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/FindBar.h"
#include "ui/editor/LineRuns.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/MarkdownHighlighter.h"
#include "ui/editor/SpellChecker.h"
#include "ui/editor/TextFinder.h"
#include "ui/editor/WritingTools.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <random>
#include <utility>

namespace {

MarkdownEditor* markdownEditor(AppDelegate& delegate)
{
    return qobject_cast<MarkdownEditor*>(delegate.markdownTextView());
}

// The character format the editor paints at `position` of `block`.
QTextCharFormat formatAt(const QTextBlock& block, int position)
{
    QTextCharFormat result;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.start <= position && position < range.start + range.length) {
            result = range.format;
        }
    }
    return result;
}

// Where line `line` (counted from 0) of `text` begins.
int lineStart(const QString& text, int line)
{
    qsizetype at = 0;
    for (int i = 0; i < line; ++i) {
        at = text.indexOf(QLatin1Char('\n'), at) + 1;
    }
    return int(at);
}

bool underlinedAsMisspelled(const QTextBlock& block, int position)
{
    return formatAt(block, position).underlineStyle() == QTextCharFormat::SpellCheckUnderline;
}

} // namespace

class EditorTest : public UiTest
{
protected:
    // One blog with one article of `markdown`, selected, the window shown.
    ArticlePtr open(const QString& markdown)
    {
        const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
        seedArticle(seeded, QStringLiteral("My post"), markdown);
        start();
        delegate->window()->resize(1400, 900);
        delegate->window()->show();
        const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
        click(indexOf(article));
        editor = markdownEditor(*delegate);
        EXPECT_TRUE(waitUntil([this] { return editor->isAnalysed(); }));
        return article;
    }

    // Two articles, "My post" of `markdown` and "Other" of `other`, in one blog, the window
    // shown, neither selected yet.
    std::pair<ArticlePtr, ArticlePtr> openBeside(const QString& markdown, const QString& other)
    {
        const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
        seedArticle(seeded, QStringLiteral("My post"), markdown);
        seedArticle(seeded, QStringLiteral("Other"), other);
        start();
        delegate->window()->resize(1400, 900);
        delegate->window()->show();
        editor = markdownEditor(*delegate);
        const BlogPtr blog = blogNamed(QStringLiteral("blog"));
        return {articleTitled(blog, QStringLiteral("My post")), articleTitled(blog, QStringLiteral("Other"))};
    }

    MarkdownEditor* editor = nullptr;
};

TEST_F(EditorTest, HighlightingFollowsTheParseAndThePalette)
{
    open(QStringLiteral("# Heading\n\nSome *em* text\n\n```\n# not *em*\n```\n"));
    QTextDocument* doc = editor->document();
    // Heading bold; emphasis italic; the fence's content monospaced and never a heading.
    EXPECT_EQ(formatAt(doc->findBlockByNumber(0), 2).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(doc->findBlockByNumber(2), 6).fontItalic());
    EXPECT_FALSE(formatAt(doc->findBlockByNumber(2), 1).fontItalic());
    const QTextCharFormat fenced = formatAt(doc->findBlockByNumber(5), 0);
    EXPECT_TRUE(fenced.fontFixedPitch());
    EXPECT_NE(fenced.fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatAt(doc->findBlockByNumber(5), 7).fontItalic());

    // Typing a heading marker turns the line into a heading once the parse has run.
    QTextCursor cursor(doc->findBlockByNumber(2));
    cursor.insertText(QStringLiteral("## "));
    ASSERT_TRUE(waitUntil([this] { return editor->isAnalysed(); }));
    EXPECT_EQ(formatAt(doc->findBlockByNumber(2), 4).fontWeight(), QFont::Bold);

    // Colours come from the palette: a dark palette gives light text colours.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    editor->setPalette(dark);
    processEvents(50);
    EXPECT_GT(formatAt(doc->findBlockByNumber(0), 2).foreground().color().lightnessF(), 0.5);
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    editor->setPalette(light);
    processEvents(50);
    EXPECT_LT(formatAt(doc->findBlockByNumber(0), 2).foreground().color().lightnessF(), 0.5);

    // The support-file editors: fixed-width font, no wrapping, highlighted.
    for (QPlainTextEdit* code : {delegate->cssTextView(), delegate->htmlTextView()}) {
        EXPECT_TRUE(showsTheSystemFixedFont(code));
        EXPECT_EQ(code->lineWrapMode(), QPlainTextEdit::NoWrap);
    }
    EXPECT_TRUE(formatAt(delegate->cssTextView()->document()->firstBlock(), 0).foreground() !=
                QBrush());
}

// A long article is styled where it is shown: the lines in view at once, the others as they
// are scrolled to; meanwhile the lines out of view are neither styled nor laid out, so that
// opening or pasting a long text costs what the window shows, not what the text holds.
TEST_F(EditorTest, LongArticleIsStyledWhereItIsShown)
{
    QString text;
    for (int i = 0; i < 30000; ++i) {
        text += (i % 100 == 0 ? QStringLiteral("# Heading %1\n") : QStringLiteral("Some *em* line %1\n"))
                    .arg(i);
    }
    open(text);
    QTextDocument* doc = editor->document();
    EXPECT_EQ(formatAt(doc->findBlockByNumber(0), 2).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(doc->findBlockByNumber(0), lineStart(text, 1) + 6).fontItalic());

    const int farLine = lineStart(text, 20000);
    const QTextBlock far = doc->findBlock(farLine);
    EXPECT_EQ(far.layout()->lineCount(), 0) << "a line far out of view was laid out";
    EXPECT_TRUE(far.layout()->formats().isEmpty()) << "a line far out of view was styled";

    // Scrolled to, it is styled before it is painted.
    QTextCursor cursor(doc);
    cursor.setPosition(farLine);
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
    EXPECT_EQ(formatAt(far, farLine - far.position() + 2).fontWeight(), QFont::Bold);
    const int below = lineStart(text, 20001);
    EXPECT_TRUE(formatAt(doc->findBlock(below), below - doc->findBlock(below).position() + 6)
                    .fontItalic());

    // A paste of many lines is styled where it lands and nowhere else.
    QGuiApplication::clipboard()->setText(text);
    editor->moveCursor(QTextCursor::End);
    editor->paste();
    ASSERT_TRUE(waitUntil([this] { return editor->isAnalysed(); }));
    processEvents(50);
    const QString whole = text + text;
    const int nearEnd = lineStart(whole, 59998);
    const QTextBlock end = doc->findBlock(nearEnd);
    EXPECT_TRUE(formatAt(end, nearEnd - end.position() + 6).fontItalic()) << end.text().toStdString();
    const QTextBlock pastedFar = doc->findBlock(lineStart(whole, 30000 + 20000));
    EXPECT_EQ(pastedFar.layout()->lineCount(), 0) << "a pasted line out of view was laid out";
    EXPECT_TRUE(pastedFar.layout()->formats().isEmpty()) << "a pasted line out of view was styled";
}

// A long text goes into the editor with its lines in groups, many to a text block: the editor
// still shows, selects, copies and counts them as lines, saves exactly the text, and shows it
// in the preview with the live preview off too.
TEST_F(EditorTest, LongTextInGroupsOfLinesReadsAsLines)
{
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += QStringLiteral("- item %1\n").arg(i);
    }
    ASSERT_GT(text.size(), MarkdownEditor::sliceCharacters);
    const auto opened = openBeside(text, QStringLiteral("Another article."));
    const ArticlePtr article = opened.first;
    const ArticlePtr other = opened.second;
    ASSERT_TRUE(article && other);
    QWebEngineView* view = delegate->webView();
    const auto pageHas = [&](const QString& words) {
        return evaluate(view, QStringLiteral("document.body.textContent.indexOf('") + words +
                                  QStringLiteral("') >= 0"))
            .toBool();
    };
    int refreshes = 0;
    QObject counting; // ends the connection before `refreshes` goes out of scope
    QObject::connect(delegate->livePreview(), &LivePreview::refreshed, &counting,
                     [&] { ++refreshes; });
    click(indexOf(article));
    ASSERT_TRUE(waitUntil([this] { return !editor->filling() && editor->isAnalysed(); }));
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0 && pageHas(QStringLiteral("item 19999")); },
                          60000));

    // Lines styled as they scroll into view are no edit: the article is not converted again.
    processEvents(3 * LivePreview::pauseMs);
    refreshes = 0;
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
    processEvents(3 * LivePreview::pauseMs);
    EXPECT_EQ(refreshes, 0);
    QTextDocument* doc = editor->document();
    EXPECT_LT(doc->blockCount(), 20000 / 10) << "the lines went in one to a block";
    EXPECT_EQ(editor->toPlainText(), text);

    // The cursor's line, by which the live preview finds its place.
    const int line = 12345; // from 0
    QTextCursor cursor(doc);
    cursor.setPosition(lineStart(text, line) + 3);
    editor->setTextCursor(cursor);
    EXPECT_EQ(editor->cursorLine(), line + 1);

    // A triple click selects the line with its break, not the lines around it; dragging on
    // from there takes whole lines, down or up.
    editor->centerCursor();
    processEvents(50);
    const QPoint at = editor->cursorRect().center();
    const int scrolled = editor->verticalScrollBar()->value();
    const auto selected = [&] {
        const QTextCursor now = editor->textCursor();
        return std::make_pair(now.selectionStart(), now.selectionEnd());
    };
    const auto lines = [&](int first, int last) {
        return std::make_pair(lineStart(text, first), lineStart(text, last + 1));
    };
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(selected(), lines(line, line));
    EXPECT_EQ(editor->verticalScrollBar()->value(), scrolled) << "the view stays where it was";
    const int lineHeight = editor->fontMetrics().lineSpacing();
    QTest::mouseMove(editor->viewport(), at + QPoint(40, 2 * lineHeight));
    EXPECT_EQ(selected(), lines(line, line + 2));
    QTest::mouseMove(editor->viewport(), at - QPoint(0, lineHeight));
    EXPECT_EQ(selected(), lines(line - 1, line));
    QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, at - QPoint(0, lineHeight));
    EXPECT_EQ(selected(), lines(line - 1, line));
    EXPECT_EQ(editor->verticalScrollBar()->value(), scrolled);

    // Lines copied come out as lines.
    cursor.setPosition(lineStart(text, 100));
    cursor.setPosition(lineStart(text, 103) - 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("- item 100\n- item 101\n- item 102"));

    // A line broken in two and typed into is saved as exactly that.
    cursor.setPosition(lineStart(text, 5000) + 7);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("new "));
    delegate->saveCurrentEdits();
    QString expected = text;
    expected.insert(lineStart(text, 5000) + 7, QStringLiteral("\nnew "));
    EXPECT_EQ(article->markdowntext, expected);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article")).value(0),
              expected);

    // With the live preview off, the article selected again is shown all the same.
    delegate->writingTools()->livePreviewAction()->setChecked(false);
    // (Asked once each page is in: a script asked while a page loads is never answered.)
    int loads = 0;
    QObject connection; // ends the connection before `loads` goes out of scope
    QObject::connect(view, &QWebEngineView::loadFinished, &connection, [&] { ++loads; });
    delegate->selectArticle(other);
    ASSERT_TRUE(waitUntil([&] { return loads > 0; }, 60000));
    EXPECT_TRUE(pageHas(QStringLiteral("Another article.")));
    loads = 0;
    delegate->selectArticle(article);
    ASSERT_TRUE(waitUntil([&] { return loads > 0; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return pageHas(QStringLiteral("item 19999")); }, 60000));
    EXPECT_TRUE(pageHas(QStringLiteral("new 5000")));
}

// A long article goes into the editor a slice at a time with the window answering in between;
// until it is all in, the editor is read-only and the record keeps the whole text, whatever
// is saved, selected or pasted meanwhile.
TEST_F(EditorTest, LongTextsGoInASliceAtATimeAndNothingIsLostMeanwhile)
{
    QString text;
    for (int i = 0; text.size() < 5 * MarkdownEditor::sliceCharacters; ++i) {
        text += QStringLiteral("Line %1 of a long article, with *some* words in it.\n").arg(i);
    }
    const auto opened = openBeside(text, QStringLiteral("x"));
    const ArticlePtr article = opened.first;
    const ArticlePtr other = opened.second;
    ASSERT_TRUE(article && other);
    const auto storedText = [this](const QString& title) -> QString {
        return storeRows(QStringLiteral("SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = '") +
                         title + QLatin1Char('\'')).value(0);
    };

    const struct
    {
        const char* what;
        std::function<void()> meanwhile;
    } cases[] = {
        {"a save point", [this] { delegate->saveCurrentEdits(); }},
        {"another article selected", [&] { delegate->selectArticle(other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->selectArticle(other);
        delegate->selectArticle(article);
        EXPECT_TRUE(editor->filling());
        EXPECT_TRUE(editor->isReadOnly());
        EXPECT_LT(editor->document()->characterCount(), text.size());
        // The event loop turns between two slices.
        bool turned = false;
        bool stillFilling = false;
        QTimer::singleShot(0, [&] {
            turned = true;
            stillFilling = editor->filling();
        });
        ASSERT_TRUE(waitUntil([&] { return turned; }));
        EXPECT_TRUE(stillFilling);

        c.meanwhile();
        delegate->saveCurrentEdits();
        EXPECT_EQ(article->markdowntext, text);
        EXPECT_EQ(storedText(QStringLiteral("My post")), text);
        EXPECT_FALSE(article->changed.needsSaving) << "loading is no edit";
    }

    // Loaded whole: editable, nothing to undo, no edit.
    delegate->selectArticle(article);
    ASSERT_TRUE(waitUntil([this] { return !editor->filling(); }));
    EXPECT_EQ(editor->toPlainText(), text);
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_FALSE(editor->document()->isUndoAvailable());
    processEvents(50); // the lines in view are styled
    EXPECT_FALSE(article->changed.needsSaving) << "styling is no edit";
    // New colours restyle the lines of every editor: no edit either.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    delegate->window()->setPalette(dark);
    processEvents(50);
    EXPECT_FALSE(article->changed.needsSaving);
    EXPECT_FALSE(blogNamed(QStringLiteral("blog"))->css->changed.needsSaving);
    EXPECT_FALSE(blogNamed(QStringLiteral("blog"))->html->changed.needsSaving);

    // A long paste: saved whole even while it is still going in, and undone in one step.
    delegate->selectArticle(other);
    ASSERT_TRUE(waitUntil([this] { return !editor->filling(); }));
    QGuiApplication::clipboard()->setText(text);
    editor->moveCursor(QTextCursor::End);
    editor->paste();
    EXPECT_TRUE(editor->filling());
    delegate->saveCurrentEdits();
    EXPECT_EQ(storedText(QStringLiteral("Other")), QStringLiteral("x") + text);
    EXPECT_FALSE(editor->filling());
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("x"));
}

// Typing in a styled line repaints that line, not the whole editor; once the line wraps
// anew, what lies below it is repainted in its new place too.
TEST_F(EditorTest, TypingRepaintsTheEditedLineOnly)
{
    QString markdown;
    for (int i = 0; i < 40; ++i) {
        markdown += i == 12 ? QStringLiteral("A line with *emphasis* and `code` in it\n")
                            : QStringLiteral("Plain line %1\n").arg(i);
    }
    open(markdown);
    QTextDocument* doc = editor->document();
    const QTextBlock styled = doc->findBlockByNumber(12);
    ASSERT_TRUE(formatAt(styled, 13).fontItalic());
    QTextCursor cursor(styled);
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->setFocus();
    processEvents(50);

    struct PaintWatch : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } watch;
    editor->viewport()->installEventFilter(&watch);
    // Where a line is on screen: from its first character's top to its last one's bottom.
    const auto rectOf = [this](int block) {
        QTextCursor at(editor->document()->findBlockByNumber(block));
        const int top = editor->cursorRect(at).top();
        at.movePosition(QTextCursor::EndOfBlock);
        return QRect(0, top, editor->viewport()->width(), editor->cursorRect(at).bottom() - top);
    };
    const auto typeAndPaint = [&](const QString& text) {
        watch.painted = QRegion();
        for (const QChar c : text) {
            QTest::keyClick(editor, c.toLatin1());
        }
        QCoreApplication::sendPostedEvents(editor->window(), QEvent::UpdateRequest);
        processEvents(20);
    };

    typeAndPaint(QStringLiteral("x"));
    EXPECT_TRUE(watch.painted.intersects(rectOf(12)));
    EXPECT_FALSE(watch.painted.intersects(rectOf(5)));
    EXPECT_FALSE(watch.painted.intersects(rectOf(20)));
    EXPECT_EQ(styled.text(), QStringLiteral("A line with *emphasis* and `code` in itx"));

    // Enough words to wrap: the lines below move down and are painted where they are now.
    const int below = rectOf(13).top();
    QString words;
    while (editor->fontMetrics().horizontalAdvance(styled.text() + words) <
           editor->viewport()->width() + 40) {
        words += QStringLiteral(" words");
    }
    typeAndPaint(words);
    EXPECT_GT(rectOf(13).top(), below);
    EXPECT_TRUE(watch.painted.contains(rectOf(13)));
    EXPECT_TRUE(watch.painted.contains(rectOf(20)));
}

TEST_F(EditorTest, SpellingIsCheckedInProseOnly)
{
    open(QStringLiteral("Teh cat sat.\n\n`teh` [link](http://teh.example/teh) "
                         "<span title=\"teh\">fine</span> <img src=\"IMAGEDIR/teh\" width=\"1.0\" "
                         "height=\"1.0\"> https://www.teh.example\n"));
    SpellChecker& spell = delegate->writingTools()->spellChecker();
    ASSERT_TRUE(spell.hasDictionary()) << "install-deps installs hunspell-en-us";
    EXPECT_EQ(spell.language(), QStringLiteral("en_US"));
    QTextDocument* doc = editor->document();
    const QTextBlock prose = doc->findBlockByNumber(0);
    EXPECT_TRUE(underlinedAsMisspelled(prose, 1));
    EXPECT_FALSE(underlinedAsMisspelled(prose, 5));
    const QTextBlock code = doc->findBlockByNumber(2);
    const QString line = code.text();
    for (qsizetype at = line.indexOf(QLatin1String("teh")); at >= 0;
         at = line.indexOf(QLatin1String("teh"), at + 1)) {
        EXPECT_FALSE(underlinedAsMisspelled(code, int(at) + 1)) << "at " << at;
    }
    for (const auto& [start, length] : editor->highlighter()->misspelledWords(code)) {
        ADD_FAILURE() << "underlined: " << line.mid(start, length).toStdString();
    }

    // Suggestions come from Enchant and replace the word in one step.
    const QRect word = editor->cursorRect(QTextCursor(prose));
    std::unique_ptr<QMenu> menu(editor->createContextMenu(word.center() + QPoint(4, 0)));
    QStringList offered;
    const QString suggestion = spell.suggestions(QStringLiteral("Teh")).value(0);
    ASSERT_FALSE(suggestion.isEmpty());
    QAction* the = nullptr;
    QAction* add = nullptr;
    for (QAction* action : menu->actions()) {
        offered << action->text();
        if (!the && action->data().toString() == suggestion) {
            the = action;
        }
        if (action->text() == QLatin1String("Add to Dictionary")) {
            add = action;
        }
    }
    EXPECT_TRUE(offered.contains(QStringLiteral("Ignore"))) << offered.join('|').toStdString();
    ASSERT_NE(add, nullptr) << offered.join('|').toStdString();
    ASSERT_NE(the, nullptr) << offered.join('|').toStdString();
    the->trigger();
    EXPECT_EQ(doc->firstBlock().text(), suggestion + QStringLiteral(" cat sat."));

    // "Add to Dictionary" goes into the personal word list and holds in a new checker.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\nScrivletish words"));
    ASSERT_TRUE(waitUntil([this] { return editor->isAnalysed(); }));
    const QTextBlock last = doc->lastBlock();
    ASSERT_TRUE(underlinedAsMisspelled(last, 2));
    menu.reset(editor->createContextMenu(editor->cursorRect(QTextCursor(last)).center() +
                                         QPoint(4, 0)));
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Add to Dictionary")) {
            action->trigger();
        }
    }
    EXPECT_FALSE(underlinedAsMisspelled(doc->lastBlock(), 2));
    SpellChecker fresh;
    ASSERT_TRUE(fresh.setLanguage(QStringLiteral("en_US")));
    EXPECT_TRUE(fresh.isCorrect(QStringLiteral("Scrivletish")));
    EXPECT_FALSE(fresh.isCorrect(QStringLiteral("Teh")));

    // Turned off, nothing is underlined; the choice is remembered.
    delegate->writingTools()->spellCheckAction()->trigger();
    EXPECT_FALSE(underlinedAsMisspelled(doc->findBlockByNumber(0), 1));
    QSettings settings(QStringLiteral("Scrivlet"), QStringLiteral("Scrivlet"));
    EXPECT_FALSE(settings.value(QStringLiteral("editor/spellCheck")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("editor/spellLanguage")).toString(),
              QStringLiteral("en_US"));
}

// A long article's patch reaches the page in pieces, whole: the page shows its last line, and
// what is typed afterwards.
TEST_F(EditorTest, LivePreviewTakesALongArticleInPieces)
{
    open(QStringLiteral("Short."));
    QWebEngineView* view = delegate->webView();
    LivePreview* live = delegate->livePreview();
    ASSERT_TRUE(delegate->writingTools()->livePreviewAction()->isChecked());
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(view, QStringLiteral("document.readyState")) == "complete"; }));
    int refreshes = 0;
    QObject connection; // ends the connection before `refreshes` goes out of scope
    QObject::connect(live, &LivePreview::refreshed, &connection, [&] { ++refreshes; });
    live->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0; }));

    // More than a megabyte of patch, with a character outside the basic plane at the joins.
    QString pasted;
    for (int i = 0; pasted.size() < 1100000; ++i) {
        pasted += QStringLiteral("Paragraph %1 \U0001F600 with *some* words.\n\n").arg(i);
    }
    pasted += QStringLiteral("The very last paragraph.\n");
    QGuiApplication::clipboard()->setText(pasted);
    editor->moveCursor(QTextCursor::End);
    editor->paste();
    const auto pageHas = [&](const QString& words) {
        return evaluate(view, QStringLiteral("document.body.textContent.indexOf('") + words +
                                  QStringLiteral("') >= 0"))
            .toBool();
    };
    EXPECT_TRUE(waitUntil([&] { return pageHas(QStringLiteral("The very last paragraph.")); }, 60000));
    EXPECT_EQ(evaluate(view, QStringLiteral("window.scrivletPatchText")), QVariant())
        << "the gathered pieces are let go";

    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("\nTyped after it.\n"));
    EXPECT_TRUE(waitUntil([&] { return pageHas(QStringLiteral("Typed after it.")); }, 60000));
    EXPECT_TRUE(pageHas(QStringLiteral("Paragraph 0 ")));
}

// The window closes while a long patch is still going to the page a piece at a time: the
// pieces left are dropped, and nothing is asked of the page being taken down.
TEST_F(EditorTest, ClosingWhileALongPatchGoesInLeavesCleanly)
{
    open(QStringLiteral("Short."));
    QWebEngineView* view = delegate->webView();
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(view, QStringLiteral("document.readyState")) == "complete"; }));
    QString pasted;
    for (int i = 0; pasted.size() < 4000000; ++i) {
        pasted += QStringLiteral("Paragraph %1 with *some* words.\n\n").arg(i);
    }
    QGuiApplication::clipboard()->setText(pasted);
    editor->moveCursor(QTextCursor::End);
    editor->paste();
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate(view, QStringLiteral("Array.isArray(window.scrivletPatchText)")).toBool();
        },
        60000))
        << "the patch goes in pieces";
    delegate.reset(); // the window closes with pieces still to go
    processEvents(100);
}

TEST_F(EditorTest, LivePreviewShowsTypingAndKeepsItsPlace)
{
    QString markdown;
    for (int i = 1; i <= 60; ++i) {
        markdown += QStringLiteral("Paragraph %1 with some words to fill a line or two of the "
                                   "page.\n\n")
                        .arg(i);
    }
    const ArticlePtr article = open(markdown);
    QWebEngineView* view = delegate->webView();
    LivePreview* live = delegate->livePreview();
    ASSERT_TRUE(delegate->writingTools()->livePreviewAction()->isChecked());
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(view, QStringLiteral("document.readyState")) == "complete"; }));

    // A first refresh gives the page its line marks; then scroll to the middle.
    int refreshes = 0;
    QObject connection; // ends the connection before `refreshes` goes out of scope
    QObject::connect(live, &LivePreview::refreshed, &connection, [&] { ++refreshes; });
    live->refreshNow();
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(view, QStringLiteral("document.querySelectorAll('[data-sourcepos]')."
                                             "length"))
                   .toInt() > 50;
    }));
    double scrolled = 0;
    ASSERT_TRUE(waitUntil([&] {
        evaluate(view, QStringLiteral("window.scrollTo(0, 900)"));
        scrolled = evaluate(view, QStringLiteral("window.scrollY")).toDouble();
        return scrolled > 0;
    }));
    const QString middle =
        evaluate(view, QStringLiteral("(function(){var all=document.querySelectorAll("
                                      "'[data-sourcepos]');for(var i=0;i<all.length;i++){if("
                                      "all[i].getBoundingClientRect().top>=0)return "
                                      "all[i].dataset.sourcepos;}return '';})()"))
            .toString();
    const int line = middle.section(QLatin1Char(':'), 0, 0).toInt();
    ASSERT_GT(line, 1) << middle.toStdString();

    // Type a new paragraph at the line in view, as the user would.
    QTextCursor cursor(editor->document()->findBlockByNumber(line - 1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->setFocus();
    refreshes = 0;
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Freshly typed"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate(view, QStringLiteral("document.body.innerText.indexOf('Freshly "
                                                 "typed') >= 0"))
                .toBool();
        },
        3000));
    EXPECT_NEAR(evaluate(view, QStringLiteral("window.scrollY")).toDouble(), scrolled, 1.0);
    EXPECT_TRUE(article->changed.needsSaving);

    // Editing a part out of sight brings it into view.
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    refreshes = 0;
    QTest::keyClicks(editor, QStringLiteral(" The end."));
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0; }));
    EXPECT_GT(evaluate(view, QStringLiteral("window.scrollY")).toDouble(), scrolled + 100);

    // Off: typing leaves the preview alone; the Preview command still works.
    delegate->writingTools()->livePreviewAction()->trigger();
    refreshes = 0;
    QTest::keyClicks(editor, QStringLiteral(" Later words."));
    processEvents(LivePreview::pauseMs + 400);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(evaluate(view, QStringLiteral("document.body.innerText.indexOf('Later "
                                               "words') >= 0"))
                     .toBool());
    EXPECT_FALSE(QSettings(QStringLiteral("Scrivlet"), QStringLiteral("Scrivlet"))
                     .value(QStringLiteral("editor/livePreview"))
                     .toBool());
}

// The highlighter's runs, against the kinds worked out character by character: spans nested,
// overlapping, sharing starts and ends, reaching past the text, over several lines.
TEST(TextRuns, EachRunHoldsTheKindsCoveringItsCharacters)
{
    const QString text = QStringLiteral("first line\nsecond, longer line\n\nlast");
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<MarkdownSpan> spans;
        const int count = int(random() % 8);
        for (int i = 0; i < count; ++i) {
            const int start = int(random() % (text.size() + 4)) - 2;
            spans.push_back({MarkdownSpan::Kind(random() % MarkdownSpan::kindCount), start,
                             int(random() % 20)});
        }
        std::vector<quint32> expected(size_t(text.size()), 0);
        for (const MarkdownSpan& span : spans) {
            for (int c = std::max(0, span.start);
                 c < std::min(int(text.size()), span.start + span.length); ++c) {
                expected[size_t(c)] |= kindBit(span.kind);
            }
        }
        std::vector<quint32> got(size_t(text.size()), 0);
        int lastEnd = 0;
        for (const KindRun& run : textRuns(text, spans)) {
            ASSERT_GE(run.start, lastEnd) << "runs in order, apart";
            ASSERT_GT(run.length, 0);
            ASSERT_NE(run.kinds, 0u);
            for (int c = run.start; c < run.start + run.length; ++c) {
                ASSERT_NE(text.at(c), QLatin1Char('\n')) << "a run stays inside its line";
                got[size_t(c)] = run.kinds;
            }
            lastEnd = run.start + run.length;
        }
        for (int c = 0; c < text.size(); ++c) {
            if (text.at(c) != QLatin1Char('\n')) {
                ASSERT_EQ(got[size_t(c)], expected[size_t(c)]) << "round " << round << " at " << c;
            }
        }
    }
}

TEST(TextFinder, FindsWithCaseWholeWordsAndWrapping)
{
    QTextDocument doc(QStringLiteral("Cat cats CAT concat cat"));
    struct Case
    {
        const char* name;
        int from;
        bool caseSensitive;
        bool wholeWords;
        bool backward;
        int expectedStart; // -1: none
        bool wrapped;
    };
    const Case cases[] = {
        {"any case, from the start", 0, false, false, false, 0, false},
        {"any case, after the first", 1, false, false, false, 4, false},
        {"case-sensitive skips Cat and CAT", 0, true, false, false, 4, false},
        {"whole words skip cats and concat", 1, false, true, false, 9, false},
        {"case and whole words", 0, true, true, false, 20, false},
        {"wraps around the end", 21, true, true, false, 20, true},
        {"backward", 20, false, true, true, 9, false},
        {"backward wraps around the start", 0, false, false, true, 20, true},
    };
    for (const Case& test : cases) {
        QTextCursor from(&doc);
        from.setPosition(test.from);
        TextFinder::Options options;
        options.caseSensitive = test.caseSensitive;
        options.wholeWords = test.wholeWords;
        options.backward = test.backward;
        const TextFinder::Found found = TextFinder::find(&doc, from, QStringLiteral("cat"), options);
        EXPECT_EQ(found.match.isNull() ? -1 : found.match.selectionStart(), test.expectedStart)
            << test.name;
        EXPECT_EQ(found.wrapped, test.wrapped) << test.name;
    }
    TextFinder::Options options;
    options.caseSensitive = true;
    EXPECT_TRUE(TextFinder::find(&doc, QTextCursor(&doc), QStringLiteral("dog"), options)
                    .match.isNull());
}

// After a series of edits, each patched into the page block by block, the preview's article
// is exactly what sending the whole article gives (the page's block memory dropped), line
// marks included; raw HTML that spans blocks is sent whole.
TEST_F(EditorTest, LivePreviewPatchesEqualAWholeRefresh)
{
    const QString markdown = QStringLiteral(
        "# Title\n\nFirst paragraph with *emphasis*.\n\n- one\n- two\n\n```\ncode # and *\n```\n\n"
        "> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPicture <img src=\"IMAGEDIR/x.png\" "
        "width=\"4\" height=\"3\" /> here.\n\nLast paragraph.\n");
    open(markdown);
    QWebEngineView* view = delegate->webView();
    LivePreview* live = delegate->livePreview();
    int refreshes = 0;
    QObject connection; // ends the connection before `refreshes` goes out of scope
    QObject::connect(live, &LivePreview::refreshed, &connection, [&] { ++refreshes; });
    // Refreshes now; after an edit, lets the refresh that typing scheduled run too, so that
    // the page holds the latest text when this returns.
    const auto refreshed = [&](bool afterEdit) {
        refreshes = 0;
        live->refreshNow();
        if (!waitUntil([&] { return refreshes > 0; })) {
            return false;
        }
        for (int seen = afterEdit ? -1 : refreshes; seen != refreshes;) {
            seen = refreshes;
            processEvents(LivePreview::pauseMs + 200);
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(view, QStringLiteral("document.readyState")) == "complete"; }));
    ASSERT_TRUE(refreshed(false));
    ASSERT_TRUE(refreshed(false));
    const QString articleHtml = QStringLiteral("document.getElementById('article').innerHTML");

    struct Edit
    {
        const char* what;
        int block; // where, as a block number; -1 for the last line of text
        bool atEnd;
        int remove; // characters removed there first
        const char* insert;
        bool blocksKept; // whether the page still works block by block
    };
    const Edit edits[] = {
        {"a new paragraph in the middle", 6, true, 0, "\n\nA new paragraph.", true},
        {"a word typed into a list item", 4, true, 0, " more", true},
        {"a heading one level down", 0, false, 0, "#", true},
        {"two paragraphs joined", 2, true, 1, "", true},
        {"a line at the very top", 0, false, 0, "Opening words.\n\n", true},
        {"words typed at the very end", -1, true, 0, " The end.", true},
        {"the last paragraph removed", -1, false, 24, "", true},
        {"raw HTML around a paragraph", 2, false, 0,
         "<div class=\"note\">\n\nInside *the* div.\n\n</div>\n\n", false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        QTextDocument* doc = editor->document();
        QTextCursor cursor(edit.block < 0 ? doc->lastBlock().previous()
                                          : doc->findBlockByNumber(edit.block));
        if (edit.atEnd) {
            cursor.movePosition(QTextCursor::EndOfBlock);
        }
        if (edit.remove > 0) {
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, edit.remove);
        }
        const QString before = editor->toPlainText();
        cursor.insertText(QString::fromUtf8(edit.insert));
        ASSERT_NE(editor->toPlainText(), before);
        ASSERT_TRUE(refreshed(true));
        const QString patched = evaluate(view, articleHtml).toString();
        EXPECT_EQ(evaluate(view, QStringLiteral("window.scrivletPatch.groups.length > 1")).toBool(),
                  edit.blocksKept);
        // The page forgets its blocks: the next refresh sends the whole article.
        evaluate(view, QStringLiteral("window.scrivletPatch = null"));
        ASSERT_TRUE(refreshed(false));
        EXPECT_EQ(patched, evaluate(view, articleHtml).toString());
        EXPECT_TRUE(patched.contains(QStringLiteral("data-sourcepos=\"1:1-")));
    }
    EXPECT_TRUE(evaluate(view, QStringLiteral("!!document.querySelector('#article div.note p em')"))
                    .toBool());
}

// The live preview writes the page file exactly as the Preview command does (images, tables,
// characters outside the basic plane, the style sheet being edited), so that either may
// rewrite it without the page changing under the reader.
TEST_F(EditorTest, LivePreviewWritesThePageThePreviewCommandWrites)
{
    open(QStringLiteral("# Heading\n\nSome *text* and <img src=\"IMAGEDIR/x.png\" width=\"4\" "
                        "height=\"3\">.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n`IMAGEDIR` "
                        "\U0001F600 ~~gone~~ https://example.org\n"));
    delegate->cssTextView()->setPlainText(QStringLiteral("p { margin: 0; }"));
    LivePreview* live = delegate->livePreview();
    ASSERT_TRUE(live->isEnabled());
    int refreshes = 0;
    QObject connection; // ends the connection before `refreshes` goes out of scope
    QObject::connect(live, &LivePreview::refreshed, &connection, [&] { ++refreshes; });
    const std::optional<QString> pagePath = delegate->preview().pagePath(QStringLiteral("My post"));
    ASSERT_TRUE(pagePath);
    // Whatever the Preview command wrote when the article was selected goes first.
    ASSERT_TRUE(QFile::remove(*pagePath));
    live->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0 && QFile::exists(*pagePath); }));

    const QString written = QString::fromUtf8(readFile(*pagePath));
    EXPECT_EQ(written, delegate->previewPage());
    EXPECT_TRUE(written.contains(QStringLiteral("<img src=\"images/x.png\"")));
    EXPECT_TRUE(written.contains(QStringLiteral("p { margin: 0; }")));
    EXPECT_FALSE(written.contains(QStringLiteral("data-sourcepos")));
}

TEST_F(EditorTest, FindAndReplaceBarBelowEachEditor)
{
    open(QStringLiteral("one two one\nOne twone one"));
    editor->setFocus();
    QAction* replaceAction = delegate->window()->findChild<QAction*>(QStringLiteral("replaceAction"));
    ASSERT_NE(replaceAction, nullptr);
    EXPECT_EQ(replaceAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    replaceAction->trigger();
    FindBar* bar = delegate->writingTools()->findBarOf(editor);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), editor->parentWidget()) << "a bar in the editor's tab";

    bar->findField()->setText(QStringLiteral("one"));
    bar->wholeWordsBox()->setChecked(true);
    bar->caseBox()->setChecked(true);
    bar->replaceField()->setText(QStringLiteral("1"));
    bar->replaceAll();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("1 two 1\nOne twone 1"));
    EXPECT_EQ(bar->status(), QStringLiteral("3 replaced"));
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("one two one\nOne twone one"))
        << "replace all is one undo step";

    // F3 goes on and wraps; Escape closes the bar and returns to the editor.
    bar->caseBox()->setChecked(false);
    QAction* next = delegate->window()->findChild<QAction*>(QStringLiteral("findNextAction"));
    ASSERT_EQ(next->shortcut(), QKeySequence(QStringLiteral("F3")));
    QTextCursor last(editor->document());
    last.movePosition(QTextCursor::End);
    editor->setTextCursor(last);
    next->trigger();
    EXPECT_EQ(editor->textCursor().selectionStart(), 0);
    EXPECT_EQ(bar->status(), QStringLiteral("Search wrapped"));
    next->trigger();
    EXPECT_EQ(editor->textCursor().selectionStart(), 8);
    QAction* previous =
        delegate->window()->findChild<QAction*>(QStringLiteral("findPreviousAction"));
    ASSERT_EQ(previous->shortcut(), QKeySequence(QStringLiteral("Shift+F3")));
    previous->trigger();
    EXPECT_EQ(editor->textCursor().selectionStart(), 0);
    previous->trigger();
    EXPECT_EQ(editor->textCursor().selectionStart(), 22) << "backward wraps to the end";
    EXPECT_EQ(delegate->window()->findChild<QAction*>(QStringLiteral("findAction"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+F")));
    bar->findField()->setFocus();
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());

    // The style sheet has its own bar.
    delegate->articleTabView()->setCurrentIndex(1);
    delegate->cssTextView()->setFocus();
    delegate->window()->findChild<QAction*>(QStringLiteral("findAction"))->trigger();
    EXPECT_TRUE(delegate->writingTools()->findBarOf(delegate->cssTextView())->isVisible());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(EditorTest, FindBarFindsAsYouTypeCountsAndHighlightsTheMatches)
{
    open(QStringLiteral("one two one\nOne twone one"));
    delegate->window()->activateWindow();
    // Another user of the editor's extra selections keeps its own.
    QTextEdit::ExtraSelection other;
    other.cursor = QTextCursor(editor->document());
    other.cursor.setPosition(0);
    other.cursor.setPosition(3, QTextCursor::KeepAnchor);
    other.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    editor->setExtraSelections({other});
    editor->setFocus();
    delegate->window()->findChild<QAction*>(QStringLiteral("replaceAction"))->trigger();
    FindBar* bar = delegate->writingTools()->findBarOf(editor);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->findField(); }));

    // Every key finds at once; the match grows in place as the text does.
    QTest::keyClicks(bar->findField(), QStringLiteral("tw"));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("tw"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 4);
    QTest::keyClicks(bar->findField(), QStringLiteral("o"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 4);
    EXPECT_TRUE(waitUntil([&] { return bar->countText() == QStringLiteral("1 of 2"); }))
        << bar->countText().toStdString();
    EXPECT_EQ(bar->highlighted().size(), 2);
    EXPECT_EQ(editor->extraSelections().size(), 3);
    EXPECT_EQ(editor->extraSelections().first().format.underlineStyle(),
              QTextCharFormat::WaveUnderline);
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    EXPECT_EQ(editor->textCursor().selectionStart(), 16);
    EXPECT_EQ(bar->countText(), QStringLiteral("2 of 2"));
    bar->wholeWordsBox()->setChecked(true);
    EXPECT_TRUE(waitUntil([&] { return bar->countText() == QStringLiteral("1 match"); }))
        << bar->countText().toStdString();
    EXPECT_EQ(bar->highlighted().size(), 1);
    QTest::keyClicks(bar->findField(), QStringLiteral("x"));
    EXPECT_EQ(bar->status(), QStringLiteral("Not found"));
    EXPECT_TRUE(waitUntil([&] { return bar->countText().isEmpty(); }));
    EXPECT_TRUE(bar->highlighted().isEmpty());

    // Tab from Find goes to Replace, so the replacement is typed where it belongs.
    QTest::keyClick(bar->findField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar->replaceField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
    EXPECT_EQ(bar->replaceField()->text(), QStringLiteral("2"));

    // Closed, the bar leaves the other selections alone.
    bar->close();
    ASSERT_EQ(editor->extraSelections().size(), 1);
    EXPECT_EQ(editor->extraSelections().first().format.underlineStyle(),
              QTextCharFormat::WaveUnderline);
}

// However many matches a long text holds, the count stops at its limit and only what is on
// screen is highlighted.
TEST_F(EditorTest, FindBarBoundsItsWorkOnLongTexts)
{
    open(QStringLiteral("word and word\n").repeated(20000));
    editor->setFocus();
    delegate->window()->findChild<QAction*>(QStringLiteral("findAction"))->trigger();
    FindBar* bar = delegate->writingTools()->findBarOf(editor);
    QTest::keyClicks(bar->findField(), QStringLiteral("word"));
    EXPECT_TRUE(waitUntil([&] { return bar->countText() == QStringLiteral("1000+ matches"); }))
        << bar->countText().toStdString();
    EXPECT_FALSE(bar->highlighted().isEmpty());
    EXPECT_LT(bar->highlighted().size(), 200);
    // Scrolled to the end, the matches there are highlighted.
    editor->moveCursor(QTextCursor::End);
    editor->ensureCursorVisible();
    const int last = editor->document()->characterCount() - 1;
    EXPECT_TRUE(waitUntil([&] {
        return !bar->highlighted().isEmpty() && bar->highlighted().last().selectionEnd() >= last - 2;
    }));
}

TEST_F(EditorTest, PastedPictureIsStoredLikeInsertImage)
{
    const ArticlePtr article = open(QStringLiteral("Before after"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);

    // The same picture through Insert Image, as a PNG file.
    const QString file = home() + QStringLiteral("/Desktop/shot.png");
    QDir().mkpath(home() + QStringLiteral("/Desktop"));
    ASSERT_TRUE(picture.save(file));
    FilePanels::setChooser([&](const FilePanels::Request&) { return std::optional<QString>(file); });
    delegate->insertImageAction();
    FilePanels::setChooser({});
    ASSERT_EQ(article->images.size(), 1);

    QTextCursor cursor(editor->document());
    cursor.setPosition(7); // "Before |after"
    editor->setTextCursor(cursor);
    QGuiApplication::clipboard()->setImage(picture);
    editor->paste();
    // The picture is encoded off the window, which goes on meanwhile.
    EXPECT_EQ(article->images.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return article->images.size() == 2; }));
    const ImagePtr inserted = article->images.at(0);
    const ImagePtr pasted = article->images.at(1);
    EXPECT_EQ(pasted->bytes(), inserted->bytes());
    EXPECT_EQ(pasted->articleuuid, article->uuid);
    EXPECT_TRUE(pasted->name.contains(QRegularExpression(
        QStringLiteral("^My-post-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))));
    const QString tag = ImageInsertion::imageTag(pasted->name, QSizeF(40, 30));
    EXPECT_EQ(editor->toPlainText(),
              QStringLiteral("Before ") + tag + QStringLiteral("after") +
                  ImageInsertion::imageTag(inserted->name, QSizeF(40, 30)));
    EXPECT_EQ(article->markdowntext, editor->toPlainText());
    EXPECT_TRUE(article->changed.needsPublishing);
    ASSERT_TRUE(waitUntil([&] {
        return storeRows(QStringLiteral("SELECT name FROM image ORDER BY name")).size() == 2;
    }));
    EXPECT_TRUE(QFile::exists(delegate->preview().imagedir.value() + QLatin1Char('/') +
                              pasted->name));
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT markdowntext FROM article"))
                    .value(0)
                    .contains(pasted->name));

    // A dropped file that is no image is refused with the command's message.
    const QString notes = home() + QStringLiteral("/notes.txt");
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words");
    text.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(notes)});
    const QPoint at = editor->cursorRect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &move);
    EXPECT_TRUE(move.isAccepted()) << "the editor takes files";
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    EXPECT_TRUE(alertMessages().contains(QStringLiteral("Error loading image ") + notes))
        << alertMessages().join('\n').toStdString();
    EXPECT_EQ(article->images.size(), 2);
}

// A picture too big to take in is refused at once, saying its size and the limit, never a
// file the user did not choose; the article stays as it was.
TEST_F(EditorTest, PastedPictureTooBigIsRefusedWithItsSize)
{
    const ArticlePtr article = open(QStringLiteral("Text"));
    QImage huge(8000, 7000, QImage::Format_Mono);
    huge.fill(0);
    QGuiApplication::clipboard()->setImage(huge);
    editor->paste();
    processEvents(50);
    const auto alerts = [] {
        QStringList texts;
        for (const Alert::Shown& alert : Alert::recorded()) {
            texts.append(alert.message + QLatin1Char(' ') + alert.informative);
        }
        return texts;
    };
    const QString shown = alerts().join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("8000 × 7000 pixels"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("at most 40 megapixels"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("/"))) << shown.toStdString();
    EXPECT_TRUE(article->images.isEmpty());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Text"));

    // A file of that size is refused the same way, from its header.
    const QString file = home() + QStringLiteral("/huge.png");
    ASSERT_TRUE(huge.save(file));
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file)});
    QGuiApplication::clipboard()->setMimeData(mime);
    editor->paste();
    EXPECT_EQ(alerts().filter(QStringLiteral("8000 × 7000 pixels")).size(), 2)
        << alerts().join('\n').toStdString();
    EXPECT_TRUE(article->images.isEmpty());
}

TEST_F(EditorTest, CountsInTheStatusBar)
{
    open(QStringLiteral("# Title\n\nOne two three, don't stop."));
    QLabel* counts = delegate->writingTools()->countsLabel();
    EXPECT_EQ(counts->text(), QStringLiteral("6 words · 33 characters · 1 min read"));
    QTest::keyClicks(editor, QStringLiteral(" More"));
    ASSERT_TRUE(waitUntil([&] { return counts->text().startsWith(QLatin1String("7 words")); }));
    click(indexOf(blogNamed(QStringLiteral("blog"))));
    EXPECT_TRUE(waitUntil([&] { return counts->text().isEmpty(); })) << counts->text().toStdString();
    EXPECT_TRUE(editor->isReadOnly());
}
