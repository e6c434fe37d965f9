// The find and replace bar shown below an editor.
#pragma once

#include "ui/editor/TextFinder.h"

#include <QWidget>

class MatchCount;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

// The find and replace bar below an editor (not a dialog): Find with next/previous, match
// case and whole words, and a replace row shown on demand. It finds as the user types, counts
// the matches and highlights those on screen. Tab goes from Find to Replace. Escape closes it
// and returns to the editor.
class FindBar final : public QWidget
{
    Q_OBJECT

public:
    FindBar(QPlainTextEdit* editor, QWidget* parent);

    QPlainTextEdit* editor() const { return m_editor; }

    // Opens the bar with the find field focused (the editor's selection as the text to find).
    void showFind();
    // Opens the bar with the replace row as well.
    void showReplace();
    void findNext();
    void findPrevious();
    // Replaces the selected match, then finds the next one.
    void replace();
    // Replaces every match in one undo step.
    void replaceAll();
    void close();

    QLineEdit* findField() const { return m_find; }
    QLineEdit* replaceField() const { return m_replace; }
    QCheckBox* caseBox() const { return m_case; }
    QCheckBox* wholeWordsBox() const { return m_wholeWords; }
    // "Search wrapped", "Not found", "3 replaced", or empty.
    QString status() const;
    // "2 of 5", "5 matches", "1000+ matches", or empty (nothing to find, or no match).
    QString countText() const;
    // The matches highlighted in the editor (those in and near the visible part).
    QList<QTextCursor> highlighted() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The bar's buttons, which it needs only while it is built.
    struct Buttons
    {
        QToolButton* previous = nullptr;
        QToolButton* next = nullptr;
        QToolButton* close = nullptr;
        QPushButton* replace = nullptr;
        QPushButton* replaceAll = nullptr;
    };
    QHBoxLayout* makeFindRow(Buttons& buttons);
    QWidget* makeReplaceRow(Buttons& buttons);
    void connectButtons(const Buttons& buttons);
    void orderTabs(const Buttons& buttons);
    void makeTimers();
    // Finds as the user types, and counts and highlights again as the editor changes.
    void followFieldsAndEditor();

    void open(bool withReplace);
    void find(bool backward);
    TextFinder::Options options(bool backward) const;
    void setStatus(const QString& text);
    void findAsTyped();
    // Counts and highlights again after the text to find, the options or the document changed.
    void refreshMatches();
    void showCount();
    void highlightVisible();
    void setHighlights(const QList<QTextCursor>& matches);

    QPlainTextEdit* m_editor;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QCheckBox* m_case;
    QCheckBox* m_wholeWords;
    QLabel* m_status;
    QLabel* m_count;
    QWidget* m_replaceRow;
    MatchCount* m_matches;
    QTimer* m_highlightTimer;
    QTimer* m_typingTimer;
    QList<QTextCursor> m_highlighted;
};
