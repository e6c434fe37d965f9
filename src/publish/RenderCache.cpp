#include "publish/RenderCache.h"

#include "publish/MarkdownConverter.h"
#include "publish/PublishedText.h"
#include "publish/Sha256.h"

#include <QMutexLocker>

#include <vector>

#include <cmark-gfm.h>

namespace {

// Enough for the HTML of tens of thousands of articles; beyond it the oldest go first.
constexpr qsizetype cacheBytes = 128 * 1024 * 1024;

} // namespace

RenderCache& RenderCache::instance()
{
    static RenderCache cache;
    return cache;
}

RenderCache::RenderCache() : m_entries(cacheBytes)
{
    m_version = QByteArray("cmark-gfm ") + cmark_version_string() + MarkdownConverter::settingsName();
}

QByteArray RenderCache::html(const QString& markdown)
{
    thread_local std::vector<char> buffer;
    const std::string_view utf8 = PublishedText::encodeUtf8(markdown, buffer);
    const QByteArray key =
        Sha256::digest(m_version, QByteArrayView("\0", 1), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    {
        QMutexLocker lock(&m_mutex);
        if (const QByteArray* found = m_entries.object(key)) {
            return *found;
        }
    }
    QByteArray html = MarkdownConverter::instance().toHTML(utf8);
    ++m_conversions;
    QMutexLocker lock(&m_mutex);
    m_entries.insert(key, new QByteArray(html), std::max<qsizetype>(1, html.size() + key.size()));
    return html;
}

void RenderCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
