// UTF-8 <-> UTF-16 for the layer's boundaries (file names, file contents). Malformed input becomes
// U+FFFD rather than failing: these are used where the text is shown or where it was produced here.
#pragma once

#include <string>
#include <string_view>

namespace msxml
{
std::u16string utf8ToUtf16(std::string_view bytes);
std::string utf16ToUtf8(std::u16string_view text);
} // namespace msxml
