// The parts of CComVariant that convert or compare.
#include "atl/variant.h"

#include "win/codepage.h"

#include <cstring>

namespace ATL
{
// The constructor is noexcept, so std::bad_alloc from the conversion is caught here; escaping, it
// would end the process. A null source passes false to setString, while a failed conversion passes
// true with a null string.
CComVariant::CComVariant(LPCSTR lpszSrc) noexcept
{
    ::VariantInit(this);
    if (!lpszSrc)
    {
        setString(nullptr, false);
        return;
    }
    try
    {
        std::u16string wide = win::fromUtf8(lpszSrc);
        setString(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())), true);
    }
    catch (const std::bad_alloc&)
    {
        setString(nullptr, true);
    }
}

bool CComVariant::operator==(const VARIANT& other) const noexcept
{
    if (this == &other)
        return true;
    // No conversion is tried: a VT_I4 holding 5 differs from a VT_I8 holding 5.
    if (vt != other.vt)
        return false;
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_BSTR: {
        // Comparing by byte count includes embedded zeros. A null BSTR counts 0 bytes and so
        // equals an empty one, and memcmp is not reached with a null pointer.
        UINT n = SysStringByteLen(bstrVal);
        return n == SysStringByteLen(other.bstrVal) && (n == 0 || std::memcmp(bstrVal, other.bstrVal, n) == 0);
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return punkVal == other.punkVal;
    case VT_BOOL:
        return boolVal == other.boolVal;
    case VT_I1:
    case VT_UI1:
        return bVal == other.bVal;
    case VT_I2:
    case VT_UI2:
        return iVal == other.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return lVal == other.lVal;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        return llVal == other.llVal;
    case VT_R4:
        return fltVal == other.fltVal;
    case VT_R8:
    case VT_DATE:
        return dblVal == other.dblVal;
    case VT_DECIMAL:
        // This compares representation, not numeric value: 1.0 and 1.00 differ because their
        // scales do.
        return std::memcmp(&decVal, &other.decVal, sizeof(DECIMAL)) == 0;
    default:
        // By-reference and array variants are equal only as the same reference.
        return byref == other.byref;
    }
}
} // namespace ATL
