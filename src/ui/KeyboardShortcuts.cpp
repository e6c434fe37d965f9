// Help › Keyboard Shortcuts: every menu command with its shortcut, built from the menus.
#include "ui/KeyboardShortcuts.h"

#include "ui/PaletteColours.h"
#include "ui/ScreenPlacement.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Strips Qt mnemonic markers from a menu or action text: a lone ampersand is removed and a doubled
// one becomes a literal ampersand, so "&File" becomes "File".
QString withoutMnemonic(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

using Rows = QList<QPair<QString, QString>>;

// Every command of the menus ("File › Save") with its shortcut, menu by menu.
Rows menuRows(const QMenuBar* menus)
{
    Rows rows;
    // Without a menu bar the list is empty, and the dialog then shows only the navigation rows.
    if (!menus) {
        return rows;
    }
    // Only top-level entries that open a menu are read, and only one level deep: separators and
    // entries that open a submenu are skipped, so submenu commands never appear.
    for (const QAction* menuAction : menus->actions()) {
        const QMenu* menu = menuAction->menu();
        if (!menu) {
            continue;
        }
        const QString menuTitle = withoutMnemonic(menu->title());
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator() || action->menu()) {
                continue;
            }
            // For example, menu "&File" with action "Save &As…" gives "File › Save As": the
            // mnemonic and the trailing ellipsis are both removed.
            const QString command = menuTitle + QStringLiteral(" \u203A ") +
                                    withoutMnemonic(action->text()).remove(QChar(0x2026));
            // An action without a shortcut gets an empty Shortcut cell; NativeText spells keys as
            // the platform shows them.
            rows.append({command, action->shortcut().toString(QKeySequence::NativeText)});
        }
    }
    return rows;
}

// Moving around the window.
Rows navigationRows()
{
    // These keys are fixed text, not read from any action, so they must be kept in step with the
    // window by hand.
    return {{QStringLiteral("Next field or view"), QStringLiteral("Tab")},
            {QStringLiteral("Previous field or view"), QStringLiteral("Shift+Tab")},
            {QStringLiteral("Next tab of the editing area"), QStringLiteral("Ctrl+Tab")},
            {QStringLiteral("Open or close a blog in the outline"), QStringLiteral("Right / Left")},
            {QStringLiteral("Open the menus"), QStringLiteral("Alt, or F10")}};
}

void fillTable(QTableWidget* table, const Rows& rows)
{
    table->setObjectName(QStringLiteral("shortcutsTable"));
    table->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut")});
    // The row count must be set before setItem, which only fills rows that already exist.
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(rows.at(row).first));
        table->setItem(row, 1, new QTableWidgetItem(rows.at(row).second));
    }
    // Read-only, with whole rows selected, so a screen reader moves over command and shortcut
    // together.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

} // namespace

KeyboardShortcuts::KeyboardShortcuts(const QMenuBar* menus, QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(this))
{
    setObjectName(QStringLiteral("keyboardShortcuts"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    // The dialog deletes itself when closed, so a pointer from table() must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Menu commands come first, in menu order, and the navigation keys follow.
    fillTable(m_table, menuRows(menus) + navigationRows());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    PaletteColours::markCloseButton(buttons);
    // The Close button emits rejected, which closes the dialog and so deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(560, 620);
    ScreenPlacement::fitOnScreen(this);
}
