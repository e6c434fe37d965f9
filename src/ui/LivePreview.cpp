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

// Longer patches go to the page in pieces of this many bytes (of UTF-8).
constexpr qsizetype patchPieceBytes = 1 << 20;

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

const QByteArray sourcepos(" data-sourcepos=\"");

// What QByteArray::mid gives, for a view: the part of `text` from `from`, `length` long
// (-1: to the end), within the text.
QByteArrayView midOf(QByteArrayView text, qsizetype from, qsizetype length = -1)
{
    from = std::clamp<qsizetype>(from, 0, text.size());
    const qsizetype most = text.size() - from;
    return text.sliced(from, length < 0 || length > most ? most : length);
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The line mark of a block's leading element ("3:1-5:12"), if the text at `at` opens one.
QByteArrayView leadingMark(const QByteArray& html, qsizetype at)
{
    if (at >= html.size() || html.at(at) != '<') {
        return {};
    }
    qsizetype i = at + 1;
    while (i < html.size() && isAsciiLetterOrDigit(html.at(i))) {
        ++i;
    }
    if (i == at + 1 || midOf(html, i, sourcepos.size()) != sourcepos) {
        return {};
    }
    const qsizetype from = i + sourcepos.size();
    const qsizetype to = html.indexOf('"', from);
    return to < 0 ? QByteArrayView() : midOf(html, from, to - from);
}

int firstLine(QByteArrayView mark)
{
    return midOf(mark, 0, mark.indexOf(':')).toInt();
}

int lastLine(QByteArrayView mark)
{
    const QByteArrayView end = midOf(mark, mark.indexOf('-') + 1);
    return midOf(end, 0, end.indexOf(':')).toInt();
}

} // namespace

// The marked article cut into its top-level blocks: a block begins on a line that opens an
// element marked with lines after those of the block before (the elements inside a block lie
// within its lines). Each block is a stretch of the article, with its mark and the key of its
// text without line marks, which tells whether it changed.
struct LivePreview::Block
{
    qsizetype start;
    qsizetype length;
    QByteArray mark;
    BlockKey key;
};

namespace {

// The key of a block's HTML without its line marks: two hashes of it, with different seeds.
LivePreview::BlockKey keyOf(QByteArrayView html)
{
    QByteArray text = html.toByteArray();
    for (qsizetype at = text.indexOf(sourcepos); at >= 0; at = text.indexOf(sourcepos, at)) {
        const qsizetype quote = text.indexOf('"', at + sourcepos.size());
        text.remove(at, (quote < 0 ? text.size() : quote + 1) - at);
    }
    return {qHash(text, 0x5bd1e995), qHash(text, 0x27d4eb2f), text.size()};
}

std::vector<LivePreview::Block> topLevelBlocks(const QByteArray& html)
{
    std::vector<LivePreview::Block> blocks;
    qsizetype start = 0;
    int end = 0;
    QByteArray mark;
    const auto cut = [&](qsizetype to) {
        if (to > start) {
            const QByteArrayView text = midOf(html, start, to - start);
            blocks.push_back({start, to - start, mark, keyOf(text)});
        }
        start = to;
    };
    for (qsizetype line = 0; line >= 0 && line < html.size();) {
        const QByteArrayView found = leadingMark(html, line);
        if (!found.isEmpty() && firstLine(found) > end) {
            cut(line);
            mark = found.toByteArray();
            end = lastLine(found);
        } else if (!found.isEmpty()) {
            end = std::max(end, lastLine(found));
        }
        line = html.indexOf('\n', line);
        line = line < 0 ? -1 : line + 1;
    }
    cut(html.size());
    return blocks;
}

} // namespace

// JSON written straight from UTF-8, as the page script reads it.
class JsonText
{
public:
    explicit JsonText(qsizetype expected) { m_text.reserve(expected); }

    void key(const char* name)
    {
        m_text += m_text.isEmpty() ? "{\"" : ",\"";
        m_text += name;
        m_text += "\":";
    }
    void number(qint64 value) { m_text += QByteArray::number(value); }
    void boolean(bool value) { m_text += value ? "true" : "false"; }
    void string(QByteArrayView text)
    {
        m_text += '"';
        appendEscaped(m_text, text);
        m_text += '"';
    }
    // The inside of a JSON string holding `text` (a piece of one may be escaped on its own:
    // only single bytes are escaped).
    static void appendEscaped(QByteArray& out, QByteArrayView text)
    {
        qsizetype plain = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                continue;
            }
            out += midOf(text, plain, i - plain);
            plain = i + 1;
            escape(out, c);
        }
        out += midOf(text, plain);
    }
    void open(char bracket) { m_text += bracket; }
    void close(char bracket) { m_text += bracket; }
    void comma() { m_text += ','; }
    // What is written so far, left open for more.
    QByteArray take() { return std::move(m_text); }

