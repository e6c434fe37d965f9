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

QString withoutMnemonic(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

KeyboardShortcuts::KeyboardShortcuts(const QMenuBar* menus, QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(this))
{
    setObjectName(QStringLiteral("keyboardShortcuts"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setAttribute(Qt::WA_DeleteOnClose);

    QList<QPair<QString, QString>> rows;
    if (menus) {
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
                const QString command = menuTitle + QStringLiteral(" \u203A ") +
                                        withoutMnemonic(action->text()).remove(QChar(0x2026));
                rows.append({command, action->shortcut().toString(QKeySequence::NativeText)});
            }
        }
    }
    // Moving around the window.
    rows.append({QStringLiteral("Next field or view"), QStringLiteral("Tab")});
    rows.append({QStringLiteral("Previous field or view"), QStringLiteral("Shift+Tab")});
    rows.append({QStringLiteral("Next tab of the editing area"), QStringLiteral("Ctrl+Tab")});
    rows.append({QStringLiteral("Open or close a blog in the outline"),
                 QStringLiteral("Right / Left")});
    rows.append({QStringLiteral("Open the menus"), QStringLiteral("Alt, or F10")});

    m_table->setObjectName(QStringLiteral("shortcutsTable"));
    m_table->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut")});
    m_table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(rows.at(row).first));
        m_table->setItem(row, 1, new QTableWidgetItem(rows.at(row).second));
    }
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    PaletteColours::markCloseButton(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(560, 620);
    ScreenPlacement::fitOnScreen(this);
}
