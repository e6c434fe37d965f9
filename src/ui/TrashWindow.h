#pragma once

#include "records/HistoryStore.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;
class WindowOperations;

// Blog › Trash…: deleted articles and blogs with when they were deleted; Restore puts the
// selected one back, Empty Trash erases everything for good (after a question).
class TrashWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit TrashWindow(WindowOperations& window, QWidget* parent = nullptr);

    void reload();
    void restoreSelected();
    void emptyTrash();

    QTreeWidget* itemList() const { return m_list; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* emptyButton() const { return m_empty; }
    const QList<HistoryStore::TrashItem>& items() const { return m_items; }

private:
    WindowOperations& m_window;
    QList<HistoryStore::TrashItem> m_items;
    QLabel* m_status = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_empty = nullptr;
};
