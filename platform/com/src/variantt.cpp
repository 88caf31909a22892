// _variant_t: construction, assignment and the converting extractors.
#include "com/variantt.h"

#include "com/comerror.h"
#include "com/dispatch.h"
#include "utf.h"

#include <cstring>

namespace
{
// Turns a failed HRESULT into the exception raised by _com_issue_error. Success codes other than
// S_OK, such as S_FALSE, pass, because FAILED tests only for failure.
void check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

// A copy of v converted to vt; v itself is left as it is.
_variant_t converted(const VARIANT& v, VARTYPE vt)
{
    // out starts as VT_EMPTY, which matters because VariantChangeType releases whatever its
    // destination holds before writing the result. If check throws, out is destroyed on the way
    // out.
    _variant_t out;
    check(VariantChangeType(&out, &v, 0, vt));
    return out;
}

BSTR allocOrThrow(const char16_t* s)
{
    // A null text stays a null BSTR and is not an error. Testing it first also keeps the two null
    // results of SysAllocString apart: after this point, null can only mean that memory ran out.
    if (!s)
        return nullptr;
    BSTR b = SysAllocString(s);
    if (!b)
        _com_issue_error(E_OUTOFMEMORY);
    return b;
}

BSTR allocUtf8OrThrow(const char* s)
{
    if (!s)
        return nullptr;
    std::u16string wide = com::detail::utf8ToUtf16(s);
    // The length is counted in UTF-16 units of the converted text, not in bytes of s: "é" is two
    // bytes in UTF-8 but gives a length of 1. An empty s gives an allocated BSTR of length 0,
    // unlike a null s.
    BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!b)
        _com_issue_error(E_OUTOFMEMORY);
    return b;
}
} // namespace

_variant_t::_variant_t() noexcept
{
    VariantInit(this);
}

_variant_t::_variant_t(const VARIANT& v)
{
    // VariantCopy clears its destination first, so the raw memory must become VT_EMPTY before the
    // call, or a random type tag would be acted on. The copy is deep for strings and arrays and
    // adds a reference for interfaces.
    VariantInit(this);
    check(VariantCopy(this, &v));
}

_variant_t::_variant_t(const VARIANT* pv)
{
    if (!pv)
        _com_issue_error(E_POINTER);
    VariantInit(this);
    check(VariantCopy(this, pv));
}

_variant_t::_variant_t(const _variant_t& v) : _variant_t(static_cast<const VARIANT&>(v)) {}

_variant_t::_variant_t(_variant_t&& v) noexcept
{
    // Ownership moves with the raw bytes: no string is duplicated and no reference count changes.
    // VariantInit is not needed because every byte is overwritten.
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)),
                static_cast<const void*>(static_cast<VARIANT*>(&v)), sizeof(VARIANT));
    // Changing the tag is enough to disown the value. The old pointer bits stay in v, but VT_EMPTY
    // makes its destructor ignore them; without this, both objects would free the same resource.
    v.vt = VT_EMPTY;
}

// With fCopy true, v keeps its value and this object gets its own copy. With false, this object
// takes over the value and v is left VT_EMPTY, so the caller has nothing left to clear.
_variant_t::_variant_t(VARIANT& v, bool fCopy)
{
    VariantInit(this);
    if (fCopy)
    {
        check(VariantCopy(this, &v));
        return;
    }
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), static_cast<const void*>(&v),
                sizeof(VARIANT));
    v.vt = VT_EMPTY;
}

_variant_t::_variant_t(short s, VARTYPE vt)
{
    VariantInit(this);
    if (vt == VT_BOOL)
    {
        this->vt = VT_BOOL;
        // A VARIANT_BOOL is true as -1, not 1, so the number is normalised instead of stored: 5
        // becomes VARIANT_TRUE and 0 becomes VARIANT_FALSE.
        boolVal = s ? VARIANT_TRUE : VARIANT_FALSE;
    }
    else if (vt == VT_I2)
    {
        this->vt = VT_I2;
        iVal = s;
    }
    else
    {
        _com_issue_error(E_INVALIDARG);
    }
}

_variant_t::_variant_t(int32_t l, VARTYPE vt)
{
    VariantInit(this);
    if (vt == VT_BOOL)
    {
        this->vt = VT_BOOL;
        boolVal = l ? VARIANT_TRUE : VARIANT_FALSE;
    }
    else if (vt == VT_ERROR)
    {
        this->vt = VT_ERROR;
        scode = l;
    }
    else if (vt == VT_I4 || vt == VT_INT)
    {
        // Both tags share lVal, but the requested one is kept, and operator== treats VT_I4 and
        // VT_INT as different types.
        this->vt = vt;
        lVal = l;
    }
    else
    {
        _com_issue_error(E_INVALIDARG);
    }
}

