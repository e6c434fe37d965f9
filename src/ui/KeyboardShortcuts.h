// Help › Keyboard Shortcuts: every menu command with its shortcut, built from the menus.
#pragma once

#include <QDialog>

class QMenuBar;
class QTableWidget;

// Help › Keyboard Shortcuts: every command of the menus with its shortcut, menu by menu, and
// the keys that move between the parts of the window. Built from the menus themselves, so it
// always matches them.
class KeyboardShortcuts final : public QDialog
{
    Q_OBJECT

public:
    KeyboardShortcuts(const QMenuBar* menus, QWidget* parent);

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
};
