/*
 * Converts text between UTF-8 and UTF-16, one code point at a time: each loop decodes a code
 * point, checks it and writes it in the other encoding. Malformed input does not stop a
 * conversion; it is replaced by U+FFFD and the loop goes on. The two functions are independent and
 * share no state.
 */
#include "utf.h"

#include <cstdint>

namespace ATL::detail
{
std::u16string utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    // One unit per input byte is enough: a four-byte sequence makes two units, and a bad byte
    // makes one.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size())
    {
        auto b = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (b < 0x80)
            cp = b, len = 1;
        else if ((b & 0xE0) == 0xC0)
            cp = b & 0x1F, len = 2;
        else if ((b & 0xF0) == 0xE0)
            cp = b & 0x0F, len = 3;
        else if ((b & 0xF8) == 0xF0)
            cp = b & 0x07, len = 4;
        else
            cp = 0, len = 0;
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k)
        {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by len, this rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach.
        static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok)
        {
            out.push_back(u'\xFFFD');
            // Only the lead byte is skipped, so the bytes after it are tried again: E2 82 41 gives
            // two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(cp));
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        uint32_t cp = s[i];
        // The bounds test comes before s[i + 1] is read, and ++i consumes the low half. A
        // surrogate without its partner falls to the next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
} // namespace ATL::detail
