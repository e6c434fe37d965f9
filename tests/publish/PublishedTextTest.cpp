#include "publish/PublishedText.h"

#include <gtest/gtest.h>

#include <string>

// Each character that escaping treats apart, at every place of a text long enough to be
// scanned in blocks: the bytes around it must come through unchanged, whichever block it
// falls in.
TEST(PublishedTextTest, EscapedHtmlTreatsEachCharacterAlikeWhereverItStands)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"&", "&amp;"},       {"<", "&lt;"},     {">", "&gt;"},
        {"'", "&apos;"},      {"\"", "\""},      {"\n", "\n"},
        {"\t", "\t"},         {"\x01", ""},      {"\x7F", "\x7F"},
        {"\xC3\xA9", "\xC3\xA9"}, // é
        {"\xFF", "\xEF\xBF\xBD"}, // no UTF-8: U+FFFD
        {"\xEF\xBF\xBE", ""},     // U+FFFE
        {"\xF0\x9F\x90\xA6", "\xF0\x9F\x90\xA6"}, // a bird, four bytes
    };
    constexpr int length = 40;
    for (const Case& c : cases) {
        for (int at = 0; at + int(c.in.size()) <= length; ++at) {
            const std::string before(size_t(at), 'a');
            const std::string after(size_t(length - at) - c.in.size(), 'b');
            QByteArray escaped;
            PublishedText::appendEscapedHtml(escaped, before + c.in + after);
            EXPECT_EQ(escaped.toStdString(), before + c.out + after) << at << " " << c.out;
        }
    }
}