private:
    static void escape(QByteArray& out, unsigned char c)
    {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        }
    }

    QByteArray m_text;
};

// What the page script gets: JSON text that ends in a list of strings, stretches of the
// article's HTML. Only the start is written beforehand; PatchText writes the rest as it goes
// to the page, so the HTML is never held twice (as the article and escaped in the patch).
struct LivePreview::Patch
{
    QByteArray head;    // the JSON up to the list of strings: {…,"html":[
    QByteArray article; // shared with the render
    std::vector<std::pair<qsizetype, qsizetype>> strings; // (start, length) in `article`
    std::vector<BlockKey> shownKeys; // what the page holds once it has taken the patch
};

// A patch's JSON text a piece at a time.
class LivePreview::PatchText
{
public:
    explicit PatchText(Patch patch) : m_patch(std::move(patch)) {}

    bool atEnd() const { return m_done; }
    // The next piece, of about `most` bytes, never cut inside a character.
    QByteArray next(qsizetype most)
    {
        QByteArray out;
        if (!m_headDone) {
            out += m_patch.head;
            m_headDone = true;
        }
        const QByteArray& article = m_patch.article;
        while (m_string < m_patch.strings.size() && out.size() < most) {
            const auto [start, length] = m_patch.strings[m_string];
            if (m_offset == 0) {
                out += m_string > 0 ? ",\"" : "\"";
            }
            const qsizetype room = std::max<qsizetype>(0, most - out.size());
            qsizetype end = start + m_offset + std::min(length - m_offset, room);
            while (end < start + length &&
                   (static_cast<unsigned char>(article.at(end)) & 0xC0) == 0x80) {
                ++end; // never inside a character
            }
            JsonText::appendEscaped(out, midOf(article, start + m_offset, end - start - m_offset));
            m_offset = end - start;
            if (m_offset == length) {
                out += '"';
                m_offset = 0;
                ++m_string;
            }
        }
        if (m_string == m_patch.strings.size()) {
            out += "]}";
            m_done = true;
        }
        return out;
    }

private:
    Patch m_patch;
    bool m_headDone = false;
    size_t m_string = 0;   // the string being written
    qsizetype m_offset = 0; // how much of it is written
    bool m_done = false;
};

struct LivePreview::Rendered
{
    QString title;
    std::optional<QString> pagePath; // where the page was written
    // The inside of <div id="article">, elements marked with their lines, in UTF-8.
    QByteArray article;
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
            m_forLoadingPage.reset();
        }
    });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_pageReady = ok;
        if (ok) {
            Q_EMIT refreshed();
        }
        if (m_rendering) {
            return; // the render under way patches the page when it ends
        }
        const std::shared_ptr<const Rendered> kept = std::exchange(m_forLoadingPage, nullptr);
        const bool again = std::exchange(m_again, false);
        if (kept && !again && ok &&
            m_view->url() == Preview::urlOfPage(kept->pagePath.value_or(QString()))) {
            // The page is in, and the render it was loaded for is still the text: its line
            // marks go in without converting the article again.
            patchPage(*kept, false);
        } else if (kept || again) {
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
    if (!source) {
        return;
    }
    m_forLoadingPage.reset(); // what it was rendered from has changed, or is asked for again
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
    auto job = [self, input = std::move(*input), result, shown = m_shownKeys]() mutable {
        render(std::move(input), *result, shown);
        MainThread::post([self, result] {
            if (self) {
                self->rendered(*result);
            }
        });
    };
    Background::runOverText(m_lastSize, QThread::NormalPriority, std::move(job));
}

void LivePreview::render(LivePreviewSource input, Rendered& result,
                         const std::vector<BlockKey>& shown)
{
    const bool standAlone = blocksStandAlone(input.markdown);
    // The text is not kept once encoded: for a long one, the encoding is all that is needed.
    QByteArray markdown = std::exchange(input.markdown, QString()).toUtf8();
    // One parse for both: the page as the Preview command writes it, and its article with
    // line marks for the page on screen. The page is written whole or not at all: the Preview
    // command may write it meanwhile.
    result.article = markedPreviewPage(input.parts, markdown, result.pagePath);
    markdown = QByteArray();
    if (standAlone) {
        result.blocks = topLevelBlocks(result.article);
    }
    result.title = input.parts.title;
    result.styleSheet = input.parts.styleSheet;
    result.line = input.line;
    result.patch = patchFor(result, shown, result.patchGeneration);
}

