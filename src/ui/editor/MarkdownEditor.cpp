// The article editor: slices of long texts, parsing off the window, spelling menu, pasting.
#include "ui/editor/MarkdownEditor.h"

#include "model/Background.h"
#include "platform/MainThread.h"
#include "publish/MarkdownSpans.h"
#include "ui/editor/BlockwiseLayout.h"
#include "ui/editor/LineGroups.h"
#include "ui/editor/MarkdownHighlighter.h"
#include "ui/editor/SpellChecker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Local files among the dropped or pasted addresses; empty when any address is not one.
QStringList localFiles(const QMimeData* source)
{
    QStringList files;
    if (!source->hasUrls()) {
        return files;
    }
    for (const QUrl& url : source->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        files.append(url.toLocalFile());
    }
    return files;
}

// The pause after which a text of `size` characters is parsed again: longer texts wait a
// little longer, so that a fast typist never waits for them.
int pauseFor(int size)
{
    if (size < 20000) {
        return 60;
    }
    return size < 200000 ? 150 : 250;
}

// Where the slice of `text` that starts at `at` ends: after its last line break, or at the
// size limit inside a longer line (never between the halves of a surrogate pair).
qsizetype sliceEnd(const QString& text, qsizetype at)
{
    const qsizetype limit = at + MarkdownEditor::sliceCharacters;
    if (limit >= text.size()) {
        return text.size();
    }
    const qsizetype lineBreak = text.lastIndexOf(QLatin1Char('\n'), limit - 1);
    qsizetype end = lineBreak >= at ? lineBreak + 1 : limit;
    if (text.at(end).isLowSurrogate()) {
        ++end;
    }
    return end;
}

struct Analysis
{
    std::vector<KindRun> runs;
    TextCounts counts;
};

} // namespace

MarkdownEditor::MarkdownEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    // Restyling the line being typed in repaints that line, not the whole editor.
    auto* doc = new QTextDocument(this);
    doc->setDefaultFont(font());
    doc->setDocumentLayout(new BlockwiseLayout(doc));
    setDocument(doc);
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    connect(m_pause, &QTimer::timeout, this, &MarkdownEditor::startAnalysis);
    // Connected before the highlighter exists, so the stored runs follow an edit before the
    // highlighter repaints the edited block.
    connect(document(), &QTextDocument::contentsChange, this, &MarkdownEditor::textEdited);
    m_highlighter = new MarkdownHighlighter(document());
    m_highlighter->setPalette(palette());
    // A long text is styled where it is shown: the lines in view and those scrolled to.
    m_highlighter->visibleBlocks = [this] {
        const QTextBlock first = firstVisibleBlock();
        QTextBlock last = first;
        qreal top = blockBoundingGeometry(first).translated(contentOffset()).top();
        const qreal bottom = viewport()->height();
        for (QTextBlock block = first; block.isValid() && top <= bottom; block = block.next()) {
            last = block;
            top += blockBoundingRect(block).height();
        }
        return std::make_pair(first, last);
    };
    connect(this, &QPlainTextEdit::updateRequest, m_highlighter, [this](const QRect&, int dy) {
        if (dy != 0) {
            m_highlighter->styleVisible(); // scrolled: before the lines come to be painted
        }
    });
}

void MarkdownEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    m_highlighter->styleVisible();
}

MarkdownEditor::~MarkdownEditor() = default;

void MarkdownEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    m_doubleClicked.start();
    m_doubleClickedAt = event->position().toPoint();
}

void MarkdownEditor::mousePressEvent(QMouseEvent* event)
{
    const bool third = m_doubleClicked.isValid() && event->button() == Qt::LeftButton &&
                       m_doubleClicked.elapsed() < QApplication::doubleClickInterval() &&
                       (event->position().toPoint() - m_doubleClickedAt).manhattanLength() <
                           QApplication::startDragDistance();
    m_doubleClicked.invalidate();
    m_lineDragStart = m_lineDragEnd = -1;
    if (!third || !m_grouped) {
        QPlainTextEdit::mousePressEvent(event);
        return;
    }
    // Where the click landed, and the view as it was: selecting the whole block may scroll.
    const int clicked = cursorForPosition(event->position().toPoint()).position();
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    selectLineOnly(clicked);
    verticalScrollBar()->setValue(scrolled);
}

void MarkdownEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (m_lineDragStart < 0 || !(event->buttons() & Qt::LeftButton) ||
        m_lineDragEnd >= document()->characterCount()) {
        QPlainTextEdit::mouseMoveEvent(event);
        return;
    }
    // The editor itself would extend by text blocks, each many lines here.
    const int under = cursorForPosition(event->position().toPoint()).position();
    const std::pair<int, int> line = lineAround(under);
    QTextCursor selection(document());
    if (line.first < m_lineDragStart) {
        selection.setPosition(m_lineDragEnd);
        selection.setPosition(line.first, QTextCursor::KeepAnchor);
    } else {
        selection.setPosition(m_lineDragStart);
        selection.setPosition(std::max(line.second, m_lineDragEnd), QTextCursor::KeepAnchor);
    }
    setTextCursor(selection);
}

void MarkdownEditor::mouseReleaseEvent(QMouseEvent* event)
{
    m_lineDragStart = m_lineDragEnd = -1;
    QPlainTextEdit::mouseReleaseEvent(event);
}

std::pair<int, int> MarkdownEditor::lineAround(int position) const
{
    const int end = LineGroups::lineEndBelow(document(), position, 0);
    // Past its break, unless it is the text's last line.
    return {LineGroups::lineStartAbove(document(), position, 0),
            end < document()->characterCount() - 1 ? end + 1 : end};
}

void MarkdownEditor::selectLineOnly(int position)
{
    // A triple click selects the text block with its break; in a block of grouped lines, that
    // is one line with its separator.
    const std::pair<int, int> line = lineAround(position);
    QTextCursor selection(document());
    selection.setPosition(line.first);
    selection.setPosition(line.second, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    m_lineDragStart = line.first;
    m_lineDragEnd = line.second;
}

void MarkdownEditor::setSpellChecker(SpellChecker* checker)
{
    m_highlighter->setSpellChecker(checker);
}

void MarkdownEditor::loadText(const QString& text)
{
    if (m_fill.active) {
        endFill(); // what was left of the text before is not wanted any more
    }
    const QScopedValueRollback<bool> loading(m_loading, true);
    if (text.size() <= sliceCharacters) {
        m_grouped = false;
        setPlainText(text);
        keepPlainText(text);
        return;
    }
    LineGroups groups = LineGroups::forText(text);
    m_grouped = groups.groups();
    const qsizetype end = sliceEnd(text, 0);
    setPlainText(groups.grouped(QStringView(text).first(end)));
    QTextCursor atEnd(document());
    atEnd.movePosition(QTextCursor::End);
    startFill(text, end, atEnd, true, groups);
}

void MarkdownEditor::insertLongText(const QString& text)
{
    finishFilling();
    QTextCursor cursor = textCursor();
    if (text.size() <= sliceCharacters) {
        cursor.insertText(text);
        setTextCursor(cursor);
        return;
    }
    LineGroups groups = LineGroups::forText(text);
    m_grouped = m_grouped || groups.groups();
    const qsizetype end = sliceEnd(text, 0);
    cursor.insertText(groups.grouped(QStringView(text).first(end)));
    setTextCursor(cursor);
    startFill(text, end, cursor, false, groups);
}

void MarkdownEditor::startFill(const QString& text, qsizetype at, const QTextCursor& cursor,
                               bool load, const LineGroups& groups)
{
    m_fill.text = text;
    m_fill.groups = groups;
    m_fill.at = at;
    m_fill.cursor = cursor;
    m_fill.load = load;
    m_fill.active = true;
    m_fill.otherEdits = false;
    m_fill.wasReadOnly = isReadOnly();
    setReadOnly(true);
    if (load) {
        document()->setUndoRedoEnabled(false);
    }
    const quint64 generation = ++m_fill.generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_fill.active && m_fill.generation == generation) {
            fillSlice();
        }
    });
}

