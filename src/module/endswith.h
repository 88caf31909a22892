// Suffix test of wide strings.
#pragma once

#include "divir/wcharstring.h"

// False when text is shorter than suffix; otherwise its last suffix.getNChars() characters compared
// with suffix, exactly or without regard to letter case.
bool EndsWith(const SWCharString& text, const SWCharString& suffix, bool caseSensitive);
