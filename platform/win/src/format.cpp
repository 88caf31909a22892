// The printf-style formatter for UTF-16, with the Windows run-time's meaning of the conversions in wide
// functions (see win/wide.h). Integers are formatted here; reals go through the C library's snprintf in
// the "C" locale, so '.' is the decimal point whatever the process locale.
#include "win/codepage.h"
#include "win/wide.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace
{
// One conversion of a format text: its flags, width and precision.
struct Directive
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    // Zero means no minimum. A negative width given through '*' is stored as its absolute value
    // with left set, so the helpers see the sign only as alignment.
    int width = 0;
    // -1 means no precision was given, which differs from an explicit 0: "%d" of 0 prints "0",
    // while "%.0d" of 0 prints nothing.
    int precision = -1;
};

void pad(std::u16string& out, size_t n, char16_t c) { out.append(n, c); }

// Puts a body with its sign/prefix under the width and flags.
void emitNumber(std::u16string& out, const Directive& directive, const std::u16string& prefix, std::u16string digits)
{
    // The prefix counts towards the width, so "%6d" of -42 gets three spaces, not four.
    size_t len = prefix.size() + digits.size();
    size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    // Left alignment is tested first and so overrides the zero flag; zeros added on the right
    // would change the number's value.
    if (directive.left)
    {
        out += prefix;
        out += digits;
        if (len < width)
            pad(out, width - len, u' ');
    }
    else if (directive.zero && directive.precision < 0)
    {
        // Zeros go between the sign or 0x and the digits: "%06d" of -42 gives "-00042". An
        // explicit precision turns this branch off, since digitsOf has then already added the
        // zeros it asks for.
        out += prefix;
        if (len < width)
            pad(out, width - len, u'0');
        out += digits;
    }
    else
    {
        if (len < width)
            pad(out, width - len, u' ');
        out += prefix;
        out += digits;
    }
}

// For text the precision is a maximum and is applied before the width: "%5.2s" of "abc" gives
// three spaces and "ab". The zero flag has no effect here; padding is done with spaces.
void emitText(std::u16string& out, const Directive& directive, std::u16string_view text)
{
    if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision))
        text = text.substr(0, static_cast<size_t>(directive.precision));
    size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    if (!directive.left && text.size() < width)
        pad(out, width - text.size(), u' ');
    out.append(text);
    if (directive.left && text.size() < width)
        pad(out, width - text.size(), u' ');
}

// Divides out the lowest digit and puts it in front until nothing is left. Precision is a minimum
// digit count, so 42 with precision 5 becomes "00042". Zero yields no digits from the loop: a
// negative precision turns that into "0", and precision 0 leaves it empty.
std::u16string digitsOf(uint64_t value, unsigned base, bool upper, int precision)
{
    std::u16string d;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (value)
    {
        d.insert(d.begin(), static_cast<char16_t>(set[value % base]));
        value /= base;
    }
    if (precision < 0)
    {
        if (d.empty())
            d = u"0";
    }
    else if (d.size() < static_cast<size_t>(precision))
        d.insert(0, static_cast<size_t>(precision) - d.size(), u'0');
    return d;
}

// Built on the first call and kept for the life of the process, so later conversions of reals
// share one locale object.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The size prefix is parsed before the conversion letter is known, so one value serves both
// numbers and text. On an integer, Narrow means 16 bits and Wide means a plain 32-bit int.
enum class Size
{
    Default,
    Short,
    Char,
    Long64,
    Pointer,
    Narrow, // 'h' on a text or a character
    Wide,   // 'l' or 'w' on a text or a character
};
} // namespace

