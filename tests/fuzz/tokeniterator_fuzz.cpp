// The token iterator on any text: without a quote the tokens put together give the text back, and a
// quoted text reads back as one token equal to it.
#include "tavu_util/lib/tokeniterator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The first byte chooses the quote; the rest is the text, two bytes a UTF-16 unit. The texts come
// from XML, which holds no U+0000, and the tokens are zero-terminated: a zero becomes U+0001.
std::u16string textOf(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(std::max<char16_t>(static_cast<char16_t>(data[i] | (data[i + 1] << 8)), 1));
    return text;
}

void setUp(TokenIterator& tokens, bool quoted)
{
    tokens.m_vecSeparators = {u",", u"/", u"<=", u"<", u" ", u"\u00e9\u00e9"};
    if (quoted)
    {
        tokens.m_wsQuote = u"'";
        tokens.m_wsQuoteEscape = u"''";
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool quoted = data[0] & 1;
    const std::u16string text = textOf(data + 1, size - 1);

    TokenIterator tokens;
    setUp(tokens, quoted);
    tokens.SetText(text);
    std::u16string token;
    std::u16string joined;
    bool separator = false;
    while (tokens.NextToken(&token, &separator))
        joined += token;
    if (!quoted && joined != text)
        std::abort();
    TokenIterator::Trim(text);

    if (quoted)
    {
        std::u16string quotedText;
        tokens.Quote(text, &quotedText);
        tokens.SetText(quotedText);
        std::u16string first;
        if (!tokens.NextToken(&first, &separator) || separator || first != text || tokens.NextToken(&token, &separator))
            std::abort();
    }
    return 0;
}
