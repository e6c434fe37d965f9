// Article › History…: an article's versions, their differences from the current text, and Restore.
#include "ui/HistoryWindow.h"

#include "model/HistoryCommands.h"
#include "model/Model.h"
#include "records/TextDiff.h"
#include "model/WindowOperations.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "ui/PaletteColours.h"
#include "ui/ScreenPlacement.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

HistoryWindow::HistoryWindow(WindowOperations& window, ArticlePtr article, QWidget* parent)
    : QDialog(parent), m_window(window), m_article(std::move(article))
{
    // Object names let the parts be found with findChild.
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("History of ") + m_article->title);
    resize(900, 600);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("historyStatus"));
    m_status->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("versionList"));
    m_diff = new QTextBrowser(this);
    m_diff->setObjectName(QStringLiteral("differenceView"));
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_list);
    splitter->addWidget(m_diff);
    // The two widths add up to the 900 of the initial size.
    splitter->setSizes({280, 620});

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::ActionRole);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setToolTip(QStringLiteral("Make this version the article's text; the current text stays in the history"));
    buttons->addButton(QDialogButtonBox::Close);
    PaletteColours::markCloseButton(buttons);
    // The Close button has the reject role, so clicking it emits rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_restore, &QPushButton::clicked, this, &HistoryWindow::restoreSelected);
    // reload's setCurrentRow(0) fires this, showing the first version at once; clear() fires it
    // with -1, which empties the view.
    connect(m_list, &QListWidget::currentRowChanged, this, &HistoryWindow::showSelected);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);
    // Runs after every widget exists, since it writes to the status, list and Restore button, and
    // before fitOnScreen, so the list's minimum width is already set.
    reload();
    ScreenPlacement::fitOnScreen(this);
}

QString HistoryWindow::differenceHtml(const QString& before, const QString& after,
                                      const QPalette& palette)
{
    const PaletteColours colours(palette);
    // QColor::name() gives "#rrggbb", so a tint becomes "color:#rrggbb; background-color:#rrggbb".
    const auto style = [](const PaletteColours::Tint& tint) -> QString {
        return QStringLiteral("color:") + tint.text.name() + QStringLiteral("; background-color:") +
               tint.background.name();
    };
    const QString added = style(colours.added());
    const QString removed = style(colours.removed());
    QString html = QStringLiteral("<pre style=\"white-space: pre-wrap; font-family: sans-serif\">");
    // Same segments are plain, Added ones take the added tint, and Removed ones take the removed
    // tint struck through; each segment is escaped first, so "x < y" in an article shows as
    // written.
    for (const TextDiff::Segment& segment : TextDiff::words(before, after)) {
        const QString text = segment.text.toHtmlEscaped();
        switch (segment.kind) {
        case TextDiff::Segment::Kind::Same:
            html += text;
            break;
        case TextDiff::Segment::Kind::Added:
            html += QStringLiteral("<span style=\"") + added + QStringLiteral("\" title=\"added\">") +
                    text + QStringLiteral("</span>");
            break;
        case TextDiff::Segment::Kind::Removed:
            html += QStringLiteral("<span style=\"") + removed +
                    QStringLiteral("; text-decoration:line-through\" title=\"removed\">") + text +
                    QStringLiteral("</span>");
            break;
        }
    }
    return html + QStringLiteral("</pre>");
}

void HistoryWindow::changeEvent(QEvent* event)
{
    // The base class runs first so that palette() already returns the new colours.
    QDialog::changeEvent(event);
    // The marks are tints of the palette: a new palette (a dark theme) needs them again. The
    // window has its new palette already; its children get theirs after this.
    if (event->type() == QEvent::PaletteChange && m_diff) {
        // Guarded by m_diff, so a palette change arriving before the constructor has made the view
        // draws nothing.
        showSelected();
    }
}

void HistoryWindow::reload()
{
    // Everything is cleared first, so each early return below leaves an empty list and view.
    m_list->clear();
    m_versions.clear();
    m_diff->clear();
    HistoryStore* history = m_window.model().history.get();
    if (!history || !history->isAvailable()) {
        m_status->setText(QStringLiteral("History is off: the history file could not be opened "
                                         "(see the debug log). Saving works as usual."));
        // With no history there is nothing to restore, so Restore stays off.
        m_restore->setEnabled(false);
        return;
    }
    try {
        // Read errors are caught and shown in the status line instead of rows.
        m_versions = history->versions(m_article->uuid);
    } catch (const std::exception& e) {
        m_status->setText(QStringLiteral("The history could not be read: ") + printedError(e));
        m_restore->setEnabled(false);
        return;
    }
    m_status->setText(
        m_versions.isEmpty()
            ? QStringLiteral("No versions yet: a version is kept each time the article is saved.")
            : QStringLiteral("Select a version to see how it differs from the current text "
                             "(green: in the current text only; red, struck: in that version only)."));
    // The default QLocale follows the user's settings for both the time and the numbers.
    const QLocale locale;
    for (const HistoryStore::Version& version : std::as_const(m_versions)) {
        const QString when =
            locale.toString(version.savedAt.toQDateTime().toLocalTime(), QLocale::ShortFormat);
        // A version of 1 word with 5 added and 2 removed reads "<time>  ·  1 word  ·  +5 −2".
        m_list->addItem(when + QStringLiteral("  ·  ") + locale.toString(version.words) +
                        (version.words == 1 ? QStringLiteral(" word") : QStringLiteral(" words")) +
                        QStringLiteral("  ·  +") + locale.toString(version.added) +
                        QStringLiteral(" −") + locale.toString(version.removed));
    }
    // Wide enough to read a whole row without scrolling sideways, but never most of the window.
    int widest = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(m_list->item(row)->text()));
    }
    // Frame on both sides, the vertical scroll bar, spacing and 12 pixels of slack; widest 300
    // with margins 30 gives 330, widest 500 is held to 460, and an empty list to 200.
    const int margins = 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width() +
                        4 * m_list->spacing() + 12;
    m_list->setMinimumWidth(std::clamp(widest + margins, 200, 460));
    m_restore->setEnabled(!m_versions.isEmpty());
    if (!m_versions.isEmpty()) {
        m_list->setCurrentRow(0);
    }
}

void HistoryWindow::showSelected()
{
    const int row = m_list->currentRow();
    // Also reached with -1 while the list is being cleared.
    if (row < 0 || row >= m_versions.size()) {
        m_diff->clear();
        return;
    }
    try {
        // Rows exist only after reload found the history available, so history is set here.
        const QString text = m_window.model().history->versionText(m_versions.at(row).id);
        // The version is "before" and the current text "after", so green marks text only in the
        // current article, as the status line says.
        m_diff->setHtml(differenceHtml(text, m_article->markdowntext, palette()));
    } catch (const std::exception& e) {
        // A failed read replaces the differences with the error; the list stays usable.
        m_diff->setPlainText(QStringLiteral("This version could not be read: ") + printedError(e));
    }
}

void HistoryWindow::restoreSelected()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_versions.size()) {
        return;
    }
    // Reloaded only on success, so the new version appears as a row and the first row is selected
    // again.
    if (HistoryCommands::restoreVersion(m_window, m_article, m_versions.at(row))) {
        reload();
    }
}