_variant_t::_variant_t(float f)
{
    VariantInit(this);
    vt = VT_R4;
    fltVal = f;
}

_variant_t::_variant_t(double d, VARTYPE vt)
{
    VariantInit(this);
    if (vt != VT_R8 && vt != VT_DATE)
        _com_issue_error(E_INVALIDARG);
    // VT_DATE is also a double, counting days, so only the tag tells a date from a plain number.
    this->vt = vt;
    dblVal = d;
}

_variant_t::_variant_t(const CY& cy) noexcept
{
    VariantInit(this);
    vt = VT_CY;
    cyVal = cy;
}

_variant_t::_variant_t(const _bstr_t& s)
{
    VariantInit(this);
    // The variant needs a BSTR of its own, since its destructor frees it; copy() supplies one
    // separate from the string held by s.
    bstrVal = s.copy();
    vt = VT_BSTR;
}

_variant_t::_variant_t(const char16_t* s)
{
    VariantInit(this);
    // A null s gives a VT_BSTR holding a null pointer, not VT_EMPTY. COM reads a null BSTR as an
    // empty string.
    bstrVal = allocOrThrow(s);
    vt = VT_BSTR;
}

_variant_t::_variant_t(const char* s)
{
    VariantInit(this);
    bstrVal = allocUtf8OrThrow(s);
    vt = VT_BSTR;
}

// The destructor releases p in either case. With fAddRef true the caller keeps its own reference;
// with false the caller's reference passes to this object and must not be released again. A null p
// is stored as a null VT_DISPATCH.
_variant_t::_variant_t(IDispatch* p, bool fAddRef) noexcept
{
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = p;
    if (p && fAddRef)
        p->AddRef();
}

_variant_t::_variant_t(bool b) noexcept
{
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(IUnknown* p, bool fAddRef) noexcept
{
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = p;
    if (p && fAddRef)
        p->AddRef();
}

_variant_t::_variant_t(const DECIMAL& d) noexcept
{
    // decVal overlays the start of the VARIANT, including vt, so this assignment overwrites the
    // tag. The tag must therefore be set afterwards; in the other order it would be replaced by
    // the reserved word of d.
    decVal = d;
    vt = VT_DECIMAL;
}

_variant_t::_variant_t(BYTE b) noexcept
{
    VariantInit(this);
    vt = VT_UI1;
    bVal = b;
}

_variant_t::_variant_t(char c) noexcept
{
    VariantInit(this);
    vt = VT_I1;
    cVal = c;
}

_variant_t::_variant_t(unsigned short us) noexcept
{
    VariantInit(this);
    vt = VT_UI2;
    uiVal = us;
}

_variant_t::_variant_t(uint32_t ul) noexcept
{
    VariantInit(this);
    vt = VT_UI4;
    ulVal = ul;
}

_variant_t::_variant_t(int64_t i) noexcept
{
    VariantInit(this);
    vt = VT_I8;
    llVal = i;
}

_variant_t::_variant_t(uint64_t ui) noexcept
{
    VariantInit(this);
    vt = VT_UI8;
    ullVal = ui;
}

_variant_t::~_variant_t()
{
    // The result is dropped because a destructor must not throw.
    VariantClear(this);
}

// Every assignment builds the new value first, so a failure leaves the old one in place.
_variant_t& _variant_t::operator=(const VARIANT& v)
{
    check(VariantCopy(this, &v));
    return *this;
}

_variant_t& _variant_t::operator=(const VARIANT* pv)
{
    if (!pv)
        _com_issue_error(E_POINTER);
    check(VariantCopy(this, pv));
    return *this;
}

_variant_t& _variant_t::operator=(const _variant_t& v)
{
    return operator=(static_cast<const VARIANT&>(v));
}

_variant_t& _variant_t::operator=(_variant_t&& v) noexcept
{
    // On self-assignment, clearing first would free the very value about to be copied, so that
    // case does nothing.
    if (this != &v)
    {
        VariantClear(this);
        std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)),
                    static_cast<const void*>(static_cast<VARIANT*>(&v)), sizeof(VARIANT));
        v.vt = VT_EMPTY;
    }
    return *this;
}

