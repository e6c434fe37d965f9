// Edit › Find in All Articles: the search field and the articles found in every blog.
#pragma once

// Edit › Find in All Articles: a search field over the articles of every blog that hold the
// words typed (their blog, title, date and the passage that matched), answered as the user
// types; choosing one hands the article and the words to the window.

#include "records/SearchIndex.h"

#include <QDialog>
#include <QHash>
#include <QList>

class LibrarySearch;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class SearchWindow final : public QDialog
{
    Q_OBJECT

public:
    // `blogNames` gives a blog's name for its identifier (a blog it does not know is named
    // as deleted).
    SearchWindow(LibrarySearch& search, std::function<QString(const Uuid&)> blogNames, QWidget* parent = nullptr);

    // The search field, put in front and selected, with `words` in it when given.
    void focusField(const QString& words = QString());

    QLineEdit* field() const { return m_field; }
    QTreeWidget* resultList() const { return m_results; }
    QLabel* statusLabel() const { return m_status; }
    const QList<SearchIndex::Hit>& hits() const { return m_hits; }
    // What was typed for the results shown.
    const QString& shownWords() const { return m_shownWords; }
    // The pause after a key before the search runs, so that a fast typist starts one search.
    static constexpr int typingPauseMs = 150;

Q_SIGNALS:
    // The user chose an article (Return, a double click) found for `words`.
    void articleChosen(const Uuid& article, const QString& words);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSearch();
    void showHits(int number, const QString& words, const QList<SearchIndex::Hit>& hits, bool failed);
    // The passages of the later hits, which come after the first answer.
    void showPassages(int number, int from, const QStringList& passages);
    static void setPassage(QTreeWidgetItem* item, const QString& passage);
    void chooseItem(QTreeWidgetItem* item);

    LibrarySearch& m_search;
    std::function<QString(const Uuid&)> m_blogNames;
    QLineEdit* m_field = nullptr;
    QTreeWidget* m_results = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_typing = nullptr;
    QList<SearchIndex::Hit> m_hits;
    QString m_shownWords;
    int m_asked = 0; // the number of the search whose answer is awaited
    bool m_chooseFirst = false; // Return came before the answer to what was typed
};
