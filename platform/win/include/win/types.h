// The Windows base types, with the sizes they have on 64-bit Windows: LONG and DWORD are 32 bits,
// pointers and handles 64. WCHAR is char16_t and every wide text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
// C linkage keeps the exported name unmangled, so GetProcAddress can find the function by its
// plain name.
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type
// Only the return type remains: the macro adds neither linkage nor virtual, so it suits a method's
// definition.
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type

using BOOL = int32_t;
using BOOLEAN = uint8_t;
using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using INT = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using SIZE_T = size_t;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using ATOM = uint16_t;
using REGSAM = uint32_t;

using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPBOOL = BOOL*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointers. A handle of one kind is a distinct type so that a registry key cannot be
// passed where a module is expected.
struct HandleTag;
struct HKeyTag;
struct HModuleTag;
struct HWndTag;
using HANDLE = HandleTag*;
using HKEY = HKeyTag*;
using PHKEY = HKEY*;
using HMODULE = HModuleTag*;
using HINSTANCE = HMODULE;
using HWND = HWndTag*;

// Security attributes are accepted and not applied: there are no security descriptors here.
struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// All bits set, so it is not null: a test against null alone does not catch it. The
// reinterpret_cast also keeps it out of constant expressions.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define MAX_PATH 260

// 16 bytes without padding (4 + 2 + 2 + 8). The first three fields are numbers in the machine's
// byte order; Data4 is plain bytes in the order of the text.
struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

// Compares field by field rather than with memcmp, which keeps it usable in constant expressions.
constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

namespace win::detail
{
// Takes either case. The throw is what rejects a bad digit: reached during constant evaluation it
// stops the compilation, while in a call made at run time it is an ordinary exception.
constexpr uint32_t hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    throw "invalid hex digit in GUID text";
}
constexpr uint32_t hexField(const char* s, int digits)
{
    uint32_t v = 0;
    // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31. Eight
    // digits fill the result; with more, the first would be shifted out.
    for (int i = 0; i < digits; ++i)
        v = (v << 4) | hexDigit(s[i]);
    return v;
}
} // namespace win::detail

// A GUID from its registry text without braces, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", at compile time.
constexpr GUID makeGuid(const char (&t)[37])
{
    using win::detail::hexField;
    // The parameter type admits only arrays of 37 characters, 36 of text and the terminator, so
    // every fixed offset below lies inside the array.
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        throw "malformed GUID text";
    GUID g{};
    g.Data1 = hexField(t, 8);
    g.Data2 = static_cast<uint16_t>(hexField(t + 9, 4));
    g.Data3 = static_cast<uint16_t>(hexField(t + 14, 4));
    // The fourth group, characters 19 to 22, is split into two bytes and not read as one 16-bit
    // number, so its bytes keep the order of the text on any machine.
    g.Data4[0] = static_cast<uint8_t>(hexField(t + 19, 2));
    g.Data4[1] = static_cast<uint8_t>(hexField(t + 21, 2));
    // The last group is twelve digits from offset 24. The final round, i = 5, reads characters 34
    // and 35 into Data4[7].
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<uint8_t>(hexField(t + 24 + 2 * i, 2));
    return g;
}

// The interface id of an interface type, written once beside the interface's declaration with
// KT_INTERFACE_ID. Asking for the id of a type that has none fails to compile.
template <class T> struct InterfaceId;

// Use it at global scope, where InterfaceId lives, and once per type, since a second use redefines
// the specialisation. The name is pasted into IID_..., so it must be a single unqualified
// identifier. The caller writes the closing semicolon.
#define KT_INTERFACE_ID(Interface, text)                                                                       \
    inline constexpr IID IID_##Interface = makeGuid(text);                                                   \
    template <> struct InterfaceId<Interface>                                                                  \
    {                                                                                                          \
        static constexpr const IID& value = IID_##Interface;                                                   \
    }

// A class id, for the classes whose declaration has a C++ type (`__uuidof(CoClass)`).
#define KT_CLASS_ID(Class, text)                                                                               \
    inline constexpr CLSID CLSID_##Class = makeGuid(text);                                                   \
    template <> struct InterfaceId<Class>                                                                      \
    {                                                                                                          \
        static constexpr const IID& value = CLSID_##Class;                                                     \
    }

// Takes a type, not an expression, and yields a reference to the constant itself, so its address
// can be taken.
#define __uuidof(T) (InterfaceId<T>::value)

// Two 32-bit halves aligned to 4 bytes, so a pointer to it must not be cast to a 64-bit integer
// pointer; join them as (high << 32) | low.
struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// wDayOfWeek stands between the month and the day, which matters when the struct is filled by
// position.
struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The halves overlay QuadPart with the low one first, which matches a little-endian machine. The
// sign lives in HighPart: a QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Both arguments are cut to a byte first, so a negative low part cannot spill into the high byte.
// MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high word is widened to DWORD before the shift; as a WORD it would be promoted to int, and
// 0x8000 or more would shift into the sign bit.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Bits 16 to 31 only: on a 64-bit value the upper half is ignored.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
// The sublanguage sits above the ten bits of the primary language: LANG_ENGLISH with
// SUBLANG_DEFAULT gives (1 << 10) | 9 = 1033.
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
// The sort id goes above the 16-bit language id, so with SORT_DEFAULT the locale id equals the
// language id.
#define MAKELCID(lgid, srtid) (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_NEUTRAL 0x00
#define SORT_DEFAULT 0x0
// The neutral language with sublanguage 1, as 1 << 10 is 0x0400; the system default below has
// sublanguage 2.
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007f
