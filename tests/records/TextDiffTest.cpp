/*
 * Tests TextDiff::words, which splits two texts into runs marked same, added or removed. shown()
 * renders the runs compactly, so each expected result fits in a single string.
 */
#include "records/TextDiff.h"

#include <gtest/gtest.h>

namespace {

// Segments written as "=same", "+added", "-removed", joined by "|".
QString shown(const QList<TextDiff::Segment>& segments)
{
    QStringList parts;
    for (const TextDiff::Segment& s : segments) {
        // '=' for same, '+' for added, and '-' for anything else.
        const char mark = s.kind == TextDiff::Segment::Kind::Same    ? '='
                          : s.kind == TextDiff::Segment::Kind::Added ? '+'
                                                                      : '-';
        parts.append(QLatin1Char(mark) + s.text);
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

TEST(TextDiff, MarksAddedAndRemovedWords)
{
    // Spaces between words go into the Same runs, as "=the |-quick|+slow|= fox" shows.
    const struct
    {
        const char* before;
        const char* after;
        const char* expected;
    } cases[] = {
        {"same text", "same text", "=same text"},
        {"", "new", "+new"},
        {"old", "", "-old"},
        {"the quick fox", "the slow fox", "=the |-quick|+slow|= fox"},
        {"a b c", "a c", "=a |-b |=c"},
        {"one\ntwo\n", "one\ntwo\nthree\n", "=one\ntwo\n|+three\n"},
        {"Grüße aus Köln", "Grüße aus Bonn", "=Grüße aus |-Köln|+Bonn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(TextDiff::words(QString::fromUtf8(c.before), QString::fromUtf8(c.after))),
                  QString::fromUtf8(c.expected))
            << c.before << " -> " << c.after;
    }
}

TEST(TextDiff, LongTextsStillGiveBothSidesWhole)
{
    QString before, after;
    // 20000 words on each side with none in common.
    for (int i = 0; i < 20000; ++i) {
        before += QStringLiteral("a%1 ").arg(i);
        after += QStringLiteral("b%1 ").arg(i);
    }
    QString rebuiltBefore, rebuiltAfter;
    for (const TextDiff::Segment& s : TextDiff::words(before, after)) {
        // Same and removed runs must rebuild the old text, and same and added runs the new one,
        // character for character.
        if (s.kind != TextDiff::Segment::Kind::Added) {
            rebuiltBefore += s.text;
        }
        if (s.kind != TextDiff::Segment::Kind::Removed) {
            rebuiltAfter += s.text;
        }
    }
    EXPECT_EQ(rebuiltBefore, before);
    EXPECT_EQ(rebuiltAfter, after);
}
