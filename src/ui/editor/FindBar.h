#pragma once

#include "ui/editor/TextFinder.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The find and replace bar below an editor (not a dialog): Find with next/previous, match
// case and whole words, and a replace row shown on demand. Escape closes it and returns to
// the editor.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(bool withReplace);
    void find(bool backward);
    TextFinder::Options options(bool backward) const;
    void setStatus(const QString& text);

    QPlainTextEdit* m_editor;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QCheckBox* m_case;
    QCheckBox* m_wholeWords;
    QLabel* m_status;
    QWidget* m_replaceRow;
};
