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
    // Hashed as UTF-8, which the converter needs anyway and which is half the size.
    thread_local std::vector<char> buffer;
    const std::string_view utf8 = PublishedText::encodeUtf8(markdown, buffer);
    Key key{markdown, qHash(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())))};
    {
        QMutexLocker lock(&m_mutex);
        if (const QByteArray* found = m_entries.object(key)) {
            return *found;
        }
    }
    QByteArray html = MarkdownConverter::instance().toHTML(utf8);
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
