/*
 * Implements a UTF-16 string on top of one std::u16string, m_text. Searches return iterators, with
 * end() for "not found", and left and right accept those iterators directly. Most editing methods
 * change the text in place and return the object for chaining. Out-of-range positions are
 * tolerated in mid, erase and insert. Case handling uses fixed character ranges, independent of
 * the locale, and maps one unit to one unit, so the length never changes.
 */
#include "divir/wcharstring.h"

#include "win/codepage.h"

#include <algorithm>

SWCharString::SWCharString(const char16_t* text)
{
    if (text)
        m_text = text;
}

// Copies exactly nChars units, embedded nulls included, unlike the constructor above, which stops
// at the first null.
SWCharString::SWCharString(const char16_t* text, size_t nChars)
{
    if (text)
        m_text.assign(text, nChars);
}

SWCharString SWCharString::fromUtf8(std::string_view utf8) { return SWCharString(win::fromUtf8(utf8)); }

std::string SWCharString::toUtf8() const { return win::toUtf8(m_text); }

// The current text is replaced only after the whole conversion succeeded; on false it is
// unchanged.
bool SWCharString::fromMBCS(const char* text)
{
    if (!text)
        return false;
    // The process code page is UTF-8; a text that is not valid in it is refused, not repaired.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (needed <= 0)
        return false;
    std::u16string converted(static_cast<size_t>(needed), u'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, converted.data(), needed) != needed)
        return false;
    // With length -1 the count includes the terminating null: "abc" needs 4 units, of which the
    // last is removed here.
    converted.pop_back();
    m_text = std::move(converted);
    return true;
}

// Without a buffer or capacity, returns the full length excluding the terminator. Otherwise it
// truncates to fit and returns the units copied: "hello" into capacity 4 writes "hel" plus a null
// and returns 3.
size_t SWCharString::toWChar(char16_t* buffer, size_t capacity) const
{
    if (!buffer || capacity == 0)
        return m_text.size();
    const size_t n = std::min(m_text.size(), capacity - 1);
    std::copy_n(m_text.data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

SWCharString& SWCharString::append(const SWCharString& text)
{
    m_text += text.m_text;
    return *this;
}

SWCharString& SWCharString::append(const char16_t* text)
{
    if (text)
        m_text += text;
    return *this;
}

SWCharString& SWCharString::append(char16_t ch)
{
    m_text.push_back(ch);
    return *this;
}

SWCharString::iterator SWCharString::findFirst(char16_t ch) const
{
    const size_t p = m_text.find(ch);
    return p == npos ? end() : begin() + static_cast<std::ptrdiff_t>(p);
}

SWCharString::iterator SWCharString::findLast(char16_t ch) const
{
    const size_t p = m_text.rfind(ch);
    return p == npos ? end() : begin() + static_cast<std::ptrdiff_t>(p);
}

SWCharString::iterator SWCharString::find(const SWCharString& text) const { return find(text, begin()); }

SWCharString::iterator SWCharString::find(const SWCharString& text, iterator from) const
{
    const size_t p = m_text.find(text.m_text, indexOf(from));
    return p == npos ? end() : begin() + static_cast<std::ptrdiff_t>(p);
}

// std::search gives the end iterator when nothing matches, in line with the other searches. An
// empty text matches at the beginning.
SWCharString::iterator SWCharString::findNoCase(const SWCharString& text) const
{
    auto equalNoCase = [](char16_t a, char16_t b) { return toLowerChar(a) == toLowerChar(b); };
    auto it = std::search(m_text.begin(), m_text.end(), text.m_text.begin(), text.m_text.end(), equalNoCase);
    return it;
}

// pos must belong to this string. Passing end() returns the whole text, so the result of a failed
// search can be used unchecked.
SWCharString SWCharString::left(iterator pos) const { return SWCharString(std::u16string(begin(), pos)); }

// Takes everything from pos to the end, whereas the overload with a count takes that many last
// characters.
SWCharString SWCharString::right(iterator pos) const { return SWCharString(std::u16string(pos, end())); }

SWCharString SWCharString::left(size_t count) const { return SWCharString(m_text.substr(0, count)); }

SWCharString SWCharString::right(size_t count) const
{
    if (count >= m_text.size())
        return *this;
    return SWCharString(m_text.substr(m_text.size() - count));
}

SWCharString SWCharString::mid(size_t index, size_t count) const
{
    // substr would throw for an index beyond the end.
    if (index >= m_text.size())
        return SWCharString();
    return SWCharString(m_text.substr(index, count));
}

size_t SWCharString::replace(const SWCharString& what, const SWCharString& with)
{
    // An empty pattern matches at every position, so the loop below would not end.
    if (what.isEmpty())
        return 0;
    size_t count = 0;
    size_t p = 0;
    while ((p = m_text.find(what.m_text, p)) != npos)
    {
        m_text.replace(p, what.m_text.size(), with.m_text);
        // Continues after the inserted text, so replacing "a" by "aa" does not find its own
        // output.
        p += with.m_text.size();
        ++count;
    }
    return count;
}

size_t SWCharString::replace(char16_t what, char16_t with)
{
    size_t count = 0;
    for (char16_t& c : m_text)
        if (c == what)
        {
            c = with;
            ++count;
        }
    return count;
}

SWCharString& SWCharString::erase(size_t index, size_t count)
{
    // std::u16string::erase throws for an index beyond the end; here such a call does nothing.
    if (index < m_text.size())
        m_text.erase(index, count);
    return *this;
}

SWCharString& SWCharString::insert(size_t index, const SWCharString& text)
{
    // An index beyond the end appends.
    m_text.insert(std::min(index, m_text.size()), text.m_text);
    return *this;
}

// Covers ASCII blanks only; a no-break space, for example, is not trimmed.
bool SWCharString::isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

SWCharString& SWCharString::trimLeft()
{
    size_t n = 0;
    while (n < m_text.size() && isBlank(m_text[n]))
        ++n;
    m_text.erase(0, n);
    return *this;
}

SWCharString& SWCharString::trimRight()
{
    size_t n = m_text.size();
    while (n > 0 && isBlank(m_text[n - 1]))
        --n;
    m_text.resize(n);
    return *this;
}

SWCharString& SWCharString::trim()
{
    // Trimming the right end first leaves fewer characters for trimLeft to move.
    trimRight();
    return trimLeft();
}

// Covers ASCII, Latin-1, basic Greek and basic Cyrillic; other characters are returned unchanged.
char16_t SWCharString::toLowerChar(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0xC0)
        return c;
    // In these blocks the small letter lies 32 above the capital. Excluded are the multiplication
    // sign 0xD7, which is no letter, and the unassigned 0x3A2.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    // These Cyrillic capitals have their small letters 80 higher: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    return c;
}

char16_t SWCharString::toUpperChar(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if (c < 0xE0)
        return c;
    // The division sign 0xF7 is no letter, and the final sigma 0x3C2 would land on the unassigned
    // 0x3A2, so both stay as they are.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    return c;
}

SWCharString& SWCharString::toLower()
{
    for (char16_t& c : m_text)
        c = toLowerChar(c);
    return *this;
}

SWCharString& SWCharString::toUpper()
{
    for (char16_t& c : m_text)
        c = toUpperChar(c);
    return *this;
}

// Orders by UTF-16 code unit, not by language rules; only the sign of the result has meaning.
int SWCharString::compare(const SWCharString& other) const { return m_text.compare(other.m_text); }

// The first unit that differs after lower-casing decides, so "Abc" sorts before "abD". If one text
// is a prefix of the other, the shorter comes first.
int SWCharString::compareNoCase(const SWCharString& other) const
{
    const size_t n = std::min(m_text.size(), other.m_text.size());
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t a = toLowerChar(m_text[i]);
        const char16_t b = toLowerChar(other.m_text[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_text.size() == other.m_text.size())
        return 0;
    return m_text.size() < other.m_text.size() ? -1 : 1;
}

bool SWCharString::startsWith(const SWCharString& prefix) const { return m_text.starts_with(prefix.m_text); }

bool SWCharString::endsWith(const SWCharString& suffix) const { return m_text.ends_with(suffix.m_text); }