_variant_t& _variant_t::operator=(short s)
{
    // The temporary carries both tag and value, and the move assignment releases the old content
    // before taking it over. Assigning a short to a variant that held a string thus frees the
    // string and changes the type. The assignments below work the same way.
    return *this = _variant_t(s);
}
_variant_t& _variant_t::operator=(int32_t l)
{
    return *this = _variant_t(l);
}
_variant_t& _variant_t::operator=(float f)
{
    return *this = _variant_t(f);
}
_variant_t& _variant_t::operator=(double d)
{
    return *this = _variant_t(d);
}
_variant_t& _variant_t::operator=(const CY& cy)
{
    return *this = _variant_t(cy);
}
_variant_t& _variant_t::operator=(const _bstr_t& s)
{
    return *this = _variant_t(s);
}
_variant_t& _variant_t::operator=(const char16_t* s)
{
    return *this = _variant_t(s);
}
_variant_t& _variant_t::operator=(const char* s)
{
    return *this = _variant_t(s);
}
_variant_t& _variant_t::operator=(IDispatch* p)
{
    return *this = _variant_t(p);
}
_variant_t& _variant_t::operator=(bool b)
{
    return *this = _variant_t(b);
}
_variant_t& _variant_t::operator=(IUnknown* p)
{
    return *this = _variant_t(p);
}
_variant_t& _variant_t::operator=(const DECIMAL& d)
{
    return *this = _variant_t(d);
}
_variant_t& _variant_t::operator=(BYTE b)
{
    return *this = _variant_t(b);
}
_variant_t& _variant_t::operator=(char c)
{
    return *this = _variant_t(c);
}
_variant_t& _variant_t::operator=(unsigned short us)
{
    return *this = _variant_t(us);
}
_variant_t& _variant_t::operator=(uint32_t ul)
{
    return *this = _variant_t(ul);
}
_variant_t& _variant_t::operator=(int64_t i)
{
    return *this = _variant_t(i);
}
_variant_t& _variant_t::operator=(uint64_t ui)
{
    return *this = _variant_t(ui);
}

bool _variant_t::operator==(const VARIANT& v) const noexcept
{
    // No conversion is tried: a VT_I2 of 5 and a VT_I4 of 5 are unequal.
    if (vt != v.vt)
        return false;
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I1:
        return cVal == v.cVal;
    case VT_UI1:
        return bVal == v.bVal;
    case VT_I2:
        return iVal == v.iVal;
    case VT_UI2:
        return uiVal == v.uiVal;
    case VT_I4:
    case VT_INT:
        return lVal == v.lVal;
    case VT_UI4:
    case VT_UINT:
        return ulVal == v.ulVal;
    case VT_ERROR:
        return scode == v.scode;
    case VT_I8:
        return llVal == v.llVal;
    case VT_UI8:
        return ullVal == v.ullVal;
    case VT_R4:
        // This follows floating-point rules, so a variant holding NaN is not equal even to itself,
        // while 0.0 equals -0.0.
        return fltVal == v.fltVal;
    case VT_R8:
    case VT_DATE:
        return dblVal == v.dblVal;
    case VT_CY:
        return cyVal.int64 == v.cyVal.int64;
    case VT_BOOL:
        return boolVal == v.boolVal;
    case VT_DECIMAL:
        // The fields are compared one by one because the reserved word overlays the type tag.
        // Scale counts as well: 1.0 (10 at scale 1) and 1.00 (100 at scale 2) are unequal.
        return decVal.u1.signscale == v.decVal.u1.signscale && decVal.Hi32 == v.decVal.Hi32 &&
               decVal.u2.Lo64 == v.decVal.u2.Lo64;
    case VT_BSTR:
        // Lengths are compared in bytes, so embedded zero characters take part. A null BSTR has
        // length 0 and equals an empty one; the zero test also keeps null pointers away from
        // memcmp.
        return SysStringByteLen(bstrVal) == SysStringByteLen(v.bstrVal) &&
               (SysStringByteLen(bstrVal) == 0 ||
                std::memcmp(bstrVal, v.bstrVal, SysStringByteLen(bstrVal)) == 0);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // Interfaces are equal when the pointers are the same; the objects behind them are not
        // asked.
        return punkVal == v.punkVal;
    default:
        // Remaining types, such as arrays and by-reference values, are compared by address, so two
        // arrays with the same contents at different addresses are unequal.
        return byref == v.byref;
    }
}

bool _variant_t::operator!=(const VARIANT& v) const noexcept
{
    return !(*this == v);
}

