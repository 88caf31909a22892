// Narrow and wide strings of the ORB. A string made by CORBA_string_dup/alloc belongs to the caller,
// who gives it back with CORBA_string_free (wide: CORBA_wstring_*). The _var classes own one such
// string; copying one duplicates the string. Wide strings are NUL-terminated UTF-16.
#pragma once

#include "orb/types.h"

#include <cstddef>

char* CORBA_string_alloc(CORBA_ULong length);
char* CORBA_string_dup(const char* s);
void CORBA_string_free(char* s);

CORBA_WChar* CORBA_wstring_alloc(CORBA_ULong length);
CORBA_WChar* CORBA_wstring_dup(const CORBA_WChar* s);
void CORBA_wstring_free(CORBA_WChar* s);

// The number of characters before the terminating NUL; 0 for a null pointer.
size_t OBWStrLen(const CORBA_WChar* s);

class CORBA_String_var {
public:
    CORBA_String_var() = default;
    CORBA_String_var(char* s) : m_ptr(s) {}  // adopts
    CORBA_String_var(const char* s) : m_ptr(CORBA_string_dup(s)) {}
    CORBA_String_var(const CORBA_String_var& other) : m_ptr(CORBA_string_dup(other.m_ptr)) {}
    CORBA_String_var(CORBA_String_var&& other) noexcept : m_ptr(other._retn()) {}
    ~CORBA_String_var() { CORBA_string_free(m_ptr); }

    CORBA_String_var& operator=(char* s);  // adopts
    CORBA_String_var& operator=(const char* s);
    CORBA_String_var& operator=(const CORBA_String_var& other);
    CORBA_String_var& operator=(CORBA_String_var&& other) noexcept;

    operator const char*() const { return m_ptr; }
    const char* in() const { return m_ptr; }
    char*& inout() { return m_ptr; }
    char*& out();  // frees the held string first
    char* _retn();  // gives the string to the caller

private:
    char* m_ptr = nullptr;
};

class CORBA_WString_var {
public:
    CORBA_WString_var() = default;
    CORBA_WString_var(CORBA_WChar* s) : m_ptr(s) {}  // adopts
    CORBA_WString_var(const CORBA_WChar* s) : m_ptr(CORBA_wstring_dup(s)) {}
    CORBA_WString_var(const CORBA_WString_var& other) : m_ptr(CORBA_wstring_dup(other.m_ptr)) {}
    CORBA_WString_var(CORBA_WString_var&& other) noexcept : m_ptr(other._retn()) {}
    ~CORBA_WString_var() { CORBA_wstring_free(m_ptr); }

    CORBA_WString_var& operator=(CORBA_WChar* s);  // adopts
    CORBA_WString_var& operator=(const CORBA_WChar* s);
    CORBA_WString_var& operator=(const CORBA_WString_var& other);
    CORBA_WString_var& operator=(CORBA_WString_var&& other) noexcept;

    operator const CORBA_WChar*() const { return m_ptr; }
    const CORBA_WChar* in() const { return m_ptr; }
    CORBA_WChar*& inout() { return m_ptr; }
    CORBA_WChar*& out();  // frees the held string first
    CORBA_WChar* _retn();  // gives the string to the caller

private:
    CORBA_WChar* m_ptr = nullptr;
};
