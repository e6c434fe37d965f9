#include "ui/editor/FindBar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

FindBar::FindBar(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(editor->objectName() + QStringLiteral("FindBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);

    auto* findRow = new QHBoxLayout();
    m_find = new QLineEdit(this);
    m_find->setPlaceholderText(QStringLiteral("Find"));
    m_find->setClearButtonEnabled(true);
    auto* previous = new QToolButton(this);
    previous->setText(QStringLiteral("▲"));
    previous->setToolTip(QStringLiteral("Find Previous (Shift+F3)"));
    auto* next = new QToolButton(this);
    next->setText(QStringLiteral("▼"));
    next->setToolTip(QStringLiteral("Find Next (F3)"));
    m_case = new QCheckBox(QStringLiteral("Match Case"), this);
    m_wholeWords = new QCheckBox(QStringLiteral("Whole Words"), this);
    m_status = new QLabel(this);
    auto* closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("Close (Escape)"));
    closeButton->setAutoRaise(true);
    findRow->addWidget(m_find, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(m_case);
    findRow->addWidget(m_wholeWords);
    findRow->addWidget(m_status);
    findRow->addWidget(closeButton);
    layout->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setPlaceholderText(QStringLiteral("Replace with"));
    auto* replaceButton = new QPushButton(QStringLiteral("Replace"), m_replaceRow);
    auto* replaceAllButton = new QPushButton(QStringLiteral("Replace All"), m_replaceRow);
    replaceRow->addWidget(m_replace, 1);
    replaceRow->addWidget(replaceButton);
    replaceRow->addWidget(replaceAllButton);
    layout->addWidget(m_replaceRow);

    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::close);
    connect(replaceButton, &QPushButton::clicked, this, &FindBar::replace);
    connect(replaceAllButton, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(m_find, &QLineEdit::textEdited, this, [this] { setStatus(QString()); });
    connect(m_replace, &QLineEdit::returnPressed, this, &FindBar::replace);
    m_find->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::close);

    hide();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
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
    if (cursor.hasSelection() && !cursor.selectedText().contains(QChar::ParagraphSeparator)) {
        m_find->setText(cursor.selectedText());
    }
    m_replaceRow->setVisible(withReplace && !m_editor->isReadOnly());
    setStatus(QString());
    show();
    m_find->setFocus();
    m_find->selectAll();
}

void FindBar::close()
{
    hide();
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
    if (m_find->text().isEmpty()) {
        if (isHidden()) {
            showFind();
        }
        return;
    }
    const TextFinder::Found found =
        TextFinder::find(m_editor->document(), m_editor->textCursor(), m_find->text(),
                         options(backward));
    if (found.match.isNull()) {
        setStatus(QStringLiteral("Not found"));
        return;
    }
    m_editor->setTextCursor(found.match);
    m_editor->ensureCursorVisible();
    setStatus(found.wrapped ? QStringLiteral("Search wrapped") : QString());
}

void FindBar::replace()
{
    if (m_editor->isReadOnly()) {
        return;
    }
    QTextCursor cursor = m_editor->textCursor();
    if (TextFinder::selects(cursor, m_find->text(), options(false))) {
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
    setStatus(count == 0 ? QStringLiteral("Not found")
                         : QStringLiteral("%1 replaced").arg(count));
}
