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
    Key key{markdown, qHash(markdown)};
    {
        QMutexLocker lock(&m_mutex);
        if (const QByteArray* found = m_entries.object(key)) {
            return *found;
        }
    }
    thread_local std::vector<char> buffer;
    QByteArray html = MarkdownConverter::instance().toHTML(PublishedText::encodeUtf8(markdown, buffer));
    ++m_conversions;
    const qsizetype cost = std::max<qsizetype>(1, html.size() + markdown.size() * qsizetype(sizeof(QChar)));
    QMutexLocker lock(&m_mutex);
    m_entries.insert(std::move(key), new QByteArray(html), cost);
    return html;
}

void RenderCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
