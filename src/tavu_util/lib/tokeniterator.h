// TokenIterator: cuts a UTF-16 text into tokens at a list of separator strings, returning each
// separator as a token of its own, with an optional quote string inside which separators lose their
// meaning. Tokens are assembled in a buffer the iterator owns and that only grows. One thread at a time.
//
// Users set m_wsText, move m_itPos to its start and append to m_vecSeparators; restarting on a new
// text the same way keeps the separators.
#pragma once

#include <string>
#include <vector>

class TokenIterator
{
public:
    TokenIterator() { m_itPos = m_wsText.cbegin(); }
    TokenIterator(const TokenIterator&) = delete;
    TokenIterator& operator=(const TokenIterator&) = delete;
    virtual ~TokenIterator();

    // False at the end of the text (the outs are then untouched).
    bool NextToken(std::u16string* token, bool* isSeparator);
    // Points the iterator at a new text, from its start.
    void SetText(std::u16string text);

    // Quoted form of text: the quote, the text with each quote escaped, the quote. Needs a quote string.
    void Quote(const std::u16string& text, std::u16string* result);
    static std::u16string Trim(const std::u16string& text);
    void RemoveSeparator(const std::u16string& separator);

    // Declared before the text it points into, so it is set in the constructor's body.
    std::u16string::const_iterator m_itPos;
    std::u16string m_wsText;
    int m_nBufSize = 0;
    char16_t* m_pwchBuf = nullptr;
    char16_t* m_pwchBufIter = nullptr;
    std::u16string m_wsQuote;
    std::u16string m_wsQuoteEscape;
    std::vector<std::u16string> m_vecSeparators;

private:
    bool MatchPrefix(std::u16string::const_iterator& position, const std::u16string& prefix) const;
    void GrowBuffer(size_t minimum);
    void ResetBuffer() { m_pwchBufIter = m_pwchBuf; }
    void AppendChar(char16_t c);
    void AppendChars(std::u16string::const_iterator& begin, std::u16string::const_iterator end);
    void AppendRange(const char16_t* begin, const char16_t* end);
    const char16_t* TerminateBuffer();
    size_t used() const { return static_cast<size_t>(m_pwchBufIter - m_pwchBuf); }
};
