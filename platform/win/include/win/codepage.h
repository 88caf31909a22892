// Code pages: conversions between UTF-16 and UTF-8, Windows-1252 and ISO-8859-1, with Windows' size
// queries and errors, and the narrow helpers used at the operating-system boundary. No shared state.
//
// Differs from Windows on purpose: the process's ANSI code page (CP_ACP, CP_THREAD_ACP, also CP_OEMCP) is
// UTF-8 and GetACP returns 65001, so no conversion to "ANSI" loses a character and every narrow text
// handed to the operating system (file names, environment, command lines) is UTF-8.
#pragma once

#include "win/types.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define CP_WINDOWS_1252 1252
#define CP_ISO_8859_1 28591

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

extern "C" {
UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);

// cbMultiByte / cchWideChar -1: the source runs to its terminator, which is converted and counted too.
// An output size of 0: nothing is written and the size needed is returned. Failure returns 0 with
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS or ERROR_NO_UNICODE_TRANSLATION.
// Invalid UTF-8 becomes U+FFFD (one per maximal invalid sequence) unless MB_ERR_INVALID_CHARS is given;
// an unpaired surrogate becomes U+FFFD in UTF-8 unless WC_ERR_INVALID_CHARS is given. For 1252 and 28591 a
// character with no byte becomes the default character ('?' unless given), reported through
// lpUsedDefaultChar; there is no best-fit mapping (as with WC_NO_BEST_FIT_CHARS). The five bytes that
// 1252 leaves undefined map to the C1 controls of the same value, as Windows maps them.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// The process code page is UTF-8, which is not a double-byte code page: no byte is a lead byte (as
// Windows answers for 65001). CharNextA steps over one whole UTF-8 sequence, so a copy that advances with
// it never splits a character.
BOOL IsDBCSLeadByte(BYTE TestChar);
LPSTR CharNextA(LPCSTR lpsz);
}

namespace win
{
// UTF-16 <-> UTF-8 for the operating-system boundary. Invalid input becomes U+FFFD; null is empty.
std::string toUtf8(const char16_t* text);
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(const char* text);
std::u16string fromUtf8(std::string_view text);
} // namespace win
