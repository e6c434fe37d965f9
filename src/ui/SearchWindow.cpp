// Edit › Find in All Articles: the search field and the articles found in every blog.
#include "ui/SearchWindow.h"

#include "model/LibrarySearch.h"
#include "records/DateTime.h"
#include "ui/MarkedTextDelegate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

enum Column { ArticleColumn, BlogColumn, DateColumn };

} // namespace

SearchWindow::SearchWindow(LibrarySearch& search, std::function<QString(const Uuid&)> blogNames, QWidget* parent)
    : QDialog(parent), m_search(search), m_blogNames(std::move(blogNames))
{
    setWindowTitle(tr("Find in All Articles"));
    setObjectName(QStringLiteral("searchWindow"));
    resize(760, 520);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(tr("Words in any article of any blog"));
    m_field->setClearButtonEnabled(true);
    // The filter catches the Down key so that it moves into the results.
    m_field->installEventFilter(this);

    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("searchResults"));
    m_results->setHeaderLabels({tr("Article"), tr("Blog"), tr("Date")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setAllColumnsShowFocus(true);
    // The delegate draws the article column from the TitleRole and PassageRole data that showHits
    // and setPassage store.
    m_results->setItemDelegateForColumn(ArticleColumn, new MarkedTextDelegate(m_results));
    m_results->header()->setStretchLastSection(false);
    m_results->header()->setSectionResizeMode(ArticleColumn, QHeaderView::Stretch);
    m_results->header()->setSectionResizeMode(BlogColumn, QHeaderView::ResizeToContents);
    m_results->header()->setSectionResizeMode(DateColumn, QHeaderView::ResizeToContents);

    m_status = new QLabel(tr("Type to search every article."), this);
    m_status->setObjectName(QStringLiteral("searchStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_status);

    // Each textChanged restarts this single-shot timer, so only a pause of typingPauseMs after the
    // last key runs runSearch: five quick letters start one search.
    m_typing = new QTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(typingPauseMs);
    connect(m_typing, &QTimer::timeout, this, &SearchWindow::runSearch);
    connect(m_field, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    // Return while the timer still runs means the rows on screen are stale, so the search runs now
    // and showHits opens the first row of its answer; otherwise the current row, or failing that
    // the first, is chosen.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_typing->isActive()) {
            // The results on screen are for what was typed before: choose from the next ones.
            m_typing->stop();
            runSearch();
            m_chooseFirst = true;
            return;
        }
        chooseItem(m_results->currentItem() ? m_results->currentItem() : m_results->topLevelItem(0));
    });
    connect(m_results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { chooseItem(item); });
    connect(&m_search, &LibrarySearch::found, this, &SearchWindow::showHits);
    connect(&m_search, &LibrarySearch::passagesFound, this, &SearchWindow::showPassages);
}

void SearchWindow::focusField(const QString& words)
{
    // Empty words leave the field's text as it was, so reopening shows the last search.
    if (!words.isEmpty()) {
        m_field->setText(words);
    }
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // Selecting everything lets new typing replace the earlier words.
    m_field->selectAll();
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Down from the field walks into the results, as in a browser's address bar.
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && m_results->topLevelItemCount() > 0) {
        m_results->setFocus(Qt::TabFocusReason);
        m_results->setCurrentItem(m_results->topLevelItem(0));
        // Returning true consumes the key, so the field does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SearchWindow::runSearch()
{
    // A search started by the timer drops a choice that Return asked of an earlier answer; the
    // Return handler sets the flag only after calling this.
    m_chooseFirst = false;
    // The number returned here is what showHits and showPassages compare against, so answers to
    // earlier searches are ignored.
    m_asked = m_search.search(m_field->text());
}

void SearchWindow::showHits(int number, const QString& words, const QList<SearchIndex::Hit>& hits, bool failed)
{
    if (number != m_asked) {
        return; // an answer to what was typed before
    }
    // m_hits stays in row order, so chooseItem can turn a row index straight into its hit.
    m_hits = hits;
    m_shownWords = words;
    m_results->clear();
    const QLocale locale;
    for (const SearchIndex::Hit& hit : hits) {
        auto* item = new QTreeWidgetItem(m_results);
        item->setData(ArticleColumn, MarkedTextDelegate::TitleRole, hit.title);
        setPassage(item, hit.snippet);
        // Read aloud and copied without the marks.
        item->setText(ArticleColumn, MarkedTextDelegate::plain(hit.title));
        item->setText(BlogColumn, m_blogNames(hit.blog));
        item->setText(DateColumn, locale.toString(hit.date.toQDateTime().toLocalTime(), QLocale::ShortFormat));
    }
    // Failure takes precedence, then empty words, then no hits; only then is the number of
    // articles found given.
    if (failed) {
        m_status->setText(tr("The search index cannot be read just now."));
    } else if (words.trimmed().isEmpty()) {
        m_status->setText(tr("Type to search every article."));
    } else if (hits.isEmpty()) {
        m_status->setText(tr("No article holds these words."));
    } else {
        m_status->setText(hits.size() == 1 ? tr("1 article found. Return opens it.")
                                           : tr("%1 articles found. Return opens the first.").arg(hits.size()));
    }
    // std::exchange reads the flag and clears it at once, so a later answer does not open its
    // first row again.
    if (std::exchange(m_chooseFirst, false)) {
        chooseItem(m_results->topLevelItem(0));
    }
}

void SearchWindow::showPassages(int number, int from, const QStringList& passages)
{
    if (number != m_asked) {
        return;
    }
    // Passage i belongs to row from + i: with from 20 and five passages, rows 20 to 24 get them;
    // rows no longer in the list are skipped.
    for (int i = 0; i < passages.size(); ++i) {
        if (QTreeWidgetItem* item = m_results->topLevelItem(from + i)) {
            setPassage(item, passages.at(i));
        }
    }
}

void SearchWindow::setPassage(QTreeWidgetItem* item, const QString& passage)
{
    item->setData(ArticleColumn, MarkedTextDelegate::PassageRole, passage);
    item->setToolTip(ArticleColumn, MarkedTextDelegate::plain(passage));
}

void SearchWindow::chooseItem(QTreeWidgetItem* item)
{
    // A null item, or one not at the top level, gives -1; the size check also keeps a row without
    // a hit out.
    const int row = item ? m_results->indexOfTopLevelItem(item) : -1;
    if (row < 0 || row >= m_hits.size()) {
        return;
    }
    // The words sent are the field's current text, not m_shownWords.
    Q_EMIT articleChosen(m_hits.at(row).article, m_field->text());
}
