#include "publish/RenderCache.h"

#include "publish/MarkdownConverter.h"
#include "publish/PublishedText.h"

#include <QMutexLocker>

#include <vector>

namespace {

// Enough for the HTML of tens of thousands of articles; beyond it the oldest go first.
constexpr qsizetype cacheBytes = 128 * 1024 * 1024;

} // namespace

RenderCache& RenderCache::instance()
{
    static RenderCache cache;
    return cache;
}

RenderCache::RenderCache() : m_entries(cacheBytes) {}

QByteArray RenderCache::html(const QString& markdown)
{
    thread_local std::vector<char> buffer;
    const std::string_view utf8 = PublishedText::encodeUtf8(markdown, buffer);
    // Looked up in place; only a text that is added gets a copy of its own.
    const QByteArrayView text(utf8.data(), static_cast<qsizetype>(utf8.size()));
    Key key{QByteArray::fromRawData(text.data(), text.size()), qHash(text)};
    {
        QMutexLocker lock(&m_mutex);
        if (const QByteArray* found = m_entries.object(key)) {
            return *found;
        }
    }
    QByteArray html = MarkdownConverter::instance().toHTML(utf8);
    ++m_conversions;
    key.text = text.toByteArray();
    const qsizetype cost = std::max<qsizetype>(1, html.size() + text.size());
    QMutexLocker lock(&m_mutex);
    m_entries.insert(std::move(key), new QByteArray(html), cost);
    return html;
}

void RenderCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
