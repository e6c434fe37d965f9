#include "publish/PublishedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each character that escaping treats apart, at every place of a text long enough to be
// scanned in blocks, in each of the three escapings: the bytes around it must come through
// unchanged, whichever block it falls in.
TEST(PublishedTextTest, EscapingTreatsEachCharacterAlikeWhereverItStands)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const std::vector<Case> common = {
        {"&", "&amp;"},  {"<", "&lt;"},   {">", "&gt;"},   {"\n", "\n"},     {"\t", "\t"},
        {"\r", "\r"},    {"\x01", ""},    {"\x7F", "\x7F"},
        {"\xC3\xA9", "\xC3\xA9"},                 // é
        {"\xFF", "\xEF\xBF\xBD"},                 // no UTF-8: U+FFFD
        {"\xEF\xBF\xBE", ""},                     // U+FFFE
        {"\xF0\x9F\x90\xA6", "\xF0\x9F\x90\xA6"}, // a bird, four bytes
    };
    struct Escaping
    {
        const char* name;
        void (*append)(QByteArray&, std::string_view);
        std::vector<Case> quotes;
    };
    const Escaping escapings[] = {
        {"html", PublishedText::appendEscapedHtml, {{"'", "&apos;"}, {"\"", "\""}}},
        {"text", PublishedText::appendXmlText, {{"'", "'"}, {"\"", "\""}}},
        {"attribute", PublishedText::appendXmlAttribute, {{"'", "'"}, {"\"", "&quot;"}}},
    };
    constexpr int length = 40;
    for (const Escaping& escaping : escapings) {
        std::vector<Case> cases = common;
        cases.insert(cases.end(), escaping.quotes.begin(), escaping.quotes.end());
        for (const Case& c : cases) {
            for (int at = 0; at + int(c.in.size()) <= length; ++at) {
                const std::string before(size_t(at), 'a');
                const std::string after(size_t(length - at) - c.in.size(), 'b');
                QByteArray escaped("x"); // appended to what is there
                escaping.append(escaped, before + c.in + after);
                EXPECT_EQ(escaped.toStdString(), "x" + before + c.out + after) << escaping.name << " " << at;
            }
        }
    }
}
