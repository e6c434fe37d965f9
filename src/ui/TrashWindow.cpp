// Blog › Trash…: deleted articles and blogs, Restore and Empty Trash.
#include "ui/TrashWindow.h"

#include "model/Model.h"
#include "model/TrashCommands.h"
#include "model/WindowOperations.h"
#include "platform/MainThread.h"
#include "ui/PaletteColours.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TrashWindow::TrashWindow(WindowOperations& window, QWidget* parent)
    : QDialog(parent), m_window(window)
{
    // This builds the list and the buttons, then starts the first read, so the window opens with a
    // reading message and fills itself when the answer arrives.
    setObjectName(QStringLiteral("TrashWindow"));
    setWindowTitle(QStringLiteral("Trash"));
    resize(560, 380);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("trashList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Deleted"), QStringLiteral("Kind"), QStringLiteral("When")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::ActionRole);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_empty = buttons->addButton(QStringLiteral("Empty Trash…"), QDialogButtonBox::DestructiveRole);
    m_empty->setObjectName(QStringLiteral("emptyTrashButton"));
    buttons->addButton(QDialogButtonBox::Close);
    PaletteColours::markCloseButton(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_restore, &QPushButton::clicked, this, &TrashWindow::restoreSelected);
    connect(m_empty, &QPushButton::clicked, this, &TrashWindow::emptyTrash);
    // Restore is usable only while a row is current; reload and showRead switch it off again after
    // rebuilding the list.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(m_list->currentIndex().isValid()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    reload();
}

void TrashWindow::reload()
{
    m_list->clear();
    m_items.clear();
    // Both buttons stay off until an answer arrives, so nothing acts on a list that is being
    // replaced.
    m_restore->setEnabled(false);
    m_empty->setEnabled(false);
    HistoryStore* history = m_window.model().history.get();
    // With no history open, the answer is given at once through showRead and no read is started.
    if (!history) {
        showRead({{}, QStringLiteral("history is not open"), true});
        return;
    }
    m_reading = true;
    m_status->setText(QStringLiteral("Reading the trash…"));
    // Each read gets a number, and only the answer whose number still matches m_reads is shown.
    // With reads 1 and 2 under way, the answer to 1 finds m_reads at 2 and is dropped. The
    // QPointer drops answers that arrive after the window is gone.
    const int read = ++m_reads;
    const QPointer<TrashWindow> self(this);
    history->readTrashItems([self, read](const HistoryStore::TrashRead& result) {
        // The answer is handed back to the main thread before any widget is touched.
        MainThread::post([self, read, result] {
            if (self && read == self->m_reads) {
                self->showRead(result);
            }
        });
    });
}

void TrashWindow::showRead(const HistoryStore::TrashRead& read)
{
    m_reading = false;
    m_items = read.items;
    // The status tells one thing, in this order: trash off, read failed, trash empty, and
    // otherwise the usual note. The items from the answer are listed in every case.
    if (read.off) {
        m_status->setText(QStringLiteral("The trash is off: ") + read.failure +
                          QStringLiteral(" (see the debug log)."));
    } else if (!read.failure.isEmpty()) {
        m_status->setText(QStringLiteral("The trash cannot be read now: ") + read.failure +
                          QStringLiteral("."));
    } else if (m_items.isEmpty()) {
        m_status->setText(QStringLiteral("The trash is empty."));
    } else {
        m_status->setText(QStringLiteral("Deleted articles and blogs stay here for 30 days. Restored "
                                         "ones come back with their dates and need publishing again."));
    }
    const QLocale locale;
    for (const HistoryStore::TrashItem& item : std::as_const(m_items)) {
        const bool isBlog = item.kind == HistoryStore::TrashItem::Kind::Blog;
        m_list->addTopLevelItem(new QTreeWidgetItem(
            {item.label, isBlog ? QStringLiteral("Blog") : QStringLiteral("Article"),
             locale.toString(item.deletedAt.toQDateTime().toLocalTime(), QLocale::ShortFormat)}));
    }
    // The rebuilt list has no selection, so Restore is off. Empty Trash is on only when there is
    // something in the trash.
    m_restore->setEnabled(false);
    m_empty->setEnabled(!m_items.isEmpty());
}

void TrashWindow::restoreSelected()
{
    // Rows were added in the order of m_items, so a row number indexes it directly. With no
    // current item the row is -1, and the method ends here.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= m_items.size()) {
        return;
    }
    // Restore is disabled while the restore runs. The reload afterwards, whatever the outcome,
    // sets the buttons again, and it is skipped if the window has closed in the meantime.
    m_restore->setEnabled(false);
    TrashCommands::restore(m_window, m_items.at(row), [window = QPointer<TrashWindow>(this)](bool) {
        if (window) {
            window->reload();
        }
    });
}

void TrashWindow::emptyTrash()
{
    // The list is read again right after the command returns.
    TrashCommands::emptyTrash(m_window);
    reload();
}
