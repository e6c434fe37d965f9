// Article › History…: an article's versions, their differences from the current text, and Restore.
#pragma once

#include "records/HistoryStore.h"
#include "records/Records.h"

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QPalette;
class QPushButton;
class QTextBrowser;
class WindowOperations;

// Article › History…: the versions of one article (time, words, change size), the
// differences of the selected one from the current text, and Restore.
class HistoryWindow final : public QDialog
{
    Q_OBJECT

public:
    HistoryWindow(WindowOperations& window, ArticlePtr article, QWidget* parent = nullptr);

    // Reads the versions again and selects the newest.
    void reload();
    // Makes the selected version the article's text (as a new edit).
    void restoreSelected();

    QListWidget* versionList() const { return m_list; }
    QTextBrowser* differenceView() const { return m_diff; }
    QPushButton* restoreButton() const { return m_restore; }
    const QList<HistoryStore::Version>& versions() const { return m_versions; }

    // The differences from `before` to `after` as HTML: additions and removals marked in
    // tints of the palette, text and background both set.
    static QString differenceHtml(const QString& before, const QString& after,
                                  const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSelected();

    WindowOperations& m_window;
    ArticlePtr m_article;
    QList<HistoryStore::Version> m_versions;
    QLabel* m_status = nullptr;
    QListWidget* m_list = nullptr;
    QTextBrowser* m_diff = nullptr;
    QPushButton* m_restore = nullptr;
};
