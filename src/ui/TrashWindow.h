// Blog › Trash…: deleted articles and blogs, Restore and Empty Trash.
#pragma once

#include "records/HistoryStore.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;
class WindowOperations;

// Blog › Trash…: deleted articles and blogs with when they were deleted; Restore puts the
// selected one back, Empty Trash erases everything for good (after a question). The list is
// read on the history's own thread: another program holding the history file never stops
// the window, which says so when the trash cannot be read.
class TrashWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit TrashWindow(WindowOperations& window, QWidget* parent = nullptr);

    // Reads the list again; the window shows it when it arrives.
    void reload();
    void restoreSelected();
    void emptyTrash();

    // Whether a read of the list is under way.
    bool reading() const { return m_reading; }
    QLabel* statusLabel() const { return m_status; }
    QTreeWidget* itemList() const { return m_list; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* emptyButton() const { return m_empty; }
    const QList<HistoryStore::TrashItem>& items() const { return m_items; }

private:
    void showRead(const HistoryStore::TrashRead& read);

    WindowOperations& m_window;
    QList<HistoryStore::TrashItem> m_items;
    bool m_reading = false;
    int m_reads = 0; // only the answer to the latest read is shown
    QLabel* m_status = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_empty = nullptr;
};
