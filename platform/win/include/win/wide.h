// The wide C run-time on char16_t (UTF-16): length, copy, compare with and without case, search, case
// mapping, number parse and format, and a printf-style formatter. Results are those of the 32-bit
// Windows run-time: `long` there is 32 bits, so wcstol and _wtol saturate at LONG_MAX / LONG_MIN of 32 bits.
//
// The C library declares functions of the same names on wchar_t (32 bits here), with C linkage. Ours are
// C++ overloads on char16_t in the global namespace, so a call with a u"" text or a WCHAR buffer picks
// them and a wchar_t call still reaches the C library. No state is shared but wcstok's per-thread position.
#pragma once

#include "win/types.h"

#include <cstdarg>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <string>

// Length and copy.
size_t wcslen(const char16_t* s);
size_t wcsnlen(const char16_t* s, size_t maxCount);
char16_t* wcscpy(char16_t* dest, const char16_t* src);
char16_t* wcsncpy(char16_t* dest, const char16_t* src, size_t count); // pads with zeros, as C
char16_t* wcscat(char16_t* dest, const char16_t* src);
char16_t* wcsncat(char16_t* dest, const char16_t* src, size_t count);
char16_t* _wcsdup(const char16_t* s); // malloc'ed; the caller frees it with free()

// Compare: ordinal by unsigned 16-bit code unit. The results are <0, 0, >0.
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t count);
// Without case: both sides folded to lower case (ASCII and Latin-1), then ordinal, as the Windows
// run-time folds (so '_' sorts before letters).
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count);
// The collating compares. Ordinal here: there is no locale collation in this layer, so texts compare by
// code unit (and without case by the folding above); _wcsicoll never reports _NLSCMPERROR.
int wcscoll(const char16_t* a, const char16_t* b);
int _wcsicoll(const char16_t* a, const char16_t* b);
#define _NLSCMPERROR 2147483647

// Search.
char16_t* wcschr(char16_t* s, char16_t c);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsstr(char16_t* s, const char16_t* find);
const char16_t* wcsstr(const char16_t* s, const char16_t* find);
size_t wcsspn(const char16_t* s, const char16_t* set);
size_t wcscspn(const char16_t* s, const char16_t* set);
const char16_t* wcspbrk(const char16_t* s, const char16_t* set);
char16_t* wcspbrk(char16_t* s, const char16_t* set);
// The Windows two-argument form: the position is kept per thread.
char16_t* wcstok(char16_t* s, const char16_t* delims);
char16_t* wcstok(char16_t* s, const char16_t* delims, char16_t** context);

// Case mapping: ASCII and Latin-1 (U+00C0..U+00DE <-> U+00E0..U+00FE, except U+00D7 and U+00F7); other
// characters are left as they are.
char16_t towlower(char16_t c);
char16_t towupper(char16_t c);
char16_t* _wcslwr(char16_t* s);
char16_t* _wcsupr(char16_t* s);
// White space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. Digits: '0'..'9' only.
int iswspace(char16_t c);
int iswdigit(char16_t c);
int iswxdigit(char16_t c);
int iswalpha(char16_t c);
int iswalnum(char16_t c);
int iswupper(char16_t c);
int iswlower(char16_t c);

// Number parse. Leading white space and a sign are accepted; base 0 detects 0x / 0 prefixes. Overflow
// gives LONG_MAX / LONG_MIN (32-bit) or ULONG_MAX (32-bit) with errno ERANGE.
LONG wcstol(const char16_t* s, char16_t** end, int base);
ULONG wcstoul(const char16_t* s, char16_t** end, int base);
LONGLONG _wcstoi64(const char16_t* s, char16_t** end, int base);
ULONGLONG _wcstoui64(const char16_t* s, char16_t** end, int base);
int _wtoi(const char16_t* s);  // saturates at INT_MAX / INT_MIN with errno ERANGE, as the Windows run-time
LONG _wtol(const char16_t* s); // likewise
LONGLONG _wtoi64(const char16_t* s);
double wcstod(const char16_t* s, char16_t** end); // '.' is the decimal point whatever the process locale
double _wtof(const char16_t* s);

// Number format: digits in lower case; a '-' only for negative values in radix 10 (_itow and _ltow
// format other radices as the unsigned 32-bit value). Return the buffer.
char16_t* _itow(int value, char16_t* buffer, int radix);
char16_t* _ltow(LONG value, char16_t* buffer, int radix);
char16_t* _ultow(ULONG value, char16_t* buffer, int radix);
char16_t* _i64tow(LONGLONG value, char16_t* buffer, int radix);
char16_t* _ui64tow(ULONGLONG value, char16_t* buffer, int radix);

// printf-style formatting into UTF-16, with the Windows run-time's meaning of the conversions in wide
// functions: %s and %ls are wide texts (const char16_t*), %S and %hs narrow UTF-8 texts (const char*);
// %c is a wide character, %C and %hc a narrow one; %d %i %u %x %X %o take 32 bits (also with 'l', since
// long is 32 bits there), %lld %llu %I64d %I64u %I64x take 64 bits, %Id %Iu %zu take pointer size;
// %f %F %e %E %g %G %a take a double; %p prints the pointer as 16 upper-case hex digits; %% a '%'.
// Flags '-' '+' ' ' '#' '0', widths and precisions (also '*') as in C. A null text prints "(null)".
//
// swprintf (with a count, the standard form): writes at most count-1 characters and the terminator;
// returns the length, or -1 when the text did not fit (the buffer then holds the cut text, terminated).
// _snwprintf: writes at most count characters; returns the length when it fits (the terminator only when
// there was room for it), -1 when it did not fit, with no terminator, as the Windows run-time does.
int swprintf(char16_t* buffer, size_t count, const char16_t* format, ...);
int vswprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int _scwprintf(const char16_t* format, ...); // the length the text would have

// Narrow to wide at the process's code page (UTF-8 here): converts until the terminator or count wide
// characters are stored; returns the number stored (not counting the terminator), or (size_t)-1 with
// errno EILSEQ for an invalid sequence (EINVAL for a null source). A null destination returns the length
// needed.
size_t mbstowcs(char16_t* dest, const char* src, size_t count);

// Path splitting as the Windows run-time does it: drive ("C:"), directory (ending in its separator),
// file name and extension (with its dot). Any out-pointer may be null; buffers are _MAX_* sized.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

namespace win
{
// The formatter above into a string of any length.
std::u16string formatV(const char16_t* format, va_list args);
std::u16string format(const char16_t* format, ...);
} // namespace win
