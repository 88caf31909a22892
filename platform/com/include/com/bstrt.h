// _bstr_t: a BSTR shared by reference count between copies, with its UTF-8 form made on first use.
// Copies share one string; a change through GetBSTR or GetAddress is seen by every copy. A failed
// allocation throws _com_error(E_OUTOFMEMORY). Narrow texts are UTF-8, the process's ANSI code page.
#pragma once

#include "com/bstr.h"

[[noreturn]] void _com_issue_error(HRESULT hr);

class _variant_t;

class _bstr_t
{
public:
    _bstr_t() noexcept = default;
    _bstr_t(const _bstr_t& s) noexcept;
    _bstr_t(_bstr_t&& s) noexcept;
    _bstr_t(const char* s);
    _bstr_t(const char16_t* s);
    _bstr_t(const _variant_t& v);
    // With fCopy false the _bstr_t takes over the BSTR and frees it; with true it copies it.
    _bstr_t(BSTR bstr, bool fCopy);
    ~_bstr_t();

    _bstr_t& operator=(const _bstr_t& s) noexcept;
    _bstr_t& operator=(_bstr_t&& s) noexcept;
    _bstr_t& operator=(const char* s);
    _bstr_t& operator=(const char16_t* s);
    _bstr_t& operator=(const _variant_t& v);

    _bstr_t& operator+=(const _bstr_t& s);
    _bstr_t operator+(const _bstr_t& s) const;
    friend _bstr_t operator+(const char* s1, const _bstr_t& s2);
    friend _bstr_t operator+(const char16_t* s1, const _bstr_t& s2);

    // The characters, or null for a null string.
    operator const char16_t*() const noexcept;
    operator char16_t*() const noexcept;
    // The UTF-8 form, made once and kept until the string changes; null for a null string.
    operator const char*() const;
    operator char*() const;

    bool operator!() const noexcept;
    // Ordered by UTF-16 code unit; a null string equals the empty one.
    bool operator==(const _bstr_t& s) const noexcept;
    bool operator!=(const _bstr_t& s) const noexcept;
    bool operator<(const _bstr_t& s) const noexcept;
    bool operator>(const _bstr_t& s) const noexcept;
    bool operator<=(const _bstr_t& s) const noexcept;
    bool operator>=(const _bstr_t& s) const noexcept;

    // A new BSTR the caller owns (fCopy), or the shared one itself.
    BSTR copy(bool fCopy = true) const;
    unsigned int length() const noexcept;
    void Assign(BSTR s);
    // The shared BSTR by reference, to be filled in place; the string must not be shared then.
    BSTR& GetBSTR();
    // Frees the string and returns the address of the empty BSTR, for an out parameter.
    BSTR* GetAddress();
    void Attach(BSTR s);
    BSTR Detach();

private:
    struct Data;
    static Data* makeData(BSTR s);
    int compare(const _bstr_t& s) const noexcept;
    void release() noexcept;
    Data* m_data = nullptr;
};
