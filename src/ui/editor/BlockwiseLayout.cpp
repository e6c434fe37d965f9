// Lays out again only the blocks a small change touches, and repaints only those.
#include "ui/editor/BlockwiseLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Beyond this many blocks a change is rare (a paste, a replace-all) and Qt's own way is fine.
constexpr int mostBlocks = 8;

// With as many blocks as before, the changed text is [from, from + charsAdded) of the new text,
// and the blocks that changed are those from `from` up to the one holding the first character
// after it (whose beginning may be new when the change ends with a line break).
std::pair<QTextBlock, QTextBlock> changedBlocks(QTextDocument* doc, int from, int charsAdded)
{
    return {doc->findBlock(from),
            doc->findBlock(std::min(from + charsAdded, doc->characterCount() - 1))};
}

} // namespace

BlockwiseLayout::BlockwiseLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document), m_blockCount(document->blockCount())
{
    // Connected before any highlighter of the document, so it sees the lines as painted.
    connect(document, &QTextDocument::contentsChange, this, &BlockwiseLayout::noteHeights);
}

void BlockwiseLayout::noteHeights(int from, int /*charsRemoved*/, int charsAdded)
{
    m_heights.clear();
    QTextDocument* doc = document();
    if (doc->blockCount() != m_blockCount) {
        return;
    }
    const auto [first, last] = changedBlocks(doc, from, charsAdded);
    if (!first.isValid() || !last.isValid() ||
        last.blockNumber() - first.blockNumber() >= mostBlocks) {
        return;
    }
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.layout()->lineCount() > 0) {
            m_heights.append({block.blockNumber(), blockBoundingRect(block).height()});
        }
        if (block == last) {
            break;
        }
    }
}

void BlockwiseLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const auto heights = std::exchange(m_heights, {});
    QTextDocument* doc = document();
    const int blockCount = doc->blockCount();
    if (blockCount != std::exchange(m_blockCount, blockCount)) {
        // Lines came or went: everything below moves.
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    const auto [first, last] = changedBlocks(doc, from, charsAdded);
    if (!first.isValid() || !last.isValid() ||
        last.blockNumber() - first.blockNumber() >= mostBlocks || !allShown(first, last)) {
        // Many lines, or hiding and showing lines: Qt's business.
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    if (!relayoutKeepsHeights(first, last, heights)) {
        // A line wrapped differently or grew: what lies below moves.
        Q_EMIT update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
        return;
    }
    for (QTextBlock block = first;; block = block.next()) {
        Q_EMIT updateBlock(block);
        if (block == last) {
            break;
        }
    }
}

bool BlockwiseLayout::allShown(const QTextBlock& first, const QTextBlock& last)
{
    for (QTextBlock block = first;; block = block.next()) {
        if (!block.isVisible() || block.lineCount() == 0) {
            return false;
        }
        if (block == last) {
            return true;
        }
    }
}

bool BlockwiseLayout::relayoutKeepsHeights(const QTextBlock& first, const QTextBlock& last,
                                           const QVarLengthArray<Height, 4>& heights)
{
    bool sameHeights = true;
    for (QTextBlock block = first;; block = block.next()) {
        // The height the block was painted with: noted when the change was announced, else
        // that of its lines if it still has them; a block without either may have changed.
        std::optional<qreal> before;
        for (const Height& noted : heights) {
            if (noted.block == block.blockNumber()) {
                before = noted.height;
            }
        }
        if (!before && block.layout()->lineCount() > 0) {
            before = blockBoundingRect(block).height();
        }
        block.clearLayout();
        ensureBlockLayout(block);
        sameHeights = sameHeights && before && blockBoundingRect(block).height() == *before;
        if (block == last) {
            return sameHeights;
        }
    }
}
