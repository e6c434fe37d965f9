// The article editor, a plain-text editor that knows Markdown.
#pragma once

#include "ui/editor/LineGroups.h"
#include "ui/editor/LineRuns.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <functional>
#include <utility>

class MarkdownHighlighter;
class QAction;
class QMenu;
class QTimer;
class SpellChecker;

// The article editor: a plain-text editor whose highlighting comes from the article
// converter's own parse, with spelling underlined and offered in the context menu, and images
// taken in by paste and drop. Parsing waits until typing pauses and runs on the thread pool;
// a result for text that has changed since is dropped.
class MarkdownEditor final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MarkdownEditor(QWidget* parent = nullptr);
    ~MarkdownEditor() override;

    MarkdownHighlighter* highlighter() const { return m_highlighter; }
    void setSpellChecker(SpellChecker* checker);

    // Long texts go into the editor a slice at a time, one slice per turn of the event loop,
    // so that the window keeps answering; the editor is read-only until the last slice is in.
    // The lines of a text of very many go in a few dozen to a text block (LineGroups).
    static constexpr qsizetype sliceCharacters = 128 * 1024;
    // Puts `text` in place of the editor's text as a load: no undo step.
    void loadText(const QString& text);
    // Inserts `text` at the cursor as one edit (one undo step), as a paste does.
    void insertLongText(const QString& text);
    // True while a text is still going in; the editor then shows only its start.
    bool filling() const { return m_fill.active; }
    bool fillingLoadedText() const { return m_fill.active && m_fill.load; }
    // True while a text is being loaded (loadText, then its slices): its changes are no edits.
    bool isLoading() const { return m_loading || fillingLoadedText(); }
    // Puts what is left of a text being filled in at once.
    void finishFilling();
    // The editor's text: one copy per state of the text, shared by all who read it (the
    // parse, the live preview, the article's record); a loaded text is the one given.
    QString plainText() const;
    // The line the cursor is on, counted from 1.
    int cursorLine() const;

    // Pasted or dropped images go here, with the text position they are meant for: an image
    // file by path, a picture from the clipboard as an image.
    std::function<void(const QString& path, int position)> imageFileHandler;
    std::function<void(const QImage& image, int position)> pastedImageHandler;

    // The word/character counts of the latest parse.
    TextCounts counts() const { return m_counts; }
    // True once the runs and counts describe the current text.
    bool isAnalysed() const { return m_analysedRevision == m_revision; }

    // The context menu for a click at `position` (viewport coordinates): for a misspelled
    // word, its suggestions, "Add to Dictionary" and "Ignore" above the usual entries.
    QMenu* createContextMenu(const QPoint& position);

Q_SIGNALS:
    void countsChanged(const TextCounts& counts);
    // The runs and counts of the current text are in place.
    void analysed();
    // The last slice of a long text is in.
    void filled();

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void textEdited(int position, int removed, int added);
    void startAnalysis();
    void analysisDone(quint64 revision, const std::vector<KindRun>& runs, TextCounts counts);
    bool spellMenu(QMenu* menu, const QPoint& position);
    // The spelling menu's parts for the misspelled `word` at `wordStart` (`length` long).
    QList<QAction*> suggestionActions(QMenu* menu, const QString& word, int wordStart, int length);
    QList<QAction*> dictionaryActions(QMenu* menu, const QString& word);
    static QAction* separatorAction(QMenu* menu);
    void keepPlainText(const QString& text);
    // Narrows the selection of a triple click (the whole text block) to the line at `position`.
    void selectLineOnly(int position);
    // The line holding `position`, from its start to past its break (or the text's end).
    std::pair<int, int> lineAround(int position) const;
    void startFill(const QString& text, qsizetype at, const QTextCursor& cursor, bool load,
                   const LineGroups& groups);
    void fillSlice();
    void endFill();

    MarkdownHighlighter* m_highlighter = nullptr;
    QTimer* m_pause = nullptr;
    quint64 m_revision = 0;
    quint64 m_analysedRevision = 0;
    bool m_analysing = false;
    TextCounts m_counts;
    // A long text went in with its lines in groups (LineGroups): a block may hold many lines.
    bool m_grouped = false;
    bool m_loading = false;
    QElapsedTimer m_doubleClicked; // since the last double click: a press soon after is a third
    QPoint m_doubleClickedAt;
    // A drag that began with a triple click in grouped text goes by lines: the first line's
    // start and end while the button is down, -1 otherwise.
    int m_lineDragStart = -1;
    int m_lineDragEnd = -1;
    mutable QString m_plainText;
    mutable quint64 m_plainTextRevision = ~quint64(0);
    struct Fill
    {
        QString text;
        qsizetype at = 0;    // what of `text` is in
        QTextCursor cursor;  // where the next slice goes; follows any other edit
        LineGroups groups;   // how the lines of the slices after are laid into blocks
        bool load = false; // a load (no undo) or an insertion (one undo step)
        bool active = false;
        bool wasReadOnly = false;
        bool inSlice = false;      // a slice is going in
        bool otherEdits = false;   // the text was edited otherwise while it filled
        quint64 generation = 0;
    } m_fill;
};
