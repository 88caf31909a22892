/*
 * Tests a suffix by cutting an equally long tail off the text and comparing the two.
 */
#include "module/endswith.h"

bool EndsWith(const SWCharString& text, const SWCharString& suffix, bool caseSensitive)
{
    if (text.getNChars() < suffix.getNChars())
        return false;
    SWCharString tail = text.right(suffix.getNChars());
    return caseSensitive ? tail.compare(suffix) == 0 : tail.compareNoCase(suffix) == 0;
}
