// The editors' text layout, which repaints only the lines a small change touches.
#pragma once

#include <QPlainTextDocumentLayout>
#include <QVarLengthArray>

class QTextBlock;

// The plain-text layout, but a change that stays inside a few lines repaints only those lines.
// Qt's layout treats any change it cannot pin to one block as a change to the whole view: it
// throws away the layouts of the blocks after it and repaints every visible line. Restyling a
// block (what a syntax highlighter does after each keystroke in a line that has any styling)
// is reported as "the block's length removed and added again", which always reaches into the
// next block, so every keystroke in a styled line used to repaint the whole editor.
class BlockwiseLayout final : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit BlockwiseLayout(QTextDocument* document);

    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Height
    {
        int block;
        qreal height;
    };
    // Heights of the changed blocks as they were painted, taken when the document announces a
    // change and before anyone restyles them (restyling drops a block's lines).
    void noteHeights(int from, int charsRemoved, int charsAdded);
    // Whether every block from `first` to `last` is visible and laid out.
    static bool allShown(const QTextBlock& first, const QTextBlock& last);
    // Lays the blocks out anew; true when each kept the height it was painted with.
    bool relayoutKeepsHeights(const QTextBlock& first, const QTextBlock& last,
                              const QVarLengthArray<Height, 4>& heights);

    int m_blockCount;
    QVarLengthArray<Height, 4> m_heights;
};
