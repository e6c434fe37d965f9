#include "ui/LivePreview.h"

#include "model/Background.h"
#include "platform/MainThread.h"
#include "publish/MarkdownConverter.h"
#include "ui/Preview.h"
#include "ui/PreviewScheme.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace {

const QString articleOpening = QStringLiteral("<div id=\"article\">\n");
const QString articleClosing = QStringLiteral("</div></body>\n");

// Replaces the article's part of the page, and the style sheet, without reloading; then
// brings the element of the edited line into view if it is out of sight.
const char patchScript[] = R"JS(
(function (data) {
    var article = document.getElementById('article');
    if (!article) { return false; }
    // Only the elements that changed are replaced: the rest keep their layout, and the page
    // its scroll position. Line marks do not count as a change; they are brought up to date.
    var fresh = document.createElement('template');
    fresh.innerHTML = data[0];
    var before = Array.prototype.slice.call(article.childNodes);
    var after = Array.prototype.slice.call(fresh.content.childNodes);
    // Only the article's own blocks keep their line marks; those inside them would change
    // with every line typed above them.
    fresh.content.querySelectorAll('[data-sourcepos] [data-sourcepos]').forEach(function (e) {
        e.removeAttribute('data-sourcepos');
    });
    var mark = 'data-sourcepos';
    var put = function (node, value) {
        if (value === null) { node.removeAttribute(mark); } else { node.setAttribute(mark, value); }
    };
    var same = function (a, b) {
        if (a.nodeType !== b.nodeType) { return false; }
        if (a.nodeType !== 1) { return a.nodeValue === b.nodeValue; }
        var own = b.getAttribute(mark);
        put(b, a.getAttribute(mark));
        var equal = a.isEqualNode(b);
        put(b, own);
        return equal;
    };
    var first = 0;
    while (first < before.length && first < after.length && same(before[first], after[first])) {
        first++;
    }
    var lastBefore = before.length - 1, lastAfter = after.length - 1;
    while (lastBefore >= first && lastAfter >= first && same(before[lastBefore], after[lastAfter])) {
        lastBefore--; lastAfter--;
    }
    var anchor = lastBefore + 1 < before.length ? before[lastBefore + 1] : null;
    for (var i = first; i <= lastBefore; i++) { article.removeChild(before[i]); }
    for (var j = first; j <= lastAfter; j++) { article.insertBefore(after[j], anchor); }
    var kept = function (index) { return index < first ? before[index] : before[index - lastAfter + lastBefore]; };
    for (var k = 0; k < after.length; k++) {
        if (k >= first && k <= lastAfter) { continue; }
        var old = kept(k), now = after[k];
        if (old.nodeType === 1 && now.nodeType === 1 &&
            old.getAttribute('data-sourcepos') !== now.getAttribute('data-sourcepos')) {
            old.setAttribute('data-sourcepos', now.getAttribute('data-sourcepos'));
        }
    }
    var style = document.querySelector('style');
    var css = '        ' + data[1] + '\n        ';
    if (style && style.textContent !== css) { style.textContent = css; }
    var line = data[2], found = null;
    for (var e = article.firstElementChild; e; e = e.nextElementSibling) {
        var m = /^(\d+):\d+-(\d+):\d+$/.exec(e.getAttribute('data-sourcepos') || '');
        if (m && +m[1] <= line && line <= +m[2] + 1) { found = e; break; }
    }
    if (found) {
        var box = found.getBoundingClientRect();
        if (box.bottom < 0 || box.top > window.innerHeight) {
            found.scrollIntoView({block: 'center'});
        }
    }
    return true;
})
)JS";

} // namespace

struct LivePreview::Rendered
{
    QString title;
    QString page;
    QString article; // the inside of <div id="article">, elements marked with their lines
    QString styleSheet;
    int line = 1;
};

LivePreview::LivePreview(QWebEngineView* view, const Preview& preview, QObject* parent)
    : QObject(parent), m_view(view), m_preview(preview)
{
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(pauseMs);
    connect(m_pause, &QTimer::timeout, this, &LivePreview::refreshNow);
    if (m_view) {
        connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_pageReady = false; });
        connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            m_pageReady = ok;
            if (ok) {
                Q_EMIT refreshed();
            }
            if (m_again && !m_rendering) {
                m_again = false;
                refreshNow();
            }
        });
    }
}

LivePreview::~LivePreview() = default;

void LivePreview::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        m_pause->stop();
    }
}

void LivePreview::schedule()
{
    if (m_enabled) {
        m_pause->start();
    }
}

void LivePreview::refreshNow()
{
    if (!m_enabled || !source) {
        return;
    }
    if (m_rendering) {
        m_again = true;
        return;
    }
    std::optional<LivePreviewSource> input = source();
    if (!input) {
        return;
    }
    m_rendering = true;
    const QPointer<LivePreview> self(this);
    Background::run(QThread::NormalPriority, [self, input = std::move(*input)] {
        auto result = std::make_shared<Rendered>();
        PreviewPageParts parts = input.parts;
        // One parse for both: the page as the Preview command writes it, and the same
        // with line marks for the page on screen.
        const MarkdownConverter::MarkedHTML html =
            MarkdownConverter::instance().toHTMLAndMarked(input.markdown.toUtf8());
        parts.articleHtml = QString::fromUtf8(html.html).replace(QStringLiteral("IMAGEDIR"),
                                                                  QStringLiteral("images"));
        result->page = previewPageText(parts);
        parts.articleHtml = QString::fromUtf8(html.marked)
                                .replace(QStringLiteral("IMAGEDIR"), QStringLiteral("images"));
        const QString marked = previewPageText(parts);
        const qsizetype from = marked.indexOf(articleOpening) + articleOpening.size();
        const qsizetype to = marked.lastIndexOf(articleClosing);
        result->article = marked.mid(from, to - from);
        result->title = parts.title;
        result->styleSheet = parts.styleSheet;
        result->line = input.line;
        MainThread::post([self, result] {
            if (self) {
                self->rendered(*result);
            }
        });
    });
}

void LivePreview::rendered(const Rendered& result)
{
    m_rendering = false;
    const bool changedMeanwhile = std::exchange(m_again, false);
    m_preview.writePage(result.title, result.page);
    const std::optional<QString> path = m_preview.pagePath(result.title);
    if (m_view && path && m_enabled) {
        const QUrl url = PreviewScheme::urlOf(QFileInfo(*path).fileName());
        // The web view may spell the address of a page it was asked for a little differently:
        // the page asked for last counts as shown, so that an odd title never reloads forever.
        if (m_view->url() != url && m_requested != url) {
            // Another page (or none) is shown, after a new title for instance: load this one,
            // then patch it once more so that it carries the line marks.
            m_requested = url;
            m_view->load(url);
            m_again = true;
            return;
        } else if (!m_pageReady) {
            m_again = true; // the page is still loading; patch it once it is there
            return;
        } else {
            const QString data = QString::fromUtf8(
                QJsonDocument(QJsonArray{result.article, result.styleSheet, result.line})
                    .toJson(QJsonDocument::Compact));
            const QPointer<LivePreview> self(this);
            m_view->page()->runJavaScript(
                QString::fromLatin1(patchScript) + QLatin1Char('(') + data + QLatin1Char(')'),
                [self](const QVariant&) {
                    if (self) {
                        Q_EMIT self->refreshed();
                    }
                });
        }
    }
    if (changedMeanwhile) {
        refreshNow();
    }
}
