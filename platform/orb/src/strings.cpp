// Narrow and wide string allocation. Strings are new[] blocks; a null pointer is freed as nothing.
#include "orb/strings.h"

#include "orb/exceptions.h"

#include <cstring>
#include <new>

namespace {

template <class C>
C* allocChars(CORBA_ULong length)
{
    // Widening to size_t before adding the terminator's place keeps the largest length from
    // wrapping to zero where size_t has 64 bits. The nothrow form lets a failure surface as a
    // CORBA exception instead of std::bad_alloc.
    C* p = new (std::nothrow) C[size_t(length) + 1];
    if (!p)
        throw CORBA_NO_MEMORY("string", 0, CORBA_COMPLETED_NO);
    // Only the first character is set, so the block reads as an empty string; the rest is
    // uninitialised.
    p[0] = 0;
    return p;
}

}  // namespace

// `length` excludes the terminator, for which room is added. The caller writes the terminator when
// filling the block.
char* CORBA_string_alloc(CORBA_ULong length)
{
    return allocChars<char>(length);
}

// Null is copied as null, not as an empty string.
char* CORBA_string_dup(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    char* p = allocChars<char>(CORBA_ULong(n));
    std::memcpy(p, s, n + 1);
    return p;
}

void CORBA_string_free(char* s)
{
    delete[] s;
}

// Counts characters, not octets; null counts as empty.
size_t OBWStrLen(const CORBA_WChar* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

CORBA_WChar* CORBA_wstring_alloc(CORBA_ULong length)
{
    return allocChars<CORBA_WChar>(length);
}

CORBA_WChar* CORBA_wstring_dup(const CORBA_WChar* s)
{
    if (!s)
        return nullptr;
    size_t n = OBWStrLen(s);
    CORBA_WChar* p = allocChars<CORBA_WChar>(CORBA_ULong(n));
    // memcpy counts octets, hence the multiplication; the extra character is the terminator.
    std::memcpy(p, s, (n + 1) * sizeof(CORBA_WChar));
    return p;
}

void CORBA_wstring_free(CORBA_WChar* s)
{
    delete[] s;
}

// Takes ownership of `s`. Assigning the pointer already held does nothing, as freeing it would
// leave the variable holding a dead block.
CORBA_String_var& CORBA_String_var::operator=(char* s)
{
    if (s != m_ptr) {
        CORBA_string_free(m_ptr);
        m_ptr = s;
    }
    return *this;
}

CORBA_String_var& CORBA_String_var::operator=(const char* s)
{
    // Copied before the old string is freed, so `s` may point into that very string, and a failed
    // allocation leaves the variable unchanged.
    char* copy = CORBA_string_dup(s);
    CORBA_string_free(m_ptr);
    m_ptr = copy;
    return *this;
}

CORBA_String_var& CORBA_String_var::operator=(const CORBA_String_var& other)
{
    // The cast selects the copying overload. A plain char* would select the one that takes
    // ownership, and both variables would free the same block.
    if (this != &other)
        *this = static_cast<const char*>(other.m_ptr);
    return *this;
}

CORBA_String_var& CORBA_String_var::operator=(CORBA_String_var&& other) noexcept
{
    if (this != &other) {
        CORBA_string_free(m_ptr);
        m_ptr = other._retn();
    }
    return *this;
}

// Frees the held string and exposes the empty slot, so a callee can store a new string there
// without leaking the old one.
char*& CORBA_String_var::out()
{
    CORBA_string_free(m_ptr);
    m_ptr = nullptr;
    return m_ptr;
}

// Gives ownership to the caller; the destructor or next assignment no longer sees the string.
char* CORBA_String_var::_retn()
{
    char* p = m_ptr;
    m_ptr = nullptr;
    return p;
}

// Adopts the pointer, which must therefore come from CORBA_wstring_alloc or CORBA_wstring_dup.
CORBA_WString_var& CORBA_WString_var::operator=(CORBA_WChar* s)
{
    if (s != m_ptr) {
        CORBA_wstring_free(m_ptr);
        m_ptr = s;
    }
    return *this;
}

CORBA_WString_var& CORBA_WString_var::operator=(const CORBA_WChar* s)
{
    // As for narrow strings, the copy precedes the free, so assigning part of the held string to
    // itself works.
    CORBA_WChar* copy = CORBA_wstring_dup(s);
    CORBA_wstring_free(m_ptr);
    m_ptr = copy;
    return *this;
}

CORBA_WString_var& CORBA_WString_var::operator=(const CORBA_WString_var& other)
{
    if (this != &other)
        *this = static_cast<const CORBA_WChar*>(other.m_ptr);
    return *this;
}

CORBA_WString_var& CORBA_WString_var::operator=(CORBA_WString_var&& other) noexcept
{
    if (this != &other) {
        CORBA_wstring_free(m_ptr);
        // `other` is left null, so the block has a single owner.
        m_ptr = other._retn();
    }
    return *this;
}

CORBA_WChar*& CORBA_WString_var::out()
{
    CORBA_wstring_free(m_ptr);
    m_ptr = nullptr;
    return m_ptr;
}

CORBA_WChar* CORBA_WString_var::_retn()
{
    CORBA_WChar* p = m_ptr;
    m_ptr = nullptr;
    return p;
}
