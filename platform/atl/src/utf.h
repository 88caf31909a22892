// UTF-8 to UTF-16 for the narrow texts ATL accepts (the process's ANSI code page is UTF-8 here).
#pragma once

#include <string>
#include <string_view>

namespace ATL::detail
{
// A malformed sequence becomes U+FFFD, one per offending byte, as a lenient decoder does.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
} // namespace ATL::detail
