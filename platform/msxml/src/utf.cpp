/*
 * Converts strings between UTF-8 and UTF-16 one code point at a time, in two independent functions
 * that share no state. Each decodes a code point, puts U+FFFD in place of a broken sequence or
 * lone surrogate, and encodes the result in the other form.
 */
#include "utf.h"

namespace msxml
{
std::u16string utf8ToUtf16(std::string_view bytes)
{
    std::u16string out;
    // Enough for any input: each byte yields at most one unit, and four-byte sequences yield two.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size())
    {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        char32_t cp;
        size_t extra;
        if (c < 0x80)
        {
            cp = c;
            extra = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            cp = c & 0x1F;
            extra = 1;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            cp = c & 0x0F;
            extra = 2;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            cp = c & 0x07;
            extra = 3;
        }
        else
        {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the input. For a final E2 82, i + 2 equals
        // the size, so the loop never reads past the end.
        bool valid = i + extra < bytes.size() || extra == 0;
        for (size_t k = 1; valid && k <= extra; ++k)
        {
            unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Four-byte leads can encode values above U+10FFFF, and three-byte ones can encode
        // surrogates, which would leave half a pair in the output.
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out += u'\xFFFD';
            // Skips only the lead byte, so valid text behind it survives: E2 41 gives U+FFFD and
            // then "A".
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0x10000)
        {
            // U+1F600 leaves F600, whose upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            // The reverse step: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            // U+20AC, for example, becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
} // namespace msxml
