// The find and replace bar: its rows, finding as the user types, highlighting the matches.
#include "ui/editor/FindBar.h"

#include "ui/editor/LineGroups.h"
#include "ui/editor/MatchCount.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// Marks the editor's extra selections that are the find bar's own highlights.
constexpr int highlightProperty = QTextFormat::UserProperty + 0x0f1d;
// Lines above and below the visible part that are highlighted too, for a small scroll.
constexpr int highlightMarginLines = 20;
// Above this size, the search as you type waits until the typing pauses.
constexpr int largeDocumentCharacters = 1000000;
constexpr int typingPauseMs = 250;

// Linear blend per channel, `amount` of `over` and the rest of `base`: with amount 0.35, a red of
// 1.0 over a red of 0.0 gives 0.35. Alpha is not blended, so the result is opaque.
QColor mixed(const QColor& over, const QColor& base, double amount)
{
    return QColor::fromRgbF(float(over.redF() * amount + base.redF() * (1 - amount)),
                            float(over.greenF() * amount + base.greenF() * (1 - amount)),
                            float(over.blueF() * amount + base.blueF() * (1 - amount)));
}

} // namespace

FindBar::FindBar(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    // The bar's name follows its editor's, so an editor named "css" gives a bar named
    // "cssFindBar".
    setObjectName(editor->objectName() + QStringLiteral("FindBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    Buttons buttons;
    // The find row is only a layout, but the replace row is its own widget, so open can show or
    // hide it whole.
    layout->addLayout(makeFindRow(buttons));
    layout->addWidget(makeReplaceRow(buttons));
    // The Buttons struct is filled by the two row builders and lives only in this constructor.
    // After this, the buttons are reached only through their connections and the tab chain.
    connectButtons(buttons);
    orderTabs(buttons);
    // The timers exist before followFieldsAndEditor, whose handlers start them.
    makeTimers();
    followFieldsAndEditor();
    // The bar starts hidden; showFind and showReplace open it.
    hide();
}

QHBoxLayout* FindBar::makeFindRow(Buttons& buttons)
{
    auto* findRow = new QHBoxLayout();
    m_find = new QLineEdit(this);
    m_find->setPlaceholderText(QStringLiteral("Find"));
    m_find->setClearButtonEnabled(true);
    buttons.previous = new QToolButton(this);
    buttons.previous->setText(QStringLiteral("▲"));
    buttons.previous->setToolTip(QStringLiteral("Find Previous (Shift+F3)"));
    buttons.next = new QToolButton(this);
    buttons.next->setText(QStringLiteral("▼"));
    buttons.next->setToolTip(QStringLiteral("Find Next (F3)"));
    m_case = new QCheckBox(QStringLiteral("Match Case"), this);
    m_wholeWords = new QCheckBox(QStringLiteral("Whole Words"), this);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    m_status = new QLabel(this);
    buttons.close = new QToolButton(this);
    buttons.close->setText(QStringLiteral("✕"));
    buttons.close->setToolTip(QStringLiteral("Close (Escape)"));
    buttons.close->setAutoRaise(true);
    // Stretch 1 gives the find field all spare width; the buttons, boxes and labels keep their
    // natural size.
    findRow->addWidget(m_find, 1);
    findRow->addWidget(buttons.previous);
    findRow->addWidget(buttons.next);
    findRow->addWidget(m_case);
    findRow->addWidget(m_wholeWords);
    findRow->addWidget(m_count);
    findRow->addWidget(m_status);
    findRow->addWidget(buttons.close);
    return findRow;
}

QWidget* FindBar::makeReplaceRow(Buttons& buttons)
{
    // The zero-margin layout lines the replace row up with the find row above it.
    m_replaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setPlaceholderText(QStringLiteral("Replace with"));
    buttons.replace = new QPushButton(QStringLiteral("Replace"), m_replaceRow);
    buttons.replaceAll = new QPushButton(QStringLiteral("Replace All"), m_replaceRow);
    replaceRow->addWidget(m_replace, 1);
    replaceRow->addWidget(buttons.replace);
    replaceRow->addWidget(buttons.replaceAll);
    return m_replaceRow;
}

void FindBar::connectButtons(const Buttons& buttons)
{
    connect(buttons.previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(buttons.next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(buttons.close, &QToolButton::clicked, this, &FindBar::close);
    connect(buttons.replace, &QPushButton::clicked, this, &FindBar::replace);
    connect(buttons.replaceAll, &QPushButton::clicked, this, &FindBar::replaceAll);
}

void FindBar::orderTabs(const Buttons& buttons)
{
    // From the text to find straight on to its replacement; the rest of the bar follows.
    QWidget::setTabOrder(m_find, m_replace);
    // Each call chains a widget after the one before. The replace field stays second even while
    // its row is hidden, since hidden widgets take no focus and Tab then goes on to the arrows.
    QWidget::setTabOrder(m_replace, buttons.previous);
    QWidget::setTabOrder(buttons.previous, buttons.next);
    QWidget::setTabOrder(buttons.next, m_case);
    QWidget::setTabOrder(m_case, m_wholeWords);
    QWidget::setTabOrder(m_wholeWords, buttons.replace);
    QWidget::setTabOrder(buttons.replace, buttons.replaceAll);
    QWidget::setTabOrder(buttons.replaceAll, buttons.close);
}

void FindBar::makeTimers()
{
    m_matches = new MatchCount(this);
    // MatchCount may still be counting after start returns; its finished signal is what fills the
    // count label.
    connect(m_matches, &MatchCount::finished, this, &FindBar::showCount);
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    // Single-shot with interval 0: a scroll, a resize and an edit in one pass of the event loop
    // restart the same timer, so highlightVisible runs once after all of them.
    m_highlightTimer->setInterval(0);
    connect(m_highlightTimer, &QTimer::timeout, this, &FindBar::highlightVisible);
    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(typingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, &FindBar::findAsTyped);
}

void FindBar::followFieldsAndEditor()
{
    // textEdited comes only from the user's typing, not from setText, so the selection copied into
    // the field by open does not move the cursor.
    connect(m_find, &QLineEdit::textEdited, this, [this] {
        setStatus(QString());
        // Above a million characters, each keystroke only restarts the 250 ms timer, so a burst of
        // typing costs one search. Smaller documents search at once.
        if (m_editor->document()->characterCount() > largeDocumentCharacters) {
            m_typingTimer->start();
        } else {
            findAsTyped();
        }
    });
    // A changed option counts and highlights again but leaves the cursor where it is.
    connect(m_case, &QCheckBox::toggled, this, &FindBar::refreshMatches);
    connect(m_wholeWords, &QCheckBox::toggled, this, &FindBar::refreshMatches);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FindBar::refreshMatches);
    // A moved cursor changes only the "n of m" ordinal, never the total, so only the label is
    // redrawn.
    connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this, &FindBar::showCount);
    // Scrolled (the editor moves its scroll bar with its signals blocked, so it is asked).
    connect(m_editor, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
        // updateRequest also comes with dy 0 for plain repaints; only a vertical scroll brings new
        // lines into view.
        if (dy != 0 && isVisible()) {
            m_highlightTimer->start();
        }
    });
    // The viewport's own events are watched for a resize or a palette change (see eventFilter).
    m_editor->viewport()->installEventFilter(this);
    connect(m_replace, &QLineEdit::returnPressed, this, &FindBar::replace);
    m_find->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while focus is in the bar or its children, so it never reaches the
    // editor's own Escape handling.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::close);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // A new size shows other lines; a new palette (light to dark) needs other colours.
    if (watched == m_editor->viewport() && isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::PaletteChange)) {
        m_highlightTimer->start();
    }
    // Return finds forward and Shift+Return finds backward. Returning true keeps the key from the
    // line edit.
    if (watched == m_find && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::showFind()
{
    open(false);
}

void FindBar::showReplace()
{
    open(true);
}

void FindBar::open(bool withReplace)
{
    const QTextCursor cursor = m_editor->textCursor();
    // selectedText gives a block break as U+2029 and a line break inside a grouped block as
    // U+2028. Only a selection inside one line becomes the text to find.
    if (cursor.hasSelection() && !cursor.selectedText().contains(QChar::ParagraphSeparator) &&
        !cursor.selectedText().contains(QChar::LineSeparator)) {
        m_find->setText(cursor.selectedText());
    }
    // A read-only editor never shows the replace row, even through showReplace.
    m_replaceRow->setVisible(withReplace && !m_editor->isReadOnly());
    setStatus(QString());
    // The bar is shown before refreshMatches, which clears everything while the bar is hidden.
    show();
    m_find->setFocus();
    // The whole field is selected, so typing replaces the earlier text to find.
    m_find->selectAll();
    refreshMatches();
}

void FindBar::close()
{
    // The bar is hidden first, so refreshMatches clears the count and the highlights. Stopping the
    // typing timer keeps a pending search from moving the cursor after the bar is closed.
    hide();
    m_typingTimer->stop();
    refreshMatches();
    m_editor->setFocus();
}

TextFinder::Options FindBar::options(bool backward) const
{
    TextFinder::Options result;
    result.caseSensitive = m_case->isChecked();
    result.wholeWords = m_wholeWords->isChecked();
    result.backward = backward;
    return result;
}

void FindBar::setStatus(const QString& text)
{
    m_status->setText(text);
}

QString FindBar::status() const
{
    return m_status->text();
}

void FindBar::findNext()
{
    find(false);
}

void FindBar::findPrevious()
{
    find(true);
}

void FindBar::find(bool backward)
{
    // With nothing to find, F3 or a click opens the bar instead of searching; if the bar is
    // already open, nothing happens.
    if (m_find->text().isEmpty()) {
        if (isHidden()) {
            showFind();
        }
        return;
    }
    const TextFinder::Found found =
        TextFinder::find(m_editor->document(), m_editor->textCursor(), m_find->text(),
                         options(backward));
    // A null match leaves the editor's cursor and selection as they were.
    if (found.match.isNull()) {
        setStatus(QStringLiteral("Not found"));
        return;
    }
    // Selecting the match moves the cursor, and cursorPositionChanged then updates the "n of m"
    // label.
    m_editor->setTextCursor(found.match);
    m_editor->ensureCursorVisible();
    setStatus(found.wrapped ? QStringLiteral("Search wrapped") : QString());
}

void FindBar::findAsTyped()
{
    const QString text = m_find->text();
    if (!text.isEmpty()) {
        // From the start of the current match, so that it grows in place as the text does.
        QTextCursor from = m_editor->textCursor();
        // For example, with "ab" selected at 10–12 and "abc" now typed, the search starts at 10
        // and finds "abc" there, not a later one after 12.
        from.setPosition(from.selectionStart());
        const TextFinder::Found found =
            TextFinder::find(m_editor->document(), from, text, options(false));
        if (found.match.isNull()) {
            setStatus(QStringLiteral("Not found"));
        } else {
            m_editor->setTextCursor(found.match);
            m_editor->ensureCursorVisible();
            setStatus(found.wrapped ? QStringLiteral("Search wrapped") : QString());
        }
    }
    // This runs even for an empty field, where refreshMatches clears the count and the highlights.
    refreshMatches();
}

void FindBar::refreshMatches()
{
    if (isHidden() || m_find->text().isEmpty()) {
        m_matches->clear();
        m_count->clear();
        m_highlightTimer->stop();
        setHighlights({});
        return;
    }
    // The count is started first; the highlight pass waits for the event loop, so edits made
    // together are highlighted once.
    m_matches->start(m_editor->document(), m_find->text(), options(false));
    m_highlightTimer->start();
}

QString FindBar::countText() const
{
    return m_count->text();
}

void FindBar::showCount()
{
    // While a count runs, the old label stays; finished calls this again with the new total.
    if (m_matches->counting()) {
        return;
    }
    const int total = m_matches->total();
    if (isHidden() || m_find->text().isEmpty() || total == 0) {
        m_count->clear();
        return;
    }
    if (m_matches->overLimit()) {
        // Past MatchCount::limit, the total is not known, so the label gives the limit with a "+".
        m_count->setText(QStringLiteral("%1+ matches").arg(MatchCount::limit));
        return;
    }
    const QTextCursor cursor = m_editor->textCursor();
    // The ordinal is given only when the selection is exactly a match under the current options.
    // With 5 matches and the second selected, the label reads "2 of 5"; with only a caret, it
    // reads "5 matches".
    const int ordinal = TextFinder::selects(cursor, m_find->text(), options(false))
                            ? m_matches->ordinalAt(cursor.selectionStart())
                            : 0;
    if (ordinal > 0) {
        m_count->setText(QStringLiteral("%1 of %2").arg(ordinal).arg(total));
    } else {
        m_count->setText(total == 1 ? QStringLiteral("1 match")
                                    : QStringLiteral("%1 matches").arg(total));
    }
}

void FindBar::highlightVisible()
{
    const QString text = m_find->text();
    if (isHidden() || text.isEmpty()) {
        setHighlights({});
        return;
    }
    // Only what is on screen (and a little around it): the work stays small however long the
    // text is.
    QWidget* viewport = m_editor->viewport();
    const QTextDocument* document = m_editor->document();
    // The positions at the viewport's top-left and bottom-right corners bound the visible text.
    const int top = m_editor->cursorForPosition(QPoint(0, 0)).position();
    const int bottom =
        m_editor->cursorForPosition(QPoint(viewport->width() - 1, viewport->height() - 1)).position();
    // Margins of 20 lines each way are counted in lines, including those inside a grouped block,
    // so a block of 32 lines is not taken whole.
    const int from = LineGroups::lineStartAbove(document, top, highlightMarginLines);
    const int to = LineGroups::lineEndBelow(document, bottom, highlightMarginLines);
    const TextFinder::Options forward = options(false);
    QList<QTextCursor> matches;
    // The limit is checked between blocks, so every match of the last block taken is added.
    for (QTextBlock block = document->findBlock(from);
         block.isValid() && block.position() <= to && matches.size() < MatchCount::limit;
         block = block.next()) {
        for (const int start : TextFinder::matchesInBlock(block, text, forward)) {
            // matchesInBlock covers its whole block, which may reach past the margins; matches
            // outside from–to are dropped.
            if (start < from || start > to) {
                continue;
            }
            QTextCursor match(m_editor->document());
            match.setPosition(start);
            // Each match spans the length of the text to find.
            match.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
            matches.append(match);
        }
    }
    setHighlights(matches);
}

void FindBar::setHighlights(const QList<QTextCursor>& matches)
{
    // Nothing was shown and nothing is to be shown, so the editor's extra selections are left
    // alone.
    if (matches.isEmpty() && m_highlighted.isEmpty()) {
        return;
    }
    m_highlighted = matches;
    // Other extra selections of the editor stay as they are.
    QList<QTextEdit::ExtraSelection> selections;
    for (const QTextEdit::ExtraSelection& selection : m_editor->extraSelections()) {
        // Only the selections carrying highlightProperty, set below by an earlier call, are
        // replaced.
        if (!selection.format.hasProperty(highlightProperty)) {
            selections.append(selection);
        }
    }
    // The palette's highlight, faint over the editor's base: readable in light and dark.
    const QColor background = mixed(m_editor->palette().color(QPalette::Highlight),
                                    m_editor->palette().color(QPalette::Base), 0.35);
    for (const QTextCursor& match : matches) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = match;
        selection.format.setBackground(background);
        selection.format.setProperty(highlightProperty, true);
        selections.append(selection);
    }
    m_editor->setExtraSelections(selections);
}

QList<QTextCursor> FindBar::highlighted() const
{
    return m_highlighted;
}

void FindBar::replace()
{
    if (m_editor->isReadOnly()) {
        return;
    }
    QTextCursor cursor = m_editor->textCursor();
    // Only an exact match under the current options is replaced, so a first press on an unselected
    // match just selects it.
    if (TextFinder::selects(cursor, m_find->text(), options(false))) {
        // insertText replaces the selection and leaves the cursor after the new text, so findNext
        // goes on past it and never matches inside the replacement.
        cursor.insertText(m_replace->text());
        m_editor->setTextCursor(cursor);
    }
    findNext();
}

void FindBar::replaceAll()
{
    if (m_editor->isReadOnly()) {
        return;
    }
    const int count = TextFinder::replaceAll(m_editor->document(), m_find->text(),
                                             m_replace->text(), options(false));
    // A count of 0 shows "Not found"; any other shows, for example, "3 replaced".
    setStatus(count == 0 ? QStringLiteral("Not found")
                         : QStringLiteral("%1 replaced").arg(count));
}
