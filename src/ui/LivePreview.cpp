// Re-renders the article off the window as the user types and patches the page shown.
#include "ui/LivePreview.h"

#include "model/Background.h"
#include "platform/MainThread.h"
#include "ui/Preview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Longer patches go to the page in pieces of this many characters.
constexpr qsizetype patchPieceCharacters = 1 << 20;

// Replaces the article's part of the page, and the style sheet, without reloading; then
// brings the element of the edited line into view if it is out of sight. The article comes as
// its top-level blocks ("groups" of nodes, one per block), which the page remembers: after a
// full patch, later ones send only the blocks that changed and the line marks of all blocks.
const char patchScript[] = R"JS(
(function (data) {
    var article = document.getElementById('article');
    if (!article) { return false; }
    var mark = 'data-sourcepos';
    // Only the article's own blocks keep their line marks; those inside them would change
    // with every line typed above them.
    var parse = function (html) {
        var fresh = document.createElement('template');
        fresh.innerHTML = html;
        fresh.content.querySelectorAll('[data-sourcepos] [data-sourcepos]').forEach(function (e) {
            e.removeAttribute(mark);
        });
        return Array.prototype.slice.call(fresh.content.childNodes);
    };
    var groups;
    if (data.full) {
        // Only the elements that changed are replaced: the rest keep their layout, and the
        // page its scroll position. Line marks do not count as a change; they are brought up
        // to date.
        var freshGroups = data.html.map(parse);
        var after = [].concat.apply([], freshGroups);
        var before = Array.prototype.slice.call(article.childNodes);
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
        var keptFor = new Map();
        for (var k = 0; k < after.length; k++) {
            if (k >= first && k <= lastAfter) { continue; }
            var old = kept(k), now = after[k];
            keptFor.set(now, old);
            if (old.nodeType === 1 && now.nodeType === 1 &&
                old.getAttribute(mark) !== now.getAttribute(mark)) {
                old.setAttribute(mark, now.getAttribute(mark));
            }
        }
        groups = freshGroups.map(function (g) {
            return g.map(function (n) { return keptFor.get(n) || n; });
        });
    } else {
        var state = window.scrivletPatch;
        if (!state || state.generation !== data.base) { return 'stale'; }
        groups = state.groups;
        var end = data.first + data.removed, next = null;
        for (var a = end; a < groups.length && !next; a++) { next = groups[a][0] || null; }
        try {
            for (var r = data.first; r < end; r++) {
                groups[r].forEach(function (n) { article.removeChild(n); });
            }
        } catch (e) {
            window.scrivletPatch = null;
            return 'stale';
        }
        var added = data.html.map(parse);
        added.forEach(function (g) { g.forEach(function (n) { article.insertBefore(n, next); }); });
        groups = groups.slice(0, data.first).concat(added, groups.slice(end));
        for (var b = 0; b < groups.length && b < data.marks.length; b++) {
            var m = data.marks[b];
            var element = groups[b].find(function (n) { return n.nodeType === 1; });
            if (m && element && element.getAttribute(mark) !== m) { element.setAttribute(mark, m); }
        }
    }
    window.scrivletPatch = {generation: data.next, groups: groups};
    var style = document.querySelector('style');
    var css = '        ' + data.css + '\n        ';
    if (style && style.textContent !== css) { style.textContent = css; }
    var line = data.line, found = null;
    for (var e = article.firstElementChild; e; e = e.nextElementSibling) {
        var p = /^(\d+):\d+-(\d+):\d+$/.exec(e.getAttribute(mark) || '');
        if (p && +p[1] <= line && line <= +p[2] + 1) { found = e; break; }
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

// Elements that never hold anything: raw HTML made only of these (an inserted picture, say)
// leaves nothing open from one block into the next.
bool isVoidTag(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("img"),   QStringLiteral("br"),    QStringLiteral("hr"),
        QStringLiteral("wbr"),   QStringLiteral("input"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("area"),  QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("param"), QStringLiteral("meta"),
        QStringLiteral("link"),  QStringLiteral("base")};
    for (const QString& known : names) {
        if (name.compare(known, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// True when the Markdown holds no raw HTML that could stay open across blocks: then each
// top-level block reads the same on its own as within the whole article. Anything that looks
// like another tag (even inside code, or an autolink) counts, to be safe.
bool blocksStandAlone(const QString& markdown)
{
    const qsizetype size = markdown.size();
    for (qsizetype i = markdown.indexOf(u'<'); i >= 0 && i + 1 < size;
         i = markdown.indexOf(u'<', i + 1)) {
        qsizetype from = i + 1;
        if (markdown.at(from) == u'/' || markdown.at(from) == u'!') {
            return false;
        }
        qsizetype to = from;
        while (to < size && markdown.at(to).isLetterOrNumber() && markdown.at(to).unicode() < 128) {
            ++to;
        }
        if (to > from && markdown.at(from).isLetter() &&
            !isVoidTag(QStringView(markdown).mid(from, to - from))) {
            return false;
        }
    }
    return true;
}

const QString sourcepos = QStringLiteral(" data-sourcepos=\"");

// The line mark of a block's leading element ("3:1-5:12"), if the text at `at` opens one.
QStringView leadingMark(const QString& html, qsizetype at)
{
    if (at >= html.size() || html.at(at) != u'<') {
        return {};
    }
    qsizetype i = at + 1;
    while (i < html.size() && html.at(i).isLetterOrNumber()) {
        ++i;
    }
    if (i == at + 1 || QStringView(html).mid(i, sourcepos.size()) != sourcepos) {
        return {};
    }
    const qsizetype from = i + sourcepos.size();
    const qsizetype to = html.indexOf(u'"', from);
    return to < 0 ? QStringView() : QStringView(html).mid(from, to - from);
}

int firstLine(QStringView mark)
{
    return mark.left(mark.indexOf(u':')).toInt();
}

int lastLine(QStringView mark)
{
    const QStringView end = mark.mid(mark.indexOf(u'-') + 1);
    return end.left(end.indexOf(u':')).toInt();
}

} // namespace

// The marked article cut into its top-level blocks: a block begins on a line that opens an
// element marked with lines after those of the block before (the elements inside a block lie
// within its lines). Each block comes with its mark and with its text without line marks,
// which tells whether it changed.
struct LivePreview::Block
{
    QString html;
    QString key;
    QString mark;
};

namespace {

std::vector<LivePreview::Block> topLevelBlocks(const QString& html)
{
    std::vector<LivePreview::Block> blocks;
    qsizetype start = 0;
    int end = 0;
    QString mark;
    const auto cut = [&](qsizetype to) {
        if (to > start) {
            LivePreview::Block block;
            block.html = html.mid(start, to - start);
            block.key = block.html;
            for (qsizetype at = block.key.indexOf(sourcepos); at >= 0;
                 at = block.key.indexOf(sourcepos, at)) {
                const qsizetype quote = block.key.indexOf(u'"', at + sourcepos.size());
                block.key.remove(at, (quote < 0 ? block.key.size() : quote + 1) - at);
            }
            block.mark = mark;
            blocks.push_back(std::move(block));
        }
        start = to;
    };
    for (qsizetype line = 0; line >= 0 && line < html.size();) {
        const QStringView found = leadingMark(html, line);
        if (!found.isEmpty() && firstLine(found) > end) {
            cut(line);
            mark = found.toString();
            end = lastLine(found);
        } else if (!found.isEmpty()) {
            end = std::max(end, lastLine(found));
        }
        line = html.indexOf(u'\n', line);
        line = line < 0 ? -1 : line + 1;
    }
    cut(html.size());
    return blocks;
}

} // namespace

struct LivePreview::Patch
{
    QString json;
    std::vector<QString> shownKeys; // what the page holds once it has taken the patch
};

struct LivePreview::Rendered
{
    QString title;
    std::optional<QString> pagePath; // where the page was written
    QString article; // the inside of <div id="article">, elements marked with their lines
    // The same cut into its blocks; empty when they cannot stand alone.
    std::vector<Block> blocks;
    QString styleSheet;
    int line = 1;
    // The patch for the page as it was when the render started.
    Patch patch;
    quint64 patchGeneration = 0;
    quint64 patchShownVersion = 0;
};

LivePreview::LivePreview(QWebEngineView* view, const Preview& preview, QObject* parent)
    : QObject(parent), m_preview(preview)
{
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(pauseMs);
    connect(m_pause, &QTimer::timeout, this, &LivePreview::refreshNow);
    setView(view);
}

LivePreview::~LivePreview() = default;

void LivePreview::setView(QWebEngineView* view)
{
    if (m_view || !view) {
        return;
    }
    m_view = view;
    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        m_pageReady = false;
        forgetShownBlocks();
        // A page loaded by someone else replaces the one asked for here.
        if (!std::exchange(m_loadingOwn, false)) {
            m_requested = QUrl();
        }
    });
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
        // A long text waits a little longer, so that converting it never trails the typing.
        m_pause->start(int(std::clamp<qsizetype>(m_lastSize / 10000, pauseMs, 2000)));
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
    m_lastSize = input->markdown.size();
    const QPointer<LivePreview> self(this);
    // Writing the page and the patch for a long article takes long: the job does both, for
    // the page's state now (one render runs at a time).
    auto result = std::make_shared<Rendered>();
    result->pagePath = m_preview.pagePath(input->parts.title);
    result->patchGeneration = m_generation;
    result->patchShownVersion = m_shownVersion;
    Background::run(QThread::NormalPriority, [self, input = std::move(*input), result,
                                              shown = m_shownKeys] {
        render(input, *result, shown);
        MainThread::post([self, result] {
            if (self) {
                self->rendered(*result);
            }
        });
    });
}

void LivePreview::render(const LivePreviewSource& input, Rendered& result,
                         const std::vector<QString>& shown)
{
    // One parse for both: the page as the Preview command writes it, and its article with
    // line marks for the page on screen.
    const MarkedPreviewPage built = markedPreviewPage(input.parts, input.markdown);
    if (result.pagePath) {
        // Whole or not at all: the Preview command may write the same page meanwhile.
        Preview::savePage(*result.pagePath, built.page);
    }
    result.article = built.markedArticle;
    if (blocksStandAlone(input.markdown)) {
        result.blocks = topLevelBlocks(result.article);
    }
    result.title = input.parts.title;
    result.styleSheet = input.parts.styleSheet;
    result.line = input.line;
    result.patch = patchFor(result, shown, result.patchGeneration);
}

LivePreview::Patch LivePreview::patchFor(const Rendered& result, const std::vector<QString>& shown,
                                         quint64 generation)
{
    Patch patch;
    QJsonObject data;
    data[QStringLiteral("css")] = result.styleSheet;
    data[QStringLiteral("line")] = result.line;
    data[QStringLiteral("base")] = double(generation);
    data[QStringLiteral("next")] = double(generation + 1);
    if (result.blocks.empty()) {
        // Blocks that cannot stand alone go as one whole.
        data[QStringLiteral("full")] = true;
        data[QStringLiteral("html")] = QJsonArray{result.article};
    } else {
        addBlocks(data, result.blocks, shown);
        patch.shownKeys.reserve(result.blocks.size());
        for (const Block& block : result.blocks) {
            patch.shownKeys.push_back(block.key);
        }
    }
    patch.json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return patch;
}

void LivePreview::addBlocks(QJsonObject& data, const std::vector<Block>& blocks,
                            const std::vector<QString>& shown)
{
    QJsonArray html;
    if (shown.empty()) {
        for (const Block& block : blocks) {
            html.append(block.html);
        }
        data[QStringLiteral("full")] = true;
        data[QStringLiteral("html")] = html;
        return;
    }
    // Only the blocks between the unchanged beginning and the unchanged end go.
    const size_t most = std::min(shown.size(), blocks.size());
    size_t first = 0;
    while (first < most && shown[first] == blocks[first].key) {
        ++first;
    }
    size_t same = 0;
    while (same < most - first &&
           shown[shown.size() - 1 - same] == blocks[blocks.size() - 1 - same].key) {
        ++same;
    }
    for (size_t i = first; i < blocks.size() - same; ++i) {
        html.append(blocks[i].html);
    }
    QJsonArray marks;
    for (const Block& block : blocks) {
        marks.append(block.mark);
    }
    data[QStringLiteral("first")] = double(first);
    data[QStringLiteral("removed")] = double(shown.size() - first - same);
    data[QStringLiteral("marks")] = marks;
    data[QStringLiteral("html")] = html;
}

void LivePreview::forgetShownBlocks()
{
    m_shownKeys.clear();
    ++m_shownVersion;
}

void LivePreview::rendered(const Rendered& result)
{
    m_rendering = false;
    const bool changedMeanwhile = std::exchange(m_again, false);
    const std::optional<QString>& path = result.pagePath;
    if (m_view && path && m_enabled) {
        const QUrl url = Preview::urlOfPage(*path);
        // The web view may spell the address of a page it was asked for a little differently:
        // the page asked for last counts as shown, so that an odd title never reloads forever.
        if (m_view->url() != url && m_requested != url) {
            // Another page (or none) is shown, after a new title for instance: load this one,
            // then patch it once more so that it carries the line marks.
            m_requested = url;
            m_loadingOwn = true;
            m_view->load(url);
            m_again = true;
            return;
        } else if (!m_pageReady) {
            m_again = true; // the page is still loading; patch it once it is there
            return;
        } else if (patchPage(result, changedMeanwhile)) {
            return;
        }
    }
    if (changedMeanwhile) {
        refreshNow();
    }
}

bool LivePreview::patchPage(const Rendered& result, bool changedMeanwhile)
{
    // Built for the page as it was when the render started; rebuilt here in the rare case the
    // page has forgotten its blocks since.
    Patch patch =
        result.patchGeneration == m_generation && result.patchShownVersion == m_shownVersion
            ? result.patch
            : patchFor(result, m_shownKeys, m_generation);
    ++m_generation;
    m_shownKeys = std::move(patch.shownKeys);
    ++m_shownVersion;
    const QString& data = patch.json;
    if (data.size() > patchPieceCharacters) {
        // A long patch goes to the page a piece per turn of the event loop, and the next
        // render waits until the last piece is on its way.
        m_rendering = true;
        m_again = m_again || changedMeanwhile;
        sendPatchPieces(data, 0, 0);
        return true;
    }
    sendPatch(QString::fromLatin1(patchScript) + QLatin1Char('(') + data + QLatin1Char(')'));
    return false;
}

void LivePreview::sendPatchPieces(const QString& data, qsizetype at, int index)
{
    if (!m_view) {
        m_rendering = false;
        return;
    }
    qsizetype end = std::min(at + patchPieceCharacters, data.size());
    if (end < data.size() && data.at(end).isLowSurrogate()) {
        ++end;
    }
    // Each piece travels as a script string literal; the page gathers them in a list (a page
    // shown anew meanwhile has none, or not all of them, and then gets all blocks again).
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{data.mid(at, end - at)}).toJson(QJsonDocument::Compact));
    const QString gather =
        index == 0 ? QString(QStringLiteral("window.scrivletPatchText = ") + literal)
                   : QString(QStringLiteral("if (Array.isArray(window.scrivletPatchText)) { "
                                            "window.scrivletPatchText.push(") +
                             literal + QStringLiteral("[0]); }"));
    m_view->page()->runJavaScript(gather + QStringLiteral("; true"));
    if (end < data.size()) {
        QTimer::singleShot(0, this, [this, data, end, index] { sendPatchPieces(data, end, index + 1); });
        return;
    }
    sendPatch(QStringLiteral("(function () { var parts = window.scrivletPatchText; "
                             "window.scrivletPatchText = null; "
                             "if (!Array.isArray(parts) || parts.length !== ") +
              QString::number(index + 1) + QStringLiteral(") { return 'stale'; } var patch = ") +
              QString::fromLatin1(patchScript) +
              QStringLiteral("; return patch(JSON.parse(parts.join(''))); })()"));
    m_rendering = false;
    if (std::exchange(m_again, false)) {
        refreshNow();
    }
}

void LivePreview::sendPatch(const QString& script)
{
    const QPointer<LivePreview> self(this);
    m_view->page()->runJavaScript(
                script,
                [self](const QVariant& answer) {
                    if (!self) {
                        return;
                    }
                    if (answer.toString() == QLatin1String("stale")) {
                        // The page forgot its blocks (it was shown anew): send them all.
                        self->forgetShownBlocks();
                        self->refreshNow();
                        return;
                    }
                    Q_EMIT self->refreshed();
                });
}