_variant_t::operator short() const
{
    // A value already of the wanted type is read directly; anything else goes through a temporary
    // that dies at the end of the expression, after the number has been copied out. A value that
    // does not fit, such as 70000 for a short, throws. The numeric extractors below follow the
    // same pattern.
    return vt == VT_I2 ? iVal : converted(*this, VT_I2).iVal;
}
_variant_t::operator int32_t() const
{
    return vt == VT_I4 ? lVal : converted(*this, VT_I4).lVal;
}
_variant_t::operator float() const
{
    return vt == VT_R4 ? fltVal : converted(*this, VT_R4).fltVal;
}
_variant_t::operator double() const
{
    return vt == VT_R8 ? dblVal : converted(*this, VT_R8).dblVal;
}
_variant_t::operator CY() const
{
    return vt == VT_CY ? cyVal : converted(*this, VT_CY).cyVal;
}
_variant_t::operator bool() const
{
    // Comparing with VARIANT_FALSE accepts every non-zero boolVal as true, not just -1.
    return (vt == VT_BOOL ? boolVal : converted(*this, VT_BOOL).boolVal) != VARIANT_FALSE;
}
_variant_t::operator DECIMAL() const
{
    return vt == VT_DECIMAL ? decVal : converted(*this, VT_DECIMAL).decVal;
}
_variant_t::operator BYTE() const
{
    return vt == VT_UI1 ? bVal : converted(*this, VT_UI1).bVal;
}
_variant_t::operator char() const
{
    return vt == VT_I1 ? cVal : converted(*this, VT_I1).cVal;
}
_variant_t::operator unsigned short() const
{
    return vt == VT_UI2 ? uiVal : converted(*this, VT_UI2).uiVal;
}
_variant_t::operator uint32_t() const
{
    return vt == VT_UI4 ? ulVal : converted(*this, VT_UI4).ulVal;
}
_variant_t::operator int64_t() const
{
    return vt == VT_I8 ? llVal : converted(*this, VT_I8).llVal;
}
_variant_t::operator uint64_t() const
{
    return vt == VT_UI8 ? ullVal : converted(*this, VT_UI8).ullVal;
}

_variant_t::operator _bstr_t() const
{
    if (vt == VT_BSTR)
        return _bstr_t(bstrVal, true);
    _variant_t text = converted(*this, VT_BSTR);
    BSTR owned = text.bstrVal;
    // The tag is emptied so that the destructor of text does not free the string, which _bstr_t
    // takes over through the false argument below.
    text.vt = VT_EMPTY;
    return _bstr_t(owned, false);
}

_variant_t::operator IDispatch*() const
{
    // Copying *this adds a reference, and a conversion yields one of its own, so object holds
    // exactly one reference here whichever branch ran.
    _variant_t object = vt == VT_DISPATCH ? *this : converted(*this, VT_DISPATCH);
    IDispatch* p = object.pdispVal;
    // Keeps the destructor from releasing that reference. It passes to the caller, who must
    // Release the returned pointer.
    object.vt = VT_EMPTY;
    return p;
}

_variant_t::operator IUnknown*() const
{
    _variant_t object = vt == VT_UNKNOWN ? *this : converted(*this, VT_UNKNOWN);
    IUnknown* p = object.punkVal;
    object.vt = VT_EMPTY;
    return p;
}

void _variant_t::Clear()
{
    check(VariantClear(this));
}

void _variant_t::Attach(VARIANT& v)
{
    // The old value is released before its bytes are overwritten, or it would leak. If this
    // throws, v has not been touched and still belongs to the caller.
    Clear();
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), static_cast<const void*>(&v),
                sizeof(VARIANT));
    v.vt = VT_EMPTY;
}

VARIANT _variant_t::Detach() noexcept
{
    VARIANT out;
    std::memcpy(static_cast<void*>(&out), static_cast<const void*>(static_cast<VARIANT*>(this)),
                sizeof(VARIANT));
    // This object gives up the value without freeing it; whoever receives the returned VARIANT
    // must call VariantClear on it.
    vt = VT_EMPTY;
    return out;
}

VARIANT* _variant_t::GetAddress()
{
    // Callers get the address to have a new value written there, and such a write would not free
    // an old one. The pointer refers to this object, which still clears whatever is stored through
    // it.
    Clear();
    return this;
}

void _variant_t::ChangeType(VARTYPE target, const _variant_t* src)
{
    // Without src the variant is converted in place; with src, the converted value replaces this
    // one and src stays unchanged.
    const VARIANT* from = src ? static_cast<const VARIANT*>(src) : this;
    // The shortcut holds only for the object's own value. Another variant of the target type still
    // has to be copied, which VariantChangeType does.
    if (from == this && vt == target)
        return;
    check(VariantChangeType(this, from, 0, target));
}

// Takes UTF-8 text and always leaves a VT_BSTR, even for a null s. The string is built before the
// old value is released, so running out of memory leaves the variant unchanged.
void _variant_t::SetString(const char* s)
{
    *this = _variant_t(s);
}