namespace win
{
std::u16string formatV(const char16_t* format, va_list args)
{
    std::u16string out;
    if (!format)
        return out;
    va_list ap;
    // Arguments are read from a copy, because va_list may be an array type that a callee would
    // advance in the caller's hands. The caller still has to end its own list.
    va_copy(ap, args);
    for (const char16_t* p = format; *p; ++p)
    {
        if (*p != u'%')
        {
            out.push_back(*p);
            continue;
        }
        // Remembers the '%' so that an unknown conversion can be copied out whole.
        const char16_t* start = p++;
        Directive directive;
        // Flags may come in any order and may repeat. A leading '0' is taken here as a flag, so in
        // "%08d" the width digits start at 8.
        for (;; ++p)
        {
            if (*p == u'-')
                directive.left = true;
            else if (*p == u'+')
                directive.plus = true;
            else if (*p == u' ')
                directive.space = true;
            else if (*p == u'#')
                directive.alternate = true;
            else if (*p == u'0')
                directive.zero = true;
            else
                break;
        }
        if (*p == u'*')
        {
            directive.width = va_arg(ap, int);
            if (directive.width < 0)
            {
                directive.left = true;
                directive.width = -directive.width;
            }
            ++p;
        }
        else
            while (*p >= u'0' && *p <= u'9')
                directive.width = directive.width * 10 + (*p++ - u'0');
        if (*p == u'.')
        {
            ++p;
            // A dot with no digits after it means precision 0, not the default.
            directive.precision = 0;
            if (*p == u'*')
            {
                directive.precision = va_arg(ap, int);
                // A negative precision passed through '*' counts as not given, which also lets the
                // zero flag work again.
                if (directive.precision < 0)
                    directive.precision = -1;
                ++p;
            }
            else
                while (*p >= u'0' && *p <= u'9')
                    directive.precision = directive.precision * 10 + (*p++ - u'0');
        }
        Size size = Size::Default;
        // The longer prefixes must be tested before the shorter ones they begin with. Were a plain
        // 'I' matched first, "%I64d" would leave '6' to be read as the conversion letter; "ll" and
        // "hh" precede 'l' and 'h' for the same reason.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4')
        {
            size = Size::Long64;
            p += 3;
        }
        else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2')
            p += 3;
        else if (*p == u'I' || *p == u'z' || *p == u't' || *p == u'j')
        {
            size = *p == u'j' ? Size::Long64 : Size::Pointer;
            ++p;
        }
        else if (p[0] == u'l' && p[1] == u'l')
        {
            size = Size::Long64;
            p += 2;
        }
        else if (p[0] == u'h' && p[1] == u'h')
        {
            size = Size::Char;
            p += 2;
        }
        else if (*p == u'l' || *p == u'w')
        {
            size = Size::Wide; // 32 bits for an integer: long is 32 bits in this run-time
            ++p;
        }
        else if (*p == u'h')
        {
            size = Size::Narrow;
            ++p;
        }
        else if (*p == u'L')
            ++p;

        char16_t conv = *p;
        switch (conv)
        {
        case u'd':
        case u'i': {
            int64_t v;
            if (size == Size::Long64)
                v = va_arg(ap, long long);
            else if (size == Size::Pointer)
                v = va_arg(ap, intptr_t);
            else
            {
                // Variadic arguments narrower than int arrive promoted to int, so an int is read
                // and then cut down: "%hd" of 65535 prints -1, and "%hhd" of 200 prints -56.
                int x = va_arg(ap, int);
                v = size == Size::Narrow ? static_cast<short>(x) : size == Size::Char ? static_cast<signed char>(x) : x;
            }
            // Negating in unsigned arithmetic keeps the most negative value valid:
            // -9223372036854775808 has no positive int64_t counterpart, but its magnitude fits in
            // uint64_t.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            std::u16string prefix = v < 0 ? u"-" : directive.plus ? u"+" : directive.space ? u" " : u"";
            emitNumber(out, directive, prefix, digitsOf(magnitude, 10, false, directive.precision));
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            uint64_t v;
            if (size == Size::Long64)
                v = va_arg(ap, unsigned long long);
            else if (size == Size::Pointer)
                v = va_arg(ap, uintptr_t);
            else
            {
                unsigned x = va_arg(ap, unsigned);
                // Cutting to the unsigned type drops the sign-extended upper bits, so "%hhx" of -1
                // prints "ff".
                v = size == Size::Narrow ? static_cast<unsigned short>(x)
                    : size == Size::Char ? static_cast<unsigned char>(x)
                                         : x;
            }
            unsigned base = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
            std::u16string digits = digitsOf(v, base, conv == u'X', directive.precision);
            std::u16string prefix;
            if (directive.alternate && v != 0 && base == 16)
                prefix = conv == u'X' ? u"0X" : u"0x";
            // The added octal zero is part of the digits, not a prefix, and is left out if
            // precision already supplied one: 8 under "%#.3o" stays "010". With "%#.0o" of 0 the
            // digits are empty, digits[0] reads the string's terminator, and a single "0" results.
            if (directive.alternate && base == 8 && digits[0] != u'0')
                digits.insert(digits.begin(), u'0');
            emitNumber(out, directive, prefix, digits);
            break;
        }
        case u'p': {
            auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
            Directive s = directive;
            // Two hex digits per pointer byte, so 16 on a 64-bit build. As the precision is now
            // set, any extra width is filled with spaces even under the zero flag.
            s.precision = static_cast<int>(sizeof(void*) * 2);
            emitNumber(out, s, u"", digitsOf(v, 16, true, s.precision));
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            double v = va_arg(ap, double);
            // Rebuilds the directive as narrow text with both numbers passed as arguments:
            // "%-+8.3f" becomes "%-+*.*f" with 8 and 3. Even with all five flags this takes 11
            // bytes with the terminator.
            char fmt[32];
            char* f = fmt;
            *f++ = '%';
            if (directive.left)
                *f++ = '-';
            if (directive.plus)
                *f++ = '+';
            if (directive.space)
                *f++ = ' ';
            if (directive.alternate)
                *f++ = '#';
            if (directive.zero)
                *f++ = '0';
            *f++ = '*';
            *f++ = '.';
            *f++ = '*';
            *f++ = static_cast<char>(conv);
            *f = 0;
            // Since '*' always passes a precision, the defaults must be spelled out: 6, or 13 for
            // the hexadecimal forms, where C would otherwise pick as many digits as the value
            // needs.
            int precision = directive.precision < 0 ? 6 : directive.precision;
            if (conv == u'a' || conv == u'A')
                precision = directive.precision < 0 ? 13 : directive.precision;
            // uselocale changes the calling thread only. Both snprintf calls must run before the
            // old locale is restored, or the measured length and the written text could differ.
            locale_t old = uselocale(cLocale());
            int n = std::snprintf(nullptr, 0, fmt, directive.width, precision, v);
            std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
            if (n > 0)
                std::snprintf(text.data(), text.size() + 1, fmt, directive.width, precision, v);
            uselocale(old);
            for (char c : text)
                out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            break;
        }
        case u'c':
        case u'C': {
            int x = va_arg(ap, int);
            // A plain 'c' is wide and 'C' is narrow, unless 'h', 'l' or 'w' says otherwise. A
            // narrow character is one byte widened as it stands, with no UTF-8 decoding.
            bool narrow = size == Size::Narrow || (conv == u'C' && size != Size::Wide);
            char16_t c = narrow ? static_cast<char16_t>(static_cast<unsigned char>(x)) : static_cast<char16_t>(x);
            Directive s = directive;
            // Precision is dropped so that "%.0c" still emits its character.
            s.precision = -1;
            emitText(out, s, std::u16string_view(&c, 1));
            break;
        }
        case u's':
        case u'S': {
            // The same rule as for characters: 's' takes UTF-16 and 'S' takes bytes by default.
            // Narrow text is converted first, so precision counts units of the converted text, not
            // bytes. A wide string must be terminated even when a precision is given, as its full
            // length is measured first. Precision also cuts the null text: "%.3s" gives "(nu".
            bool narrow = size == Size::Narrow || (conv == u'S' && size != Size::Wide);
            if (narrow)
            {
                const char* s = va_arg(ap, const char*);
                emitText(out, directive, s ? win::fromUtf8(s) : u"(null)");
            }
            else
            {
                const char16_t* s = va_arg(ap, const char16_t*);
                emitText(out, directive, s ? std::u16string_view(s) : std::u16string_view(u"(null)"));
            }
            break;
        }
        // The pointer is still consumed, so that the conversions after it read their own
        // arguments.
        case u'n':
            // Writing through an argument is refused, as the Windows run-time refuses it by default.
            (void)va_arg(ap, void*);
            break;
        case u'%':
            out.push_back(u'%');
            break;
        default:
            // An unknown conversion is copied as it stands.
            out.append(start, static_cast<size_t>(p - start) + (*p ? 1 : 0));
            // The format ended inside a directive, as in "50%". Stepping back lets the loop's own
            // increment land on the terminator instead of beyond it.
            if (!*p)
                --p;
            break;
        }
        if (!*p)
            break;
    }
    va_end(ap);
    return out;
}

std::u16string format(const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::u16string s = formatV(format, ap);
    va_end(ap);
    return s;
}
} // namespace win

