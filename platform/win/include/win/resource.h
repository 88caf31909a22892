// Resources compiled into a module (string tables, registration scripts, type libraries), found through
// the module's handle as Windows finds them. A module that has resources exports, with C linkage, the
// function `KtModuleResources` (KtModuleResourcesProc): it returns the module's table, which ends with
// an entry whose type is null. The functions below find that export with GetProcAddress and accept it
// only when it lies inside the module asked about, so a library never answers with another's table.
//
// Types and names are integer resources (MAKEINTRESOURCEW) or texts, compared without case. A string of
// a string table is one entry of type RT_STRING named by its id, its data the UTF-16 characters without
// terminator and its size in bytes; a language of 0 is neutral.
//
// Differences from Windows, on purpose: a string table is not stored in blocks of 16; resource data is
// the module's constant memory, valid while the module is loaded, and LoadResource needs no freeing.
#pragma once

#include "win/module.h"
#include "win/types.h"

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)

struct KtResource
{
    LPCWSTR type;
    LPCWSTR name;
    LANGID language;
    const void* data;
    DWORD size; // in bytes
};

using KtModuleResourcesProc = const KtResource* (*)();

struct HRsrcTag;
using HRSRC = HRsrcTag*;
using HGLOBAL = HANDLE;

extern "C" {
// The search order without a language (wLanguage 0): the neutral entry, English (1033), then the first
// entry (Windows would try the user's languages before English; a module that wants a language asks
// FindResourceExW for it). With a language, only that language. Not found: null with ERROR_RESOURCE_TYPE_NOT_FOUND /
// ERROR_RESOURCE_NAME_NOT_FOUND / ERROR_RESOURCE_LANG_NOT_FOUND.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// The string uID in the search order above, copied with its terminator and cut to cchBufferMax - 1
// characters; returns the characters copied. cchBufferMax 0: *(LPCWSTR*)lpBuffer receives a pointer to
// the resource's own characters (not terminated) and the length is returned. 0 when there is no string.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
}

namespace win
{
// The table of the module (null: the executable), or null when it has none of its own.
const KtResource* moduleResources(HMODULE module);
} // namespace win
