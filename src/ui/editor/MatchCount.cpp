// Counts the find bar's matches a slice at a time on the event loop.
#include "ui/editor/MatchCount.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {
// Time one slice may take before the event loop has its turn.
constexpr qint64 sliceMs = 8;
} // namespace

MatchCount::MatchCount(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    // The timer is single-shot with no delay, so each slice runs on the next turn of the event
    // loop. countSlice restarts it while blocks remain, which keeps counting() true while a slice
    // is pending.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &MatchCount::countSlice);
}

void MatchCount::start(QTextDocument* document, const QString& text,
                       const TextFinder::Options& options)
{
    clear();
    if (!document || text.isEmpty()) {
        Q_EMIT finished();
        return;
    }
    m_document = document;
    m_text = text;
    m_options = options;
    // Counting walks the blocks forward from the first, so the starts come out in ascending order,
    // which the binary search in ordinalAt needs.
    m_options.backward = false;
    m_next = document->firstBlock();
    m_timer->start();
}

void MatchCount::clear()
{
    m_timer->stop();
    m_document = nullptr;
    m_next = QTextBlock();
    m_starts.clear();
    m_overLimit = false;
}

bool MatchCount::counting() const
{
    return m_timer->isActive();
}

int MatchCount::ordinalAt(int position) const
{
    // With starts {4, 20, 37}, position 20 gives 2 and position 21 gives 0.
    const auto found = std::lower_bound(m_starts.cbegin(), m_starts.cend(), position);
    return (found != m_starts.cend() && *found == position) ? int(found - m_starts.cbegin()) + 1
                                                            : 0;
}

void MatchCount::countSlice()
{
    // QPointer holds the document, so a document destroyed between slices reads as null and the
    // count ends empty.
    if (!m_document) {
        clear();
        Q_EMIT finished();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (m_next.isValid()) {
        m_starts.append(TextFinder::matchesInBlock(m_next, m_text, m_options));
        m_next = m_next.next();
        // The limit is checked only after a whole block's matches are added, so the list is cut
        // back to exactly limit and marked as over it.
        if (m_starts.size() > limit) {
            m_starts.resize(limit);
            m_overLimit = true;
            m_next = QTextBlock();
            break;
        }
        if (slice.elapsed() >= sliceMs) {
            m_timer->start();
            return;
        }
    }
    Q_EMIT finished();
}