// Here count includes the terminator, which is written even when the text is cut. With count 4,
// "abc" returns 3, while "hello" stores "hel" and returns -1.
int vswprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args)
{
    if (!buffer || count == 0)
        return -1;
    std::u16string s = win::formatV(format, args);
    size_t n = s.size() < count - 1 ? s.size() : count - 1;
    std::memcpy(buffer, s.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return s.size() <= count - 1 ? static_cast<int>(s.size()) : -1;
}

int swprintf(char16_t* buffer, size_t count, const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = vswprintf(buffer, count, format, ap);
    va_end(ap);
    return r;
}

// Unlike vswprintf, this ends the text only if there is room left. With count 5, "hello" fills the
// buffer unterminated and returns 5; with count 4 it stores "hell" and returns -1. A null buffer
// with count 0 asks for the length alone.
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args)
{
    std::u16string s = win::formatV(format, args);
    if (!buffer)
        return count == 0 ? static_cast<int>(s.size()) : -1;
    size_t n = s.size() < count ? s.size() : count;
    std::memcpy(buffer, s.data(), n * sizeof(char16_t));
    if (s.size() < count)
        buffer[s.size()] = 0;
    return s.size() <= count ? static_cast<int>(s.size()) : -1;
}

int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = _vsnwprintf(buffer, count, format, ap);
    va_end(ap);
    return r;
}

// The length excludes the terminator, so a buffer for the text needs one more unit.
int _scwprintf(const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::u16string s = win::formatV(format, ap);
    va_end(ap);
    return static_cast<int>(s.size());
}