void MarkdownEditor::fillSlice()
{
    const qsizetype end = sliceEnd(m_fill.text, m_fill.at);
    m_highlighter->setBulkChange(true);
    if (!m_fill.load) {
        m_fill.cursor.joinPreviousEditBlock(); // the whole insertion is one step to undo
    }
    m_fill.inSlice = true;
    m_fill.cursor.insertText(
        m_fill.groups.grouped(QStringView(m_fill.text).mid(m_fill.at, end - m_fill.at)));
    m_fill.inSlice = false;
    if (!m_fill.load) {
        m_fill.cursor.endEditBlock();
    }
    m_highlighter->setBulkChange(false);
    m_fill.at = end;
    if (end >= m_fill.text.size()) {
        const bool load = m_fill.load;
        if (load && !m_fill.otherEdits) {
            keepPlainText(m_fill.text); // the editor holds the loaded text, nothing else
        }
        endFill();
        if (!load) {
            ensureCursorVisible(); // after the insertion, as after any paste
        }
        Q_EMIT filled();
        return;
    }
    const quint64 generation = m_fill.generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_fill.active && m_fill.generation == generation) {
            fillSlice();
        }
    });
}

void MarkdownEditor::finishFilling()
{
    while (m_fill.active) {
        fillSlice();
    }
}

void MarkdownEditor::endFill()
{
    const bool load = m_fill.load;
    m_fill.active = false;
    m_fill.text = QString();
    m_fill.cursor = QTextCursor();
    ++m_fill.generation;
    if (load) {
        document()->setUndoRedoEnabled(true);
    }
    setReadOnly(m_fill.wasReadOnly);
}

QString MarkdownEditor::plainText() const
{
    if (m_plainTextRevision != m_revision) {
        m_plainText = toPlainText();
        m_plainTextRevision = m_revision;
    }
    return m_plainText;
}

int MarkdownEditor::cursorLine() const
{
    const QTextCursor cursor = textCursor();
    if (!m_grouped || m_fill.active) {
        // One line to a block (a text still going in is read-only, its cursor where it began).
        return cursor.blockNumber() + 1;
    }
    return int(QStringView(plainText()).first(cursor.position()).count(u'\n')) + 1;
}

void MarkdownEditor::keepPlainText(const QString& text)
{
    m_plainText = text;
    m_plainTextRevision = m_revision;
}

void MarkdownEditor::textEdited(int position, int removed, int added)
{
    ++m_revision;
    m_plainText = QString(); // the copy of the text before is for the readers who hold it
    if (m_fill.active && !m_fill.inSlice) {
        m_fill.otherEdits = true;
    }
    m_highlighter->followEdit(position, removed, added);
    // Typing (a character or two at a time) leaves the word at the cursor alone until the
    // pause; loading or pasting a text checks everything at once.
    m_highlighter->setTypingPosition(removed + added <= 2 ? position + added : -1, false);
    m_pause->start(pauseFor(document()->characterCount()));
}

void MarkdownEditor::startAnalysis()
{
    m_highlighter->setTypingPosition(-1);
    if (m_analysing || m_fill.active) {
        // The running parse starts the next one when it ends; the last slice of a text being
        // filled in is an edit, which brings the pause again.
        return;
    }
    m_analysing = true;
    const quint64 revision = m_revision;
    QString text = plainText();
    const QPointer<MarkdownEditor> self(this);
    const qsizetype size = text.size();
    Background::runOverText(size, QThread::NormalPriority, [self, revision, text]() mutable {
        auto analysis = std::make_shared<Analysis>();
        analysis->runs = textRuns(text, markdownSpans(text));
        analysis->counts = textCounts(text);
        text = QString(); // not kept while the result waits for the window
        MainThread::post([self, revision, analysis] {
            if (self) {
                self->analysisDone(revision, analysis->runs, analysis->counts);
            }
        });
    });
}

void MarkdownEditor::analysisDone(quint64 revision, const std::vector<KindRun>& runs,
                                  TextCounts counts)
{
    m_analysing = false;
    if (revision != m_revision) {
        // The text changed meanwhile: this result describes text that is gone.
        if (!m_pause->isActive()) {
            startAnalysis();
        }
        return;
    }
    m_highlighter->applyRuns(runs);
    m_analysedRevision = revision;
    if (m_plainText.isDetached()) {
        // Nobody else holds this copy of the text (the record holds a loaded text): the next
        // reader makes its own, when it comes, rather than this one staying in memory.
        m_plainText = QString();
        m_plainTextRevision = ~quint64(0);
    }
    if (!(counts == m_counts)) {
        m_counts = counts;
        Q_EMIT countsChanged(counts);
    }
    Q_EMIT analysed();
}

