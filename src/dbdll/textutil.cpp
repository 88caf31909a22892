/*
 * Matches, searches, splits, masks, rounds and copies text for the driver layer, with nothing kept
 * between calls. The LIKE matcher first turns the pattern into a list of elements and then walks
 * text and list together. Password masking finds its keys with a case-insensitive search and
 * overwrites the values in a copy of the string, keeping its length. Two templates, one allocating
 * a duplicate and one cutting to a buffer size, serve narrow and wide text alike. The conversions
 * through mbstowcs clear errno for the call and put the caller's value back afterwards.
 */
#include "dbdll/textutil.h"

#include "dbdll/dbassert.h"
#include "divir/strtok.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr const char kAssertSource[] = "dbdllcommon";
constexpr int kEmptyPatternAssertLine = 1906;
constexpr int kMissingPlaceholderAssertLine = 2127;

// Stored as the port when the text names none, so a caller can tell that case from an empty port
// such as the one in "host:".
constexpr const char16_t kNoPort[] = u"-1";
constexpr const char16_t* kPasswordKeys[] = {u"PWD", u"PASSWD", u"PASSWORD"};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A pattern as the matcher reads it: each element is a literal character, the single wildcard or the
// multi wildcard. An escape makes the next character literal; one at the very end stands for nothing.
struct PatternElement
{
    enum Kind : uint8_t { Literal, AnyOne, AnyRun } kind;
    // Read only for a Literal. The matcher decides on kind before it looks at the character, so
    // the value kept for a wildcard has no effect.
    char16_t ch;
};

// With '_' as single, '%' as multi and '\' as escape, the pattern a%%_\% becomes literal a,
// AnyRun, AnyOne, literal %. The escape is tested before the wildcards and multi before single,
// which settles the case of one character given two roles. A role given as 0 is switched off,
// because the loop stops at the terminator and never compares it.
std::vector<PatternElement> parsePattern(const char16_t* pattern, char16_t single, char16_t multi, char16_t escape)
{
    std::vector<PatternElement> elements;
    bool escaped = false;
    for (const char16_t* p = pattern; *p; ++p)
    {
        if (!escaped && *p == escape)
            escaped = true;
        else if (!escaped && *p == multi)
        {
            // Runs of the multi wildcard match what one of them matches.
            if (elements.empty() || elements.back().kind != PatternElement::AnyRun)
                elements.push_back({PatternElement::AnyRun, 0});
        }
        else
        {
            // Reached by ordinary characters, the single wildcard and whatever follows an escape,
            // so an escaped wildcard or an escaped escape lands here as a Literal.
            elements.push_back({!escaped && *p == single ? PatternElement::AnyOne : PatternElement::Literal, *p});
            escaped = false;
        }
    }
    return elements;
}

