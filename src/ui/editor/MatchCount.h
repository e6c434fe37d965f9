// The find bar's match count, taken without holding the window up.
#pragma once

#include "ui/editor/TextFinder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTextBlock>

class QTextDocument;
class QTimer;

// Counts the matches of the find bar's text in a document, a slice of blocks at a time on the
// event loop, so that a long text never holds the window up. It stops at `limit` matches: the
// count then reads "1000+".
class MatchCount final : public QObject
{
    Q_OBJECT

public:
    static constexpr int limit = 1000;

    explicit MatchCount(QObject* parent = nullptr);

    // Starts counting again (what was counted before is forgotten); an empty text counts
    // nothing.
    void start(QTextDocument* document, const QString& text, const TextFinder::Options& options);
    void clear();

    bool counting() const;
    int total() const { return int(m_starts.size()); }
    bool overLimit() const { return m_overLimit; }
    // The match that starts at `position` as 1, 2, …; 0 when none does.
    int ordinalAt(int position) const;

Q_SIGNALS:
    void finished();

private:
    void countSlice();

    QPointer<QTextDocument> m_document;
    QString m_text;
    TextFinder::Options m_options;
    QTextBlock m_next;
    QList<int> m_starts;
    bool m_overLimit = false;
    QTimer* m_timer;
};
