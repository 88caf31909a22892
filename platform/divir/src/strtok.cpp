/*
 * Cuts text into tokens at any character of a delimiter set. The constructor and Next both strip
 * leading delimiters, so the remaining text starts with a token or is empty, and runs of
 * delimiters yield no empty tokens.
 */
#include "divir/strtok.h"

SStrTok::SStrTok(const SWCharString& source, const SWCharString& delimiters) : text(source), m_delimiters(delimiters)
{
    skipDelimiters();
}

bool SStrTok::isDelimiter(char16_t c) const
{
    for (size_t i = 0; i < m_delimiters.getNChars(); ++i)
        if (m_delimiters[i] == c)
            return true;
    return false;
}

void SStrTok::skipDelimiters()
{
    size_t i = 0;
    while (i < text.getNChars() && isDelimiter(text[i]))
        ++i;
    text.erase(0, i);
}

// Once the text is used up, returns an empty string.
SWCharString SStrTok::Next()
{
    size_t end = 0;
    while (end < text.getNChars() && !isDelimiter(text[end]))
        ++end;
    SWCharString token = text.left(end);
    text.erase(0, end);
    skipDelimiters();
    return token;
}
