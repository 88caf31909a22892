// _variant_t: a VARIANT that clears itself. Constructors and assignments make the variant own a copy
// of their value (an interface gets a reference unless told it already has one); the extractors
// convert a copy with VariantChangeType and throw _com_error when that fails, leaving the variant
// as it was.
#pragma once

#include "com/bstrt.h"
#include "com/variant.h"

struct IDispatch;

class _variant_t : public VARIANT
{
public:
    _variant_t() noexcept;
    _variant_t(const VARIANT& v);
    _variant_t(const VARIANT* pv);
    _variant_t(const _variant_t& v);
    _variant_t(_variant_t&& v) noexcept;
    // With fCopy false the _variant_t takes over v's value and leaves v empty.
    _variant_t(VARIANT& v, bool fCopy);
    // vt may be VT_I2 or VT_BOOL.
    _variant_t(short s, VARTYPE vt = VT_I2);
    // vt may be VT_I4, VT_ERROR or VT_BOOL; INT and LONG are one type here.
    _variant_t(int32_t l, VARTYPE vt = VT_I4);
    // vt may be VT_R4.
    _variant_t(float f);
    // vt may be VT_R8 or VT_DATE.
    _variant_t(double d, VARTYPE vt = VT_R8);
    _variant_t(const CY& cy) noexcept;
    _variant_t(const _bstr_t& s);
    _variant_t(const char16_t* s);
    _variant_t(const char* s);
    _variant_t(IDispatch* p, bool fAddRef = true) noexcept;
    _variant_t(bool b) noexcept;
    _variant_t(IUnknown* p, bool fAddRef = true) noexcept;
    _variant_t(const DECIMAL& d) noexcept;
    _variant_t(BYTE b) noexcept;
    _variant_t(char c) noexcept;
    _variant_t(unsigned short us) noexcept;
    _variant_t(uint32_t ul) noexcept;
    _variant_t(int64_t i) noexcept;
    _variant_t(uint64_t ui) noexcept;
    ~_variant_t();

    _variant_t& operator=(const VARIANT& v);
    _variant_t& operator=(const VARIANT* pv);
    _variant_t& operator=(const _variant_t& v);
    _variant_t& operator=(_variant_t&& v) noexcept;
    _variant_t& operator=(short s);
    _variant_t& operator=(int32_t l);
    _variant_t& operator=(float f);
    _variant_t& operator=(double d);
    _variant_t& operator=(const CY& cy);
    _variant_t& operator=(const _bstr_t& s);
    _variant_t& operator=(const char16_t* s);
    _variant_t& operator=(const char* s);
    _variant_t& operator=(IDispatch* p);
    _variant_t& operator=(bool b);
    _variant_t& operator=(IUnknown* p);
    _variant_t& operator=(const DECIMAL& d);
    _variant_t& operator=(BYTE b);
    _variant_t& operator=(char c);
    _variant_t& operator=(unsigned short us);
    _variant_t& operator=(uint32_t ul);
    _variant_t& operator=(int64_t i);
    _variant_t& operator=(uint64_t ui);

    // Equal when the types are equal and so are the values (strings by content, objects by pointer).
    bool operator==(const VARIANT& v) const noexcept;
    bool operator!=(const VARIANT& v) const noexcept;
    // Two _variant_ts: without it C++20's reversed candidate makes `a == b` ambiguous.
    bool operator==(const _variant_t& v) const noexcept { return operator==(static_cast<const VARIANT&>(v)); }

    operator short() const;
    operator int32_t() const;
    operator float() const;
    operator double() const;
    operator CY() const;
    operator _bstr_t() const;
    // A new reference, or null; the caller releases it.
    operator IDispatch*() const;
    operator bool() const;
    operator IUnknown*() const;
    operator DECIMAL() const;
    operator BYTE() const;
    operator char() const;
    operator unsigned short() const;
    operator uint32_t() const;
    operator int64_t() const;
    operator uint64_t() const;

    void Clear();
    // The variant takes over v's value; v is left empty.
    void Attach(VARIANT& v);
    // Hands the value to the caller; the variant is left empty.
    VARIANT Detach() noexcept;
    VARIANT& GetVARIANT() noexcept { return *this; }
    VARIANT* GetAddress();
    // Converts in place, or converts src into this variant; throws _com_error on failure.
    void ChangeType(VARTYPE vt, const _variant_t* src = nullptr);
    void SetString(const char* s);
};
