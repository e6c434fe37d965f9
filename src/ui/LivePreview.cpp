#include "ui/LivePreview.h"

#include "model/Background.h"
#include "platform/MainThread.h"
#include "publish/MarkdownConverter.h"
#include "publish/Rendering.h"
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
    article.innerHTML = data[0];
    var style = document.querySelector('style');
    if (style) { style.textContent = '        ' + data[1] + '\n        '; }
    var line = data[2], found = null;
    article.querySelectorAll('[data-sourcepos]').forEach(function (element) {
        var m = /^(\d+):\d+-(\d+):\d+$/.exec(element.getAttribute('data-sourcepos'));
        if (m && +m[1] <= line && line <= +m[2]) { found = element; }
    });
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
        parts.articleHtml = markdownToHTML(input.markdown)
                                .replace(QStringLiteral("IMAGEDIR"), QStringLiteral("images"));
        result->page = previewPageText(parts);
        parts.articleHtml =
            QString::fromUtf8(MarkdownConverter::instance().toHTMLWithSourcePositions(
                                  input.markdown.toUtf8()))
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
        if (m_view->url() != url) {
            // Another page (or none) is shown, after a new title for instance: load this one.
            m_view->load(url);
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
