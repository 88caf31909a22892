// The decoder of an answered "EncPassword" prompt: the password's UTF-16 bytes, scrambled and armoured
// by the string scrambler (tavu_util/lib/scrambler.h). The current form starts with 'z' and was
// scrambled with version 600; texts without it are the older forms of version 514. The decoder never
// fails on a bad text: it yields an empty password, and it writes no part of the text anywhere.
#pragma once

#include "com/bstr.h"
#include "win/types.h"

#include <string>

inline constexpr INT kPasswordDecryptVersion = 600;

INT decryptVersion();

// The decoded password as a new BSTR, owned by the caller; an empty one when the text does not decode.
// A failed allocation throws _com_error(E_OUTOFMEMORY).
BSTR decryptString(BSTR encoded);

// text of length characters into buffer; *count is the buffer's capacity in, the data bytes out (the
// bytes needed when the buffer is too small, 0 on any other failure).
bool decodeBuffer(const char* text, UINT length, BYTE* buffer, UINT* count);

// In place when input and output are the same buffer.
void descrambleBuffer(const BYTE* input, UINT length, BYTE* output, INT version);
// The key byte that the byte at position is combined with under version; a table index outside the
// table is reported (assertion) and gives 0.
BYTE descrambleByteKey(INT version, UINT position);

// text of length characters in the ANSI code page (UTF-8 here) into narrow; false, with narrow empty,
// when it does not convert.
bool wideToMultiByte(const OLECHAR* text, UINT length, std::string& narrow);
