// UTF-8 and UTF-16 conversion for the narrow texts of the support classes. An ill-formed sequence
// becomes U+FFFD, as a lenient decoder does; nothing is dropped silently.
#pragma once

#include <string>
#include <string_view>

namespace com::detail
{
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
} // namespace com::detail
