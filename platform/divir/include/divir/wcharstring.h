// SWCharString: the utility library's owned UTF-16 string. A value type: copies own their characters.
// Positions in a text are iterators (`SString_t::iterator`); a search that finds nothing returns end().
// Case folding covers ASCII, Latin-1 and the basic Cyrillic and Greek letters, which is what the
// names and labels handled here need.
#pragma once

#include "win/codepage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SWCharString
{
public:
    using iterator = std::u16string::const_iterator;
    using const_iterator = std::u16string::const_iterator;

    SWCharString() = default;
    SWCharString(const char16_t* text);
    SWCharString(const char16_t* text, size_t nChars);
    SWCharString(std::u16string text) : m_text(std::move(text)) {}
    SWCharString(std::u16string_view text) : m_text(text) {}
    SWCharString(size_t count, char16_t ch) : m_text(count, ch) {}

    // UTF-8 at the operating-system boundary. Invalid sequences become U+FFFD.
    static SWCharString fromUtf8(std::string_view utf8);
    std::string toUtf8() const;

    // The process's multi-byte code page is UTF-8 here. False, and the string unchanged, for a null text
    // or one that is not valid UTF-8.
    bool fromMBCS(const char* text);
    // Copies the text and its terminator into buffer, cut to capacity - 1 characters; returns the number
    // of characters of the text (without terminator) when buffer is null and capacity 0, else the number
    // copied.
    size_t toWChar(char16_t* buffer, size_t capacity) const;

    // The ORB's wide strings are UTF-16 as well, so the ORB form is the text itself; the caller duplicates
    // it with the ORB's own allocator when the ORB is to own it.
    const char16_t* toCorbaWString() const { return m_text.c_str(); }

    const char16_t* c_str() const { return m_text.c_str(); }
    const std::u16string& str() const { return m_text; }
    std::u16string_view view() const { return m_text; }
    size_t getNChars() const { return m_text.size(); }
    bool isEmpty() const { return m_text.empty(); }
    void clear() { m_text.clear(); }
    char16_t operator[](size_t i) const { return m_text[i]; }
    char16_t& operator[](size_t i) { return m_text[i]; }
    char16_t last() const { return m_text.empty() ? u'\0' : m_text.back(); }

    iterator begin() const { return m_text.begin(); }
    iterator end() const { return m_text.end(); }
    size_t indexOf(iterator pos) const { return static_cast<size_t>(pos - m_text.begin()); }

    SWCharString& append(const SWCharString& text);
    SWCharString& append(const char16_t* text);
    SWCharString& append(char16_t ch);
    SWCharString& operator+=(const SWCharString& text) { return append(text); }
    SWCharString& operator+=(const char16_t* text) { return append(text); }
    SWCharString& operator+=(char16_t ch) { return append(ch); }

    // Searches; every one returns end() when nothing is found. Letter case counts.
    iterator findFirst(char16_t ch) const;
    iterator findLast(char16_t ch) const;
    iterator find(const SWCharString& text) const;
    iterator find(const SWCharString& text, iterator from) const;
    iterator findNoCase(const SWCharString& text) const;
    bool contains(const SWCharString& text) const { return find(text) != end(); }

    // Parts of the text: before a position, from a position on, the first or last count characters,
    // count characters from an index (to the end when count is npos). Counts beyond the text are cut.
    SWCharString left(iterator pos) const;
    SWCharString right(iterator pos) const;
    SWCharString left(size_t count) const;
    SWCharString right(size_t count) const;
    SWCharString mid(size_t index, size_t count = npos) const;

    // Replaces every occurrence of what (which must not be empty) by with; returns how many were replaced.
    size_t replace(const SWCharString& what, const SWCharString& with);
    size_t replace(char16_t what, char16_t with);
    SWCharString& erase(size_t index, size_t count = npos);
    SWCharString& insert(size_t index, const SWCharString& text);

    // Blanks are space, tab, line feed, carriage return, vertical tab and form feed.
    SWCharString& trim();
    SWCharString& trimLeft();
    SWCharString& trimRight();
    SWCharString& toLower();
    SWCharString& toUpper();

    // Ordinal comparisons: negative, 0 or positive.
    int compare(const SWCharString& other) const;
    int compareNoCase(const SWCharString& other) const;
    bool startsWith(const SWCharString& prefix) const;
    bool endsWith(const SWCharString& suffix) const;

    friend bool operator==(const SWCharString& a, const SWCharString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const SWCharString& a, const char16_t* b) { return a.m_text == (b ? b : u""); }
    friend auto operator<=>(const SWCharString& a, const SWCharString& b) { return a.m_text <=> b.m_text; }
    friend SWCharString operator+(SWCharString a, const SWCharString& b) { return a.append(b); }
    friend SWCharString operator+(SWCharString a, const char16_t* b) { return a.append(b); }
    friend SWCharString operator+(SWCharString a, char16_t b) { return a.append(b); }

    static constexpr size_t npos = std::u16string::npos;

    static char16_t toLowerChar(char16_t c);
    static char16_t toUpperChar(char16_t c);
    static bool isBlank(char16_t c);

private:
    std::u16string m_text;
};

// The name the library's generic string functions use for the same type.
using SString_t = SWCharString;

// UTF-8 <-> UTF-16 for callers that hold plain texts: the Windows layer's conversions.
using win::fromUtf8;
using win::toUtf8;
