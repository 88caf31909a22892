/*
 * Looks up resources in a table that a module exports through KtModuleResources, and hands out
 * pointers straight into that table. A find call yields the table entry itself as the HRSRC,
 * LoadResource turns that into the entry's data pointer, and LockResource passes it on unchanged.
 * Nothing is copied or allocated on this path, so the pointers depend on the module staying
 * loaded. LoadStringW uses the same search and copies text only when given a buffer with room.
 */
#include "win/resource.h"

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/wide.h"

#include <cstring>

namespace
{
constexpr LANGID kEnglishUS = 1033;

// An identifier is either a small integer carried in the pointer or a string. Integers compare by
// value, strings without case, and an integer never equals a string.
bool sameId(LPCWSTR a, LPCWSTR b)
{
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b))
        return a == b;
    return _wcsicmp(a, b) == 0;
}

// The table ends at an entry with a null type. Without a fixed language the order of choice is
// neutral, US English, then the first match. The two seen flags tell how far the search got, and
// so which error is set; a module without a table reports the type as not found.
const KtResource* findEntry(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool anyLanguage)
{
    const KtResource* table = win::moduleResources(module);
    bool typeSeen = false;
    bool nameSeen = false;
    const KtResource* neutral = nullptr;
    const KtResource* english = nullptr;
    const KtResource* first = nullptr;
    for (const KtResource* e = table; e && e->type; ++e)
    {
        if (!sameId(e->type, type))
            continue;
        typeSeen = true;
        if (!sameId(e->name, name))
            continue;
        nameSeen = true;
        if (!anyLanguage)
        {
            if (e->language == language)
                return e;
            continue;
        }
        if (!first)
            first = e;
        if (e->language == 0 && !neutral)
            neutral = e;
        if (e->language == kEnglishUS && !english)
            english = e;
    }
    const KtResource* found = neutral ? neutral : (english ? english : first);
    if (!found)
        SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                               : (!nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND));
    return found;
}
} // namespace

const KtResource* win::moduleResources(HMODULE module)
{
    auto proc = reinterpret_cast<KtModuleResourcesProc>(GetProcAddress(module, "KtModuleResources"));
    if (!proc)
        return nullptr;
    // The dynamic loader also finds the symbol in the libraries the module depends on (and, for the
    // executable, in every library loaded globally); only the module's own table counts.
    const HMODULE owner = win::moduleFromAddress(reinterpret_cast<const void*>(proc));
    if (owner != (module ? module : GetModuleHandleW(nullptr)))
        return nullptr;
    return proc();
}

extern "C" HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage)
{
    if (!lpType || !lpName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Language 0 means no preference here, while any other value must match exactly.
    const KtResource* e = findEntry(hModule, lpType, lpName, wLanguage, wLanguage == 0);
    return reinterpret_cast<HRSRC>(const_cast<KtResource*>(e));
}

extern "C" HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    return FindResourceExW(hModule, lpType, lpName, 0);
}

extern "C" HGLOBAL LoadResource(HMODULE, HRSRC hResInfo)
{
    if (!hResInfo)
    {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(const_cast<void*>(reinterpret_cast<const KtResource*>(hResInfo)->data));
}

extern "C" LPVOID LockResource(HGLOBAL hResData) { return reinterpret_cast<LPVOID>(hResData); }

extern "C" DWORD SizeofResource(HMODULE, HRSRC hResInfo)
{
    return hResInfo ? reinterpret_cast<const KtResource*>(hResInfo)->size : 0;
}

extern "C" int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Each string is an entry of its own under its number, with its length taken from the byte
    // size.
    const KtResource* e = findEntry(hInstance, RT_STRING, MAKEINTRESOURCEW(uID), 0, true);
    const auto* text = e ? static_cast<const char16_t*>(e->data) : nullptr;
    const int length = e ? static_cast<int>(e->size / 2) : 0;
    // With a size of 0, lpBuffer is really the address of a pointer, which receives the text in
    // place; the returned length says where it ends.
    if (cchBufferMax == 0)
    {
        *reinterpret_cast<LPCWSTR*>(lpBuffer) = text;
        return length;
    }
    if (cchBufferMax < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One unit is reserved for the terminator: a text of 5 units in a buffer of 4 gives 3 units
    // and a zero.
    const int n = length < cchBufferMax - 1 ? length : cchBufferMax - 1;
    if (n > 0)
        std::memcpy(lpBuffer, text, static_cast<size_t>(n) * 2);
    lpBuffer[n] = u'\0';
    return n;
}
