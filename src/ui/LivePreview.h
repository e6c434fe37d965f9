// The live preview, which keeps the preview page up to date while the user writes.
#pragma once

#include "ui/PreviewPageText.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Preview;
class JsonText;
class QTimer;
class QWebEngineView;

// What the live preview shows: the page's parts as the window holds them now (the article's
// HTML left empty; it is converted here), the Markdown, and the line being edited (from 1).
struct LivePreviewSource
{
    PreviewPageParts parts;
    QString markdown;
    int line = 1;
};

// Re-renders the preview while the user writes: a short pause after the last change, the
// Markdown is converted on the thread pool, the page file is rewritten as the Preview command
// writes it, and the page already shown is patched in place, so its scroll position stays;
// when the part being edited is out of sight, the page scrolls to it. One conversion at a
// time; changes made meanwhile are collected into one more.
class LivePreview final : public QObject
{
    Q_OBJECT

public:
    static constexpr int pauseMs = 300;
    // A text of more characters than this is shown only through the live preview, converted
    // off the window, whether the preview follows typing or not; and the pause grows with the
    // text, up to 2 s.
    static constexpr qsizetype longText = 100000;

    // `view` may come later, through setView: until then each refresh writes the page file
    // only, and whoever shows the view loads it.
    LivePreview(QWebEngineView* view, const Preview& preview, QObject* parent);
    ~LivePreview() override;

    // The view the page shows in, once it exists (once only).
    void setView(QWebEngineView* view);

    // The current article's page parts, or nothing when no article is current.
    std::function<std::optional<LivePreviewSource>()> source;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The text changed: refresh once typing pauses.
    void schedule();
    // Refresh now, even when the preview does not follow typing (setEnabled(false)): an
    // article is shown this way when it is selected.
    void refreshNow();

    // One top-level block of the article as the page gets it.
    struct Block;
    // What tells a block's text (without line marks) from another's.
    struct BlockKey
    {
        size_t hash;
        size_t otherHash;
        qsizetype size;
        bool operator==(const BlockKey& other) const
        {
            return hash == other.hash && otherHash == other.otherHash && size == other.size;
        }
    };

Q_SIGNALS:
    // The preview shows the text of the latest refresh.
    void refreshed();

private:
    struct Rendered;
    struct Patch;
    class PatchText;
    // The render job: writes the page and builds the article's blocks and the patch.
    static void render(LivePreviewSource input, Rendered& result,
                       const std::vector<BlockKey>& shown);
    void rendered(const Rendered& result);
    // Sends the page the patch for `result`; true when a long one goes in pieces, the next
    // render waiting for the last of them.
    bool patchPage(const Rendered& result, bool changedMeanwhile);
    // The page for `result` is loading: keeps the render to patch the page with once it is
    // in, or, when the text changed meanwhile, asks for a new one then.
    void keepForLoadingPage(const Rendered& result, bool changedMeanwhile);
    // What the page script gets, as JSON text: all blocks of the article, or, when the page
    // holds the blocks `shown` sent by patch `generation`, only those that changed. Built
    // with the render, off the window, for the page's state when the render started.
    static Patch patchFor(const Rendered& result, const std::vector<BlockKey>& shown,
                          quint64 generation);
    // Puts the article's blocks into the patch (`data`, its start, and `patch`'s strings): all
    // of them when the page holds none, else those that changed and the line marks of all.
    static void addBlocks(JsonText& data, Patch& patch, const Rendered& result,
                          const std::vector<BlockKey>& shown);
    void forgetShownBlocks();
    // Sends `piece`, the piece `index` of a long patch, and the rest of `text` after it.
    void sendPatchPieces(const std::shared_ptr<PatchText>& text, const QByteArray& piece, int index);
    void sendPatch(const QString& script);

    QPointer<QWebEngineView> m_view;
    const Preview& m_preview;
    QTimer* m_pause = nullptr;
    bool m_enabled = true;
    bool m_rendering = false;
    bool m_again = false;
    bool m_pageReady = false;
    qsizetype m_lastSize = 0;
    bool m_loadingOwn = false;
    // A render whose page is loading, to patch the page with (line marks) once it is in.
    std::shared_ptr<const Rendered> m_forLoadingPage;
    QUrl m_requested;
    // The blocks the page holds (their text without line marks), and the patch it holds them
    // from; none when the page must get them all.
    std::vector<BlockKey> m_shownKeys;
    quint64 m_generation = 0;
    // Counts every change of m_shownKeys, so that a patch built for an older state is rebuilt.
    quint64 m_shownVersion = 0;
};
