// SStrTok: splits a text into tokens at any of a set of delimiter characters. The tokenizer owns a copy
// of the text; `text` is what is still to be split, with the delimiters before the next token skipped,
// so it is empty exactly when no token is left.
#pragma once

#include "divir/wcharstring.h"

class SStrTok
{
public:
    SStrTok(const SWCharString& text, const SWCharString& delimiters);

    // The next token; the delimiters after it are consumed. Empty once the text is used up.
    SWCharString Next();

    SWCharString text;

private:
    bool isDelimiter(char16_t c) const;
    void skipDelimiters();

    SWCharString m_delimiters;
};