LivePreview::Patch LivePreview::patchFor(const Rendered& result, const std::vector<BlockKey>& shown,
                                         quint64 generation)
{
    Patch patch;
    patch.article = result.article;
    JsonText data(1024 + qsizetype(result.blocks.size()) * 24);
    data.key("css");
    data.string(result.styleSheet.toUtf8());
    data.key("line");
    data.number(result.line);
    data.key("base");
    data.number(qint64(generation));
    data.key("next");
    data.number(qint64(generation + 1));
    if (result.blocks.empty()) {
        // Blocks that cannot stand alone go as one whole.
        data.key("full");
        data.boolean(true);
        patch.strings.emplace_back(0, result.article.size());
    } else {
        addBlocks(data, patch, result, shown);
        patch.shownKeys.reserve(result.blocks.size());
        for (const Block& block : result.blocks) {
            patch.shownKeys.push_back(block.key);
        }
    }
    data.key("html");
    data.open('[');
    patch.head = data.take();
    return patch;
}

void LivePreview::addBlocks(JsonText& data, Patch& patch, const Rendered& result,
                            const std::vector<BlockKey>& shown)
{
    const std::vector<Block>& blocks = result.blocks;
    const auto html = [&patch, &blocks](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            patch.strings.emplace_back(blocks[i].start, blocks[i].length);
        }
    };
    if (shown.empty()) {
        data.key("full");
        data.boolean(true);
        html(0, blocks.size());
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
    data.key("first");
    data.number(qint64(first));
    data.key("removed");
    data.number(qint64(shown.size() - first - same));
    data.key("marks");
    data.open('[');
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            data.comma();
        }
        data.string(blocks[i].mark);
    }
    data.close(']');
    html(first, blocks.size() - same);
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
    if (m_view && path) {
        const QUrl url = Preview::urlOfPage(*path);
        // The web view may spell the address of a page it was asked for a little differently:
        // the page asked for last counts as shown, so that an odd title never reloads forever.
        if (m_view->url() != url && m_requested != url) {
            // Another page (or none) is shown, after a new title for instance: load this one,
            // then patch it once more so that it carries the line marks.
            m_requested = url;
            m_loadingOwn = true;
            m_view->load(url);
            keepForLoadingPage(result, changedMeanwhile);
            return;
        } else if (!m_pageReady) {
            keepForLoadingPage(result, changedMeanwhile); // patched once the page is there
            return;
        } else if (patchPage(result, changedMeanwhile)) {
            return;
        }
    }
    if (changedMeanwhile) {
        refreshNow();
    }
}

void LivePreview::keepForLoadingPage(const Rendered& result, bool changedMeanwhile)
{
    if (changedMeanwhile) {
        m_again = true; // rendered again once the page is there
    } else {
        m_forLoadingPage = std::make_shared<const Rendered>(result);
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
    auto text = std::make_shared<PatchText>(std::move(patch));
    const QByteArray first = text->next(patchPieceBytes);
    if (!text->atEnd()) {
        // A long patch goes to the page a piece at a time, each once the one before is in; the next
        // render waits until the last piece is on its way.
        m_rendering = true;
        m_again = m_again || changedMeanwhile;
        sendPatchPieces(text, first, 0);
        return true;
    }
    sendPatch(QString::fromLatin1(patchScript) + QLatin1Char('(') + QString::fromUtf8(first) +
              QLatin1Char(')'));
    return false;
}

void LivePreview::sendPatchPieces(const std::shared_ptr<PatchText>& text, const QByteArray& piece,
                                  int index)
{
    if (!m_view) {
        m_rendering = false;
        return;
    }
    // Each piece travels as a script string literal; the page gathers them in a list (a page
    // shown anew meanwhile has none, or not all of them, and then gets all blocks again).
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromUtf8(piece)}).toJson(QJsonDocument::Compact));
    const QString gather =
        index == 0 ? QString(QStringLiteral("window.scrivletPatchText = ") + literal)
                   : QString(QStringLiteral("if (Array.isArray(window.scrivletPatchText)) { "
                                            "window.scrivletPatchText.push(") +
                             literal + QStringLiteral("[0]); }"));
    if (!text->atEnd()) {
        // The next piece goes once the page has taken this one: no more than one piece is on
        // its way at a time, rather than all of them waiting in the browser at once.
        const QPointer<LivePreview> self(this);
        m_view->page()->runJavaScript(
            gather + QStringLiteral("; true"), [self, text, index](const QVariant& answer) {
                if (!self) {
                    return;
                }
                if (!answer.isValid()) {
                    // The page went away without taking the piece (the window closing, say):
                    // nothing more goes to it. A page that lives on has not the blocks sent
                    // so far, and asks for all of them with the next patch.
                    self->m_rendering = false;
                    return;
                }
                self->sendPatchPieces(text, text->next(patchPieceBytes), index + 1);
            });
        return;
    }
    m_view->page()->runJavaScript(gather + QStringLiteral("; true"));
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
