#pragma once

#include <QByteArray>
#include <QCache>
#include <QMutex>
#include <QString>

#include <atomic>

// The converter's HTML for Markdown texts, kept for the session: a text already converted
// costs a hash and a comparison, not a conversion. Keyed by the text itself: the converter and
// its options are fixed for the session, so a text's HTML never changes. Any thread.
class RenderCache final
{
public:
    static RenderCache& instance();

    // The UTF-8 HTML that markdownToHTML gives for the text.
    QByteArray html(const QString& markdown);
    // How many texts were converted (not found in the cache) so far.
    quint64 conversions() const { return m_conversions.load(); }
    void clear();

private:
    RenderCache();
    Q_DISABLE_COPY_MOVE(RenderCache)

    // A text with its hash, taken once: the table re-files every key as it grows.
    struct Key
    {
        QString text; // shares the caller's text, which is the caller's anyway
        size_t hash = 0;
        friend bool operator==(const Key& a, const Key& b) { return a.hash == b.hash && a.text == b.text; }
        friend size_t qHash(const Key& key, size_t = 0) { return key.hash; }
    };

    QMutex m_mutex;
    QCache<Key, QByteArray> m_entries; // cost: bytes held, text and HTML
    std::atomic<quint64> m_conversions{0};
};
