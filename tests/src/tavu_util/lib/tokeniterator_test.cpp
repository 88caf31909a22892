/*
 * Checks how TokenIterator cuts a text into tokens and separators, and how its quoting, trimming
 * and separator list behave. The cutting tests go through one helper, which sets up an iterator,
 * hands it the text and drains it into a list. They compare whole lists, so a token that is lost,
 * doubled or out of order fails, as does a separator taken for text. The helpers Quote, Trim and
 * RemoveSeparator are called directly.
 */
#include "tavu_util/lib/tokeniterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every token of text, separators marked with a leading '|'.
std::vector<std::u16string> tokensOf(const std::u16string& text, std::vector<std::u16string> separators,
                                     const std::u16string& quote = u"", const std::u16string& escape = u"")
{
    // A new iterator for each text, so no separator, quote or position carries over between cases.
    TokenIterator tokens;
    tokens.m_vecSeparators = std::move(separators);
    tokens.m_wsQuote = quote;
    tokens.m_wsQuoteEscape = escape;
    tokens.SetText(text);
    std::vector<std::u16string> result;
    std::u16string token;
    bool separator = false;
    // NextToken returns false once the text is used up, and nothing is stored for that call.
    while (tokens.NextToken(&token, &separator))
        result.push_back(separator ? u"|" + token : token);
    return result;
}

using Tokens = std::vector<std::u16string>;
} // namespace

TEST(TokenIterator, CutsAtSeparatorsAndReturnsThem)
{
    struct Case { std::u16string text; Tokens separators; Tokens expected; };
    // The first separator in the list that matches wins, not the longest: with "<" listed before
    // "<=", the text "a<=b" leaves "=b" as a token. Two separators in a row yield no empty token
    // between them.
    const Case cases[] = {
        {u"a/b,,c", {u"/", u","}, {u"a", u"|/", u"b", u"|,", u"|,", u"c"}},
        {u"/x", {u"/", u","}, {u"|/", u"x"}},
        {u"", {u"/"}, {}},
        {u"a/", {u"/"}, {u"a", u"|/"}},
        {u"a<=b", {u"<", u"<="}, {u"a", u"|<", u"=b"}},
        {u"a<=b", {u"<=", u"<"}, {u"a", u"|<=", u"b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokensOf(c.text, c.separators), c.expected);
}

TEST(TokenIterator, QuotedPartsKeepTheirSeparators)
{
    EXPECT_EQ(tokensOf(u"'a,b',c", {u","}, u"'", u"''"), (Tokens{u"a,b", u"|,", u"c"}));
    EXPECT_EQ(tokensOf(u"'it''s'", {u","}, u"'", u"''"), (Tokens{u"it's"}));
    // An empty quoted part does count as a token, unlike the nothing between two separators.
    EXPECT_EQ(tokensOf(u"'',x", {u","}, u"'", u"''"), (Tokens{u"", u"|,", u"x"}));
}

TEST(TokenIterator, LongTextsGrowTheBuffer)
{
    const std::u16string longToken(1000, u'x');
    EXPECT_EQ(tokensOf(longToken + u"," + longToken, {u","}), (Tokens{longToken, u"|,", longToken}));

    TokenIterator tokens;
    tokens.m_wsQuote = u"'";
    tokens.m_wsQuoteEscape = u"''";
    std::u16string quoted;
    // Each of the 300 quotes is escaped to two characters, which makes 600, and one more quote
    // goes on either end.
    tokens.Quote(std::u16string(300, u'\''), &quoted);
    EXPECT_EQ(quoted, u"'" + std::u16string(600, u'\'') + u"'");
}

TEST(TokenIterator, TokensLongerThanTheirTextStayInsideTheBuffer)
{
    // An escape shorter than the quote lets a token outgrow its text, which the buffer is sized for.
    const std::u16string text = u"ab" + std::u16string(500, u'x') + u"ab,c";
    // Inside the quotes each "x" stands for one "ab", so 500 characters of text become a token of
    // 1000, longer than the whole text of 506.
    std::u16string expected;
    for (int i = 0; i < 500; ++i)
        expected += u"ab";
    EXPECT_EQ(tokensOf(text, {u","}, u"ab", u"x"), (Tokens{expected, u"|,", u"c"}));
}

TEST(TokenIterator, TrimAndRemoveSeparator)
{
    EXPECT_EQ(TokenIterator::Trim(u"  a b \t"), u"a b");
    EXPECT_EQ(TokenIterator::Trim(u"   "), u"");
    TokenIterator tokens;
    tokens.m_vecSeparators = {u"/", u",", u"/"};
    // Only the first "/" goes; the second stays behind the comma. Removing "x", which is not in
    // the list, changes nothing.
    tokens.RemoveSeparator(u"/");
    tokens.RemoveSeparator(u"x");
    EXPECT_EQ(tokens.m_vecSeparators, (Tokens{u",", u"/"}));
}
