// The token buffer is sized for the whole text before a token is gathered, so no token outgrows it;
// the stores still grow it rather than write past its end, should a caller break that sizing.
#include "tavu_util/lib/tokeniterator.h"

#include "tavu_util/lib/assertion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <new>

namespace
{
constexpr size_t kGrowthStep = 100;
constexpr const char kSource[] = "tokeniterator";
}

TokenIterator::~TokenIterator()
{
    std::free(m_pwchBuf);
}

void TokenIterator::SetText(std::u16string text)
{
    m_wsText = std::move(text);
    // Assigning the text invalidates the old position, so it must be retaken afterwards.
    m_itPos = m_wsText.cbegin();
}

// Advances position even on failure, so callers pass a copy and commit it only on a match. Text
// that ends inside the prefix, "a" against "ab", is no match.
bool TokenIterator::MatchPrefix(std::u16string::const_iterator& position, const std::u16string& prefix) const
{
    if (!checkAssertion(!prefix.empty(), kSource, 190, "pwchPrefix != NULL && *pwchPrefix != L'\\0'"))
        return false;
    auto p = prefix.cbegin();
    for (; p != prefix.cend() && position != m_wsText.cend(); ++p, ++position)
    {
        if (*position != *p)
            return false;
    }
    return p == prefix.cend();
}

void TokenIterator::GrowBuffer(size_t minimum)
{
    if (static_cast<size_t>(m_nBufSize) >= minimum)
        return;
    // realloc may move the buffer, so the write position is kept as an offset and rebuilt from it.
    const size_t offset = m_pwchBuf ? used() : 0;
    checkAssertion(!m_pwchBuf || offset < static_cast<size_t>(m_nBufSize), kSource, 234,
                   "m_pwchBufIter < m_pwchBuf + m_nBufSize");
    // Grows by at least 100 units: a request for 12 on an empty buffer gives 100, a later one for
    // 101 gives 200.
    const size_t size = std::max(minimum, static_cast<size_t>(m_nBufSize) + kGrowthStep);
    // The size is kept in an int, so a larger one is refused.
    if (size > static_cast<size_t>(INT32_MAX))
        throw std::bad_alloc();
    auto* grown = static_cast<char16_t*>(std::realloc(m_pwchBuf, size * sizeof(char16_t)));
    if (!grown)
        throw std::bad_alloc();
    m_pwchBuf = grown;
    m_nBufSize = static_cast<int>(size);
    m_pwchBufIter = m_pwchBuf + offset;
    checkAssertion(offset < size, kSource, 251, "offset < m_nBufSize");
}

void TokenIterator::AppendChar(char16_t c)
{
    checkAssertion(m_pwchBufIter != nullptr, kSource, 161, "m_pwchBufIter != NULL");
    // One place is kept for the terminator. A store that would reach the end grows the buffer
    // rather than write past it.
    if (!checkAssertion(m_pwchBuf && used() + 1 < static_cast<size_t>(m_nBufSize), kSource, 162,
                        "m_pwchBufIter < m_pwchBuf + m_nBufSize"))
        GrowBuffer(used() + 2);
    *m_pwchBufIter++ = c;
}

void TokenIterator::AppendChars(std::u16string::const_iterator& begin, std::u16string::const_iterator end)
{
    for (; begin != end; ++begin)
        AppendChar(*begin);
}

void TokenIterator::AppendRange(const char16_t* begin, const char16_t* end)
{
    if (!checkAssertion(begin && end, kSource, 218, "pwchBegin != NULL && pwchEnd != NULL") ||
        !checkAssertion(begin <= end, kSource, 219, "pwchBegin <= pwchEnd"))
        return;
    for (; begin != end; ++begin)
        AppendChar(*begin);
}

const char16_t* TokenIterator::TerminateBuffer()
{
    checkAssertion(m_pwchBufIter != nullptr, kSource, 178, "m_pwchBufIter != NULL");
    if (!checkAssertion(m_pwchBuf && used() < static_cast<size_t>(m_nBufSize), kSource, 179,
                        "m_pwchBufIter < m_pwchBuf + m_nBufSize"))
        GrowBuffer(used() + 1);
    *m_pwchBufIter = u'\0';
    // The result points into the shared buffer, which the next token overwrites, so callers copy
    // it into a string at once.
    return m_pwchBuf;
}