// Case-insensitive search of what in text from a position on; npos when absent.
size_t findNoCaseFrom(const std::u16string& text, std::u16string_view what, size_t from)
{
    if (what.size() > text.size())
        return std::u16string::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
    {
        size_t k = 0;
        while (k < what.size() && towupper(text[i + k]) == towupper(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::u16string::npos;
}

// Scales the value so that the wanted digits stand before the decimal point, rounds half up on the
// magnitude and scales back. For 1234.5678 and 7 digits the logarithm gives 4 digits before the
// point, so the factor is 1000, the scaled value 1234567.8 and the result 1234.568. Working on the
// magnitude makes negative values round as the mirror of positive ones.
double roundToDigits(double x, int digits)
{
    // Zero has no logarithm and has to leave before log10 is called.
    if (x == 0.0)
        return 0.0;
    const double a = std::fabs(x);
    const double factor = std::pow(10.0, digits - (std::floor(std::log10(a)) + 1));
    const double scaled = a * factor;
    // Beyond the range of doubles (a subnormal value, say) the scaling has no exact result: the value is
    // already as short as it can be.
    if (!std::isfinite(factor) || !std::isfinite(scaled) || factor == 0.0)
        return x;
    const double rounded = std::floor(scaled + 0.5) / factor;
    return x < 0 ? -rounded : rounded;
}

template <class Char>
size_t textLength(const Char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <class Char>
Char* duplicate(const Char* text)
{
    if (!text)
        return nullptr;
    const size_t n = textLength(text) + 1;
    // The nothrow form turns a failed allocation into a null result, which callers have to check
    // for.
    Char* copy = new (std::nothrow) Char[n];
    if (copy)
        std::memcpy(copy, text, n * sizeof(Char));
    return copy;
}

// Copies text into a buffer of size characters; false when it had to be cut.
template <class Char>
bool copyBounded(Char* out, size_t size, const Char* text)
{
    // There is no room even for a terminator, so the copy counts as complete only when there was
    // nothing to copy.
    if (!out || size == 0)
        return text == nullptr || !*text;
    const size_t n = text ? textLength(text) : 0;
    // One character is held back for the terminator: "abcdef" into a size of 4 stores "abc" and
    // reports false. The subtraction cannot wrap, since a size of 0 has already left.
    const size_t kept = std::min(n, size - 1);
    if (kept)
        std::memcpy(out, text, kept * sizeof(Char));
    out[kept] = 0;
    return kept == n;
}
} // namespace

// Null text and null pattern are treated as empty. Matching "abcbd" against a%bd, the % first
// takes nothing and b matches, but c fails against d; the % then grows to "b" and to "bc", after
// which b and d match and the result is 1.
int16_t MatchLikePattern(const char16_t* text, const char16_t* pattern, int16_t caseSensitive, char16_t single,
                         char16_t multi, char16_t escape)
{
    if (!text)
        text = u"";
    if (!pattern)
        pattern = u"";
    const std::vector<PatternElement> p = parsePattern(pattern, single, multi, escape);
    const size_t n = wcslen(text);
    auto same = [caseSensitive](char16_t a, char16_t b) {
        return caseSensitive ? a == b : towupper(a) == towupper(b);
    };
    // Greedy two-pointer match: on a mismatch, go back to the last multi wildcard and let it take one
    // more character. Each text position is revisited at most once per pattern element.
    size_t t = 0, i = 0;
    // SIZE_MAX means that no multi wildcard has been passed yet, so a mismatch is final. starText
    // is where the text after that wildcard's current run begins.
    size_t star = SIZE_MAX, starText = 0;
    while (t < n)
    {
        if (i < p.size() && p[i].kind == PatternElement::AnyRun)
        {
            // Only the latest multi wildcard is remembered. An earlier one never needs to grow
            // again, because whatever it could take in addition the later one can take as well.
            star = i++;
            starText = t;
        }
        else if (i < p.size() && (p[i].kind == PatternElement::AnyOne || same(p[i].ch, text[t])))
        {
            ++i;
            ++t;
        }
        else if (star != SIZE_MAX)
        {
            // Resume at the element after the wildcard, with its run one character longer.
            // starText rises on every retry, which is what makes the loop end.
            i = star + 1;
            t = ++starText;
        }
        else
            return 0;
    }
    // The text is used up, and a multi wildcard left over may still match nothing. Anything else
    // left in the pattern needs a character and makes the match fail.
    while (i < p.size() && p[i].kind == PatternElement::AnyRun)
        ++i;
    return i == p.size() ? 1 : 0;
}

bool MatchesAnyPattern(const SWCharString& text, const std::vector<SWCharString>& patterns, bool caseSensitive,
                       char16_t single, char16_t multi, char16_t escape)
{
    // The first matching pattern ends the search, and an empty list matches nothing. An empty item
    // is reported through dbAssert but still handed to the matcher, where it fits only an empty
    // text.
    for (const SWCharString& listItem : patterns)
    {
        if (listItem.isEmpty())
            dbAssert(kAssertSource, kEmptyPatternAssertLine, "!listItem.isEmpty ()");
        if (MatchLikePattern(text.c_str(), listItem.c_str(), caseSensitive, single, multi, escape))
            return true;
    }
    return false;
}

bool StartsWith(const SString_t& text, const SString_t& prefix, bool caseSensitive)
{
    // Has to come first: a text shorter than the prefix cannot start with it, and past this test
    // left() is asked only for characters that exist.
    if (text.getNChars() < prefix.getNChars())
        return false;
    const SString_t head = text.left(prefix.getNChars());
    return caseSensitive ? head.compare(prefix) == 0 : head.compareNoCase(prefix) == 0;
}

SString_t::iterator FindLastSubstring(const SWCharString& text, const SWCharString& substring)
{
    SString_t::iterator last = text.end();
    SString_t::iterator at = text.find(substring, text.begin());
    while (at != text.end())
    {
        last = at;
        // Searching on from the next character, not from the end of the match, is what counts
        // overlaps: "aa" in "aaa" is found at 0 and again at 1.
        at = text.find(substring, at + 1);
    }
    return last;
}

SString_t::iterator FindCharOutsideBrackets(const SWCharString& text, char16_t ch, SWCharString opening,
                                            SWCharString closing, bool forward)
{
    SString_t::iterator first = forward ? text.findFirst(ch) : text.findLast(ch);
    // Without an occurrence or without brackets the plain search already has the answer, and end()
    // is passed through.
    if (first == text.end() || opening.isEmpty())
        return first;
    const size_t n = text.getNChars();
    size_t result = text.indexOf(first);
    // An opening character without a partner at the same index of the closing text, or the
    // reverse, is ignored.
    const size_t pairs = std::min(opening.getNChars(), closing.getNChars());
    for (size_t pair = 0; pair < pairs; ++pair)
    {
        // Scanning backward, the closing character opens a bracket and the opening one closes it.
        const char16_t open = forward ? opening[pair] : closing[pair];
        const char16_t close = forward ? closing[pair] : opening[pair];
        size_t found = SIZE_MAX;
        int depth = 0;
        // Walks the text for one bracket pair and stops at the first ch met at depth 0. For
        // "a(b,c),d" with the pair ( and ), searching forward for a comma, the one at 3 is passed
        // over at depth 1 and the one at 6 is taken.
        for (size_t k = 0; k < n && found == SIZE_MAX; ++k)
        {
            const size_t pos = forward ? k : n - 1 - k;
            const char16_t c = text[pos];
            // Only an opening bracket or ch matters at depth 0, so a stray closing bracket is
            // ignored there. Inside a bracket the closing character is tested before the opening
            // one, which lets a pair of identical characters, such as quotes, close instead of
            // nesting deeper.
            if (depth == 0)
            {
                if (c == open)
                    depth = 1;
                else if (c == ch)
                    found = pos;
            }
            else if (c == close)
                --depth;
            else if (c == open)
                ++depth;
        }
        // Every occurrence lies inside this pair's brackets. A bracket that is never closed has
        // the same effect on all that follows it in scan direction.
        if (found == SIZE_MAX)
            return text.end();
        if (forward ? found > result : found < result)
            result = found;
    }
    return text.begin() + static_cast<std::ptrdiff_t>(result);
}

// The number of colons picks the form: none is a bare host, one separates host and port, and two
// or more are read as a sixth-version address. "db1:5432" gives db1 and 5432, "fe80::1" stays
// whole with port -1, and "[fe80::1]:5432" gives fe80::1 and 5432.
BOOL SplitHostAndPort(const SWCharString& text, SWCharString& host, SWCharString& port)
{
    const std::u16string& s = text.str();
    const size_t colon = s.find(u':');
    if (colon == std::u16string::npos)
    {
        host = text;
        port = kNoPort;
        return TRUE;
    }
    if (s.find(u':', colon + 1) == std::u16string::npos)
    {
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
        return TRUE;
    }
    const size_t close = s.find(u']');
    const size_t open = s.find(u'[');
    if (close == std::u16string::npos)
    {
        host = text;
        port = kNoPort;
        return open == std::u16string::npos ? TRUE : FALSE;
    }
    // The search starts at the closing bracket so that the colons inside the address are skipped.
    // "[::1]" has none after it and gets -1.
    const size_t portColon = s.find(u':', close);
    port = portColon == std::u16string::npos ? SWCharString(kNoPort) : SWCharString(s.substr(portColon + 1));
    // A closing bracket without an opening one before it: the port just found is discarded and the
    // whole text becomes the host.
    if (open == std::u16string::npos || open > close)
    {
        host = text;
        port = kNoPort;
        return FALSE;
    }
    host = s.substr(open + 1, close - open - 1);
    return TRUE;
}

SWCharString& MaskText(SWCharString& out, const SWCharString& text)
{
    // The new text is complete before it is assigned, so out and text may be the same object.
    out = SWCharString(text.getNChars(), u'*');
    return out;
}

// Runs once over the string for each key. A key counts only when '=' follows it, with blanks
// allowed between, and what stands before the key is not looked at, so a longer name ending in PWD
// is masked too.
SWCharString& MaskConnectionStringPasswords(SWCharString& out, const SWCharString& connectionString)
{
    std::u16string s = connectionString.str();
    for (const char16_t* key : kPasswordKeys)
    {
        const size_t keyLength = wcslen(key);
        size_t from = 0;
        for (size_t at; (at = findNoCaseFrom(s, key, from)) != std::u16string::npos;)
        {
            size_t pos = at + keyLength;
            while (pos < s.size() && isBlank(s[pos]))
                ++pos;
            if (pos >= s.size() || s[pos] != u'=')
            {
                // Not an assignment. Going on behind the key and its blanks guarantees progress,
                // since pos is already past at.
                from = pos;
                continue;
            }
            ++pos;
            while (pos < s.size() && isBlank(s[pos]))
                ++pos;
            const size_t start = pos;
            size_t valueBegin = start;
            // Until a delimiter is found the value is taken to reach the end of the string, so an
            // unterminated one is masked to its last character.
            size_t valueEnd = s.size();
            const char16_t quote = start < s.size() ? s[start] : u'\0';
            if (quote == u'"' || quote == u'\'')
            {
                // A quoted value ends at a semicolon directly preceded by the same quote, so
                // semicolons inside it do not end it: PWD="a;b";X=1 becomes PWD="***";X=1.
                // Starting two characters on keeps the opening quote from being taken for the
                // closing one, and an empty pair of quotes has nothing to mask.
                size_t semicolon = start + 2 <= s.size() ? s.find(u';', start + 2) : std::u16string::npos;
                while (semicolon != std::u16string::npos && s[semicolon - 1] != quote)
                    semicolon = s.find(u';', semicolon + 1);
                if (semicolon != std::u16string::npos)
                {
                    valueBegin = start + 1;
                    valueEnd = semicolon - 1;
                }
                else if (s.size() - 1 > start && s.back() == quote)
                {
                    valueBegin = start + 1;
                    valueEnd = s.size() - 1;
                }
            }
            else if (start + 2 <= s.size())
            {
                const size_t semicolon = s.find(u';', start + 2);
                if (semicolon != std::u16string::npos)
                    valueEnd = semicolon;
            }
            // Each character is replaced by one '*', so the length stays the same and valueEnd
            // remains a valid place to continue from.
            s.replace(valueBegin, valueEnd - valueBegin, valueEnd - valueBegin, u'*');
            from = valueEnd;
        }
    }
    out = s.empty() ? connectionString : SWCharString(s);
    return out;
}

void SkipBlanks(SString_t::iterator& it, SString_t::iterator end)
{
    while (it != end && isBlank(*it))
        ++it;
}

void ReplacePlaceholders(SWCharString& message, const std::vector<SWCharString>& items)
{
    // Counting down keeps "%1" from matching the start of "%10". The loop ends before 0, so an
    // empty list leaves the message alone.
    for (size_t number = items.size(); number >= 1; --number)
    {
        const std::u16string placeholder = u"%" + win::fromUtf8(std::to_string(number));
        const size_t at = message.str().find(placeholder);
        if (at == std::u16string::npos)
        {
            // An item without a placeholder is reported and dropped, and the remaining items are
            // still placed.
            dbAssert(kAssertSource, kMissingPlaceholderAssertLine, "false");
            continue;
        }
        message.erase(at, placeholder.size());
        message.insert(at, items[number - 1]);
    }
}

void ReplacePlaceholder(SWCharString& message, const SWCharString& item)
{
    ReplacePlaceholders(message, std::vector<SWCharString>{item});
}

void TokenizeToList(const SWCharString& text, const SWCharString& delimiters, std::vector<SWCharString>& list)
{
    SStrTok tokenizer(text, delimiters);
    // Tokens are appended to whatever the list already holds. The loop relies on Next() taking its
    // token out of the tokenizer's text, whose emptiness ends it.
    while (!tokenizer.text.isEmpty())
        list.push_back(tokenizer.Next());
}

// Widening a float exposes digits it never held: 0.1f becomes about 0.10000000149 as a double, and
// rounding to 7 digits brings it back to 0.1.
double RoundToSignificantDigits(float value) { return roundToDigits(static_cast<double>(value), 7); }

double RoundToSignificantDigits(double value) { return roundToDigits(value, 15); }

char16_t* DupWideString(const char16_t* text) { return duplicate(text); }

char* DupNarrowString(const char* text) { return duplicate(text); }

char16_t* DupNarrowToWideString(const char* text)
{
    if (!text)
        return nullptr;
    // The byte count bounds the wide length, since each converted character uses at least one
    // byte. mbstowcs is limited to n characters, and the extra element is for the terminator
    // stored afterwards.
    const size_t n = std::strlen(text);
    char16_t* wide = new (std::nothrow) char16_t[n + 1];
    if (!wide)
        return nullptr;
    const int savedErrno = errno;
    errno = 0;
    const size_t converted = mbstowcs(wide, text, n);
    // A failed conversion leaves an empty text.
    wide[converted == static_cast<size_t>(-1) ? 0 : std::min(converted, n)] = 0;
    errno = savedErrno;
    return wide;
}

char16_t* MultiByteToNewWideString(UINT codePage, const char* text)
{
    if (!text || !*text)
        return nullptr;
    // The first call only measures. With a length of -1 the source is read up to its terminator,
    // which is then included in the count, so no element has to be added.
    const int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (needed <= 0)
        return nullptr;
    char16_t* wide = new (std::nothrow) char16_t[static_cast<size_t>(needed)];
    if (!wide)
        return nullptr;
    if (MultiByteToWideChar(codePage, 0, text, -1, wide, needed) <= 0)
    {
        delete[] wide;
        return nullptr;
    }
    return wide;
}

char16_t* NewWideStringFromMultiByte(const char* text, UINT codePage) { return MultiByteToNewWideString(codePage, text); }

char* CopyStringBounded(char* destination, const char* source, size_t size)
{
    if (!destination || size == 0)
        return nullptr;
    size_t written = 0;
    if (source)
    {
        for (const char* p = source; *p;)
        {
            // A lead byte followed by a nonzero byte is taken as one two-byte character. The test
            // of p[1] keeps a lead byte at the very end from carrying p beyond the terminator.
            const char* next = IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? p + 2 : CharNextA(p);
            const size_t length = static_cast<size_t>(next - p);
            // Stopping on equality reserves the last byte for the terminator. With a size of 4 and
            // two bytes written, a two-byte character no longer fits and is left out whole.
            if (length >= size - written)
                break;
            std::memcpy(destination + written, p, length);
            written += length;
            p = next;
        }
    }
    destination[written] = '\0';
    return destination;
}

char* AppendStringBounded(char* destination, const char* source, size_t size)
{
    if (!destination)
        return nullptr;
    if (!source)
        return destination;
    // strnlen reads no further than size. A destination without a terminator in that range yields
    // size itself and is refused unchanged; otherwise at least one byte is left for
    // CopyStringBounded.
    const size_t length = strnlen(destination, size);
    if (length >= size)
        return nullptr;
    return CopyStringBounded(destination + length, source, size - length);
}

int32_t CompareNarrowStrings(const char* a, const char* b)
{
    // Read as unsigned, bytes from 0x80 up sort after ASCII whatever the signedness of char. When
    // one text is the start of the other, its terminator is the smaller byte and the shorter text
    // comes first.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    while (*x && *x == *y)
    {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

size_t NarrowStringLength(const char* text) { return text ? std::strlen(text) : 0; }

int SplitPathWideCompat(const char16_t* path, char16_t* drive, size_t driveSize, char16_t* dir, size_t dirSize,
                        char16_t* fname, size_t fnameSize, char16_t* ext, size_t extSize)
{
    char16_t d[_MAX_DRIVE], p[_MAX_DIR], f[_MAX_FNAME], e[_MAX_EXT];
    _wsplitpath(path ? path : u"", d, p, f, e);
    // Every part is written, also after one that had to be cut.
    const bool parts[] = {copyBounded(drive, driveSize, d), copyBounded(dir, dirSize, p),
                          copyBounded(fname, fnameSize, f), copyBounded(ext, extSize, e)};
    return parts[0] && parts[1] && parts[2] && parts[3] ? 0 : ERANGE;
}

int SplitPathCompat(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                    size_t fnameSize, char* ext, size_t extSize)
{
    char d[_MAX_DRIVE], p[_MAX_DIR], f[_MAX_FNAME], e[_MAX_EXT];
    _splitpath(path ? path : "", d, p, f, e);
    // Initialising the array runs all four copies, whereas calls joined by && would stop at the
    // first cut part and leave the later buffers unwritten. A null buffer yields ERANGE unless its
    // part is empty.
    const bool parts[] = {copyBounded(drive, driveSize, d), copyBounded(dir, dirSize, p),
                          copyBounded(fname, fnameSize, f), copyBounded(ext, extSize, e)};
    return parts[0] && parts[1] && parts[2] && parts[3] ? 0 : ERANGE;
}

int AppendStringCompat(char* destination, size_t size, const char* source)
{
    if (!destination || size == 0)
        return EINVAL;
    const size_t length = strnlen(destination, size);
    if (length >= size)
        return EINVAL;
    // Room is counted from the old terminator: "abc" in a buffer of 8 leaves 5, so appending
    // "defghij" stores "abcdefg" and returns ERANGE. A null source appends nothing and returns 0.
    return copyBounded(destination + length, size - length, source) ? 0 : ERANGE;
}

int CopyStringCompat(char* destination, size_t size, const char* source)
{
    if (!destination || size == 0)
        return EINVAL;
    return copyBounded(destination, size, source) ? 0 : ERANGE;
}

int MultiByteToWideCompat(size_t* count, char16_t* destination, size_t size, const char* source, size_t maxCount)
{
    const int savedErrno = errno;
    // Cleared so that the value read after the call can only come from this conversion.
    errno = 0;
    // Without a destination mbstowcs only counts, and size plays no part.
    const size_t converted = mbstowcs(destination, source, destination ? std::min(size, maxCount) : maxCount);
    const int error = errno;
    size_t result = converted;
    // Adds the terminator: "abc" converts to 3 and is reported as 4. When an invalid sequence
    // makes mbstowcs return (size_t)-1 with another error number, the addition wraps to 0.
    if (error != EINVAL)
        ++result;
    if (count)
        *count = result;
    errno = savedErrno;
    return error;
}

int ByteBuffer::clear()
{
    delete[] data;
    // Resetting the pointer makes clear repeatable, which matters because the destructor calls it
    // again after an explicit clear.
    data = nullptr;
    size = 0;
    capacity = 0;
    return 0;
}