bool MarkdownEditor::canInsertFromMimeData(const QMimeData* source) const
{
    if (source->hasImage() || !localFiles(source).isEmpty()) {
        return true;
    }
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void MarkdownEditor::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly()) {
        return;
    }
    const int position = textCursor().position();
    const QStringList files = localFiles(source);
    if (!files.isEmpty()) {
        // Every dropped file goes the way of Insert Image, which also refuses what is no image.
        if (imageFileHandler) {
            for (const QString& file : files) {
                imageFileHandler(file, position);
            }
        }
        return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull() && pastedImageHandler) {
            pastedImageHandler(image, position);
        }
        return;
    }
    if (source->hasText()) {
        // Straight into the text: Qt's own paste builds a whole second document from the text
        // first, which for a long paste doubles the time and the memory it takes.
        insertLongText(source->text());
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

QMenu* MarkdownEditor::createContextMenu(const QPoint& position)
{
    QMenu* menu = createStandardContextMenu(position);
    spellMenu(menu, position);
    return menu;
}

bool MarkdownEditor::spellMenu(QMenu* menu, const QPoint& position)
{
    SpellChecker* checker = m_highlighter->spellChecker();
    if (!checker || !checker->hasDictionary() || isReadOnly()) {
        return false;
    }
    const QTextCursor at = cursorForPosition(position);
    const QTextBlock block = at.block();
    const int inBlock = at.position() - block.position();
    for (const auto& [start, length] : m_highlighter->misspelledWords(block)) {
        if (inBlock < start || inBlock > start + length) {
            continue;
        }
        const QString word = block.text().mid(start, length);
        QAction* first = menu->actions().value(0);
        QList<QAction*> added = suggestionActions(menu, word, block.position() + start, length);
        added.append(separatorAction(menu));
        added.append(dictionaryActions(menu, word));
        added.append(separatorAction(menu));
        menu->insertActions(first, added);
        return true;
    }
    return false;
}

QList<QAction*> MarkdownEditor::suggestionActions(QMenu* menu, const QString& word, int wordStart,
                                                  int length)
{
    const QStringList suggestions = m_highlighter->spellChecker()->suggestions(word);
    QList<QAction*> added;
    for (const QString& suggestion : suggestions) {
        auto* action = new QAction(suggestion, menu);
        // The replacement travels as data: the menu may add accelerator marks to the text.
        action->setData(suggestion);
        connect(action, &QAction::triggered, this, [this, wordStart, length, suggestion] {
            QTextCursor cursor(document());
            cursor.setPosition(wordStart);
            cursor.setPosition(wordStart + length, QTextCursor::KeepAnchor);
            cursor.insertText(suggestion);
        });
        added.append(action);
    }
    if (suggestions.isEmpty()) {
        auto* none = new QAction(QStringLiteral("No Suggestions"), menu);
        none->setEnabled(false);
        added.append(none);
    }
    return added;
}

QList<QAction*> MarkdownEditor::dictionaryActions(QMenu* menu, const QString& word)
{
    SpellChecker* checker = m_highlighter->spellChecker();
    auto* add = new QAction(QStringLiteral("Add to Dictionary"), menu);
    add->setData(word);
    connect(add, &QAction::triggered, this, [this, checker, word] {
        checker->addToDictionary(word);
        m_highlighter->restyle();
    });
    auto* ignore = new QAction(QStringLiteral("Ignore"), menu);
    ignore->setData(word);
    connect(ignore, &QAction::triggered, this, [this, checker, word] {
        checker->ignore(word);
        m_highlighter->restyle();
    });
    return {add, ignore};
}

QAction* MarkdownEditor::separatorAction(QMenu* menu)
{
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    return separator;
}

void MarkdownEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MarkdownEditor::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_highlighter) {
        m_highlighter->setPalette(palette());
    }
}