bool TokenIterator::NextToken(std::u16string* token, bool* isSeparator)
{
    if (!checkAssertion(token && isSeparator, kSource, 79, "NULL != psToken && NULL != pfIsSep") ||
        m_itPos == m_wsText.cend())
        return false;
    *isSeparator = false;
    GrowBuffer(m_wsText.size() + 1);
    ResetBuffer();
    bool inQuote = false;
    bool closedEmptyQuote = false;
    while (m_itPos != m_wsText.cend())
    {
        auto at = m_itPos;
        // The escape is tried before the quote because it may begin with it: with quote " and
        // escape "", the text "a""b" yields a"b.
        if (inQuote && !m_wsQuoteEscape.empty() && MatchPrefix(at, m_wsQuoteEscape))
        {
            AppendRange(m_wsQuote.data(), m_wsQuote.data() + m_wsQuote.size());
            m_itPos = at;
            continue;
        }
        at = m_itPos;
        if (!m_wsQuote.empty() && MatchPrefix(at, m_wsQuote))
        {
            m_itPos = at;
            // Remembers a quoted empty string, so that in "",x the first token is empty and not
            // the comma.
            if (inQuote)
                closedEmptyQuote = used() == 0;
            inQuote = !inQuote;
            continue;
        }
        if (!inQuote)
        {
            // List order decides: with "<" ahead of "<=", the text <= gives "<" and then "=", so
            // longer separators belong first.
            for (const std::u16string& separator : m_vecSeparators)
            {
                at = m_itPos;
                if (!MatchPrefix(at, separator))
                    continue;
                // A separator is returned only when nothing precedes it in this token; otherwise
                // it stays unread and the next call returns it. "a,b" gives a, the comma, then b.
                if (!closedEmptyQuote && used() == 0)
                {
                    auto begin = m_itPos;
                    AppendChars(begin, at);
                    m_itPos = at;
                    *isSeparator = true;
                }
                *token = TerminateBuffer();
                return true;
            }
        }
        AppendChar(*m_itPos);
        ++m_itPos;
    }
    *token = TerminateBuffer();
    // The end of the text also closes an unfinished quote. A text ending in a separator gives no
    // empty token after it.
    return true;
}

void TokenIterator::Quote(const std::u16string& text, std::u16string* result)
{
    if (m_wsQuote.empty() || !result)
        return;
    // Room for the text, both quotes and the terminator; each quote found below adds room for one
    // escape.
    GrowBuffer(2 * m_wsQuote.size() + text.size() + 1);
    ResetBuffer();
    AppendRange(m_wsQuote.data(), m_wsQuote.data() + m_wsQuote.size());
    size_t from = 0;
    for (size_t found = text.find(m_wsQuote); found != std::u16string::npos; found = text.find(m_wsQuote, from))
    {
        GrowBuffer(static_cast<size_t>(m_nBufSize) + m_wsQuoteEscape.size());
        AppendRange(text.data() + from, text.data() + found);
        AppendRange(m_wsQuoteEscape.data(), m_wsQuoteEscape.data() + m_wsQuoteEscape.size());
        // The quote itself is skipped, since the escape already stands for it: it"s becomes
        // "it""s" with the escape "".
        from = found + m_wsQuote.size();
    }
    AppendRange(text.data() + from, text.data() + text.size());
    AppendRange(m_wsQuote.data(), m_wsQuote.data() + m_wsQuote.size());
    *result = TerminateBuffer();
}

std::u16string TokenIterator::Trim(const std::u16string& text)
{
    size_t begin = 0, end = text.size();
    // Text of white space alone ends with begin equal to end and gives an empty string.
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

void TokenIterator::RemoveSeparator(const std::u16string& separator)
{
    for (auto it = m_vecSeparators.begin(); it != m_vecSeparators.end(); ++it)
    {
        if (*it == separator)
        {
            // Only the first equal entry goes; returning at once avoids using the iterator that
            // erase invalidated.
            m_vecSeparators.erase(it);
            return;
        }
    }
}
