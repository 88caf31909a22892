// The string scrambler: a keyless, position-dependent XOR of every byte with an entry of one fixed
// scramble table, and an armour that writes bytes as characters '0' to 'o' behind a length header.
// The functions keep no state and own nothing: every buffer is the caller's. All return 1 for success
// and 0 for failure; a capacity is an in/out count of bytes (a too small output fails with the size
// needed in it).
//
// The table and the position formula are written once here, for the XML persistence and for the
// password-prompt decoder alike. The formula changes at kScramblerFormulaThreshold: versions from it
// on (600, 800) pick the same entries, the older version 514 others.
#pragma once

#include "win/types.h"

namespace tavu
{
inline constexpr INT kScramblerVersionCurrent = 800;
inline constexpr INT kScramblerVersionOlder = 514;
inline constexpr INT kScramblerFormulaThreshold = 600;

// The marker of the current text form.
inline constexpr char kScrambledTextMarker = 'z';
} // namespace tavu

INT scramblerVersion();

// The index into the 128-byte table for the byte at position in the data, under version.
UINT scrambleTableIndex(UINT position, INT version);
// The table's entry at index; an index outside the table is reported (assertion) and gives 0.
BYTE scrambleTableEntry(UINT index);

void armorTriplet(const BYTE* bytes, char* chars);
void unarmorQuad(const char* chars, BYTE* bytes);
INT isArmorQuad(const char* chars);
// 4 * ((n + 2) / 3) + 4 characters: the header and one group per three bytes.
UINT armoredLength(UINT byteCount);

// Refuses, with the capacity untouched, a count of 2^24 bytes or more, which it reports (assertion):
// the header cannot hold it and a wrong header would lose the data.
INT armorBytes(const BYTE* bytes, UINT byteCount, char* text, UINT* capacity);
INT unarmorBytes(const char* text, UINT length, BYTE* bytes, UINT* capacity);

// The output may be the input.
INT xorScramble(const BYTE* in, UINT byteCount, BYTE* out, INT version);
INT xorUnscramble(const BYTE* in, UINT byteCount, BYTE* out, INT version);

// "z" and the armoured bytes scrambled with the current version. No terminator is written after it.
// A count of 2^24 bytes or more is reported and refused, with the capacity untouched.
INT scrambleToText(const BYTE* bytes, UINT byteCount, char* text, UINT* capacity);
// Reads the current form, then the older armoured form, then raw scrambled bytes (version 514).
INT unscrambleFromText(const char* text, UINT length, BYTE* bytes, UINT* capacity);
