// The scramble table, the position formula and the armour. The table's values fix compatibility with
// texts written elsewhere: they never change.
#include "tavu_util/lib/scrambler.h"

#include "tavu_util/lib/assertion.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr UINT kTableSize = 128;

constexpr BYTE kScrambleTable[kTableSize] = {
    0xFA, 0x29, 0xA7, 0xB5, 0xDA, 0xC8, 0xCF, 0x1D, 0x6F, 0x4D, 0xCD, 0x86, 0xF9, 0xA6, 0x68, 0x14,
    0x35, 0x1A, 0x61, 0xE2, 0xDD, 0xE3, 0x9B, 0xEA, 0xED, 0xC9, 0xF7, 0x0C, 0x9A, 0x77, 0xD3, 0x6A,
    0xE8, 0xD7, 0xB5, 0x72, 0x03, 0xE0, 0x6C, 0xEE, 0xA4, 0x92, 0x1B, 0xCA, 0xFA, 0x14, 0x8F, 0x2C,
    0x17, 0xE4, 0xDA, 0x7D, 0x8D, 0x2F, 0x89, 0x88, 0x89, 0x87, 0xF7, 0x88, 0xF7, 0xCB, 0xD3, 0x23,
    0x98, 0x1E, 0x39, 0x28, 0x14, 0xCD, 0xAE, 0x49, 0x39, 0x03, 0x04, 0xEE, 0x01, 0xDD, 0x8A, 0xC2,
    0xB9, 0xE2, 0xF5, 0x3A, 0x25, 0x43, 0x3E, 0xB7, 0xAB, 0x0B, 0xCC, 0x70, 0xAC, 0x47, 0xA2, 0x98,
    0xBE, 0x37, 0xCE, 0x97, 0xF8, 0x21, 0x82, 0xB7, 0x7D, 0x09, 0x25, 0xB8, 0xD9, 0xB2, 0x7C, 0x85,
    0xDF, 0xD5, 0x8F, 0x4A, 0x41, 0x71, 0x49, 0x8F, 0xDF, 0xCD, 0x21, 0x3C, 0xF3, 0xBB, 0x50, 0x9D,
};

constexpr UINT kArmorBase = '0';
constexpr UINT kArmorValues = 64;
constexpr UINT kMaxArmoredBytes = 1u << 24;

// The assertion sites of the scrambler, under the name of its source file.
constexpr const char kAssertSource[] = "miscencr";
constexpr int32_t kByteCountAssertLine = 104;
constexpr int32_t kRemainderAssertLine = 127;
constexpr int32_t kTableIndexAssertLine = 303;

// A count the 24-bit header cannot hold is reported and refused: a wrong header would lose the data.
bool countFitsHeader(UINT byteCount)
{
    return checkAssertion(byteCount < kMaxArmoredBytes, kAssertSource, kByteCountAssertLine,
                          "HIBYTE(HIWORD(cbMessage))==0");
}

bool isArmorChar(char c)
{
    // A character below '0' wraps to a huge unsigned value, '/' giving 4294967295, so one
    // comparison rejects both sides. Going through unsigned char keeps a negative char from being
    // sign-extended.
    const UINT value = static_cast<UINT>(static_cast<unsigned char>(c)) - kArmorBase;
    return value < kArmorValues;
}

char armorChar(UINT sixBits)
{
    return static_cast<char>(kArmorBase + (sixBits & 0x3F));
}

UINT armorValue(char c)
{
    return static_cast<UINT>(static_cast<unsigned char>(c)) - kArmorBase;
}

void xorWithTable(const BYTE* in, UINT byteCount, BYTE* out, INT version)
{
    if (in != out && byteCount > 0)
        std::memmove(out, in, byteCount);
    for (UINT i = 0; i < byteCount; ++i)
        out[i] ^= scrambleTableEntry(scrambleTableIndex(i, version));
}
} // namespace

INT scramblerVersion()
{
    return tavu::kScramblerVersionCurrent;
}

BYTE scrambleTableEntry(UINT index)
{
    if (!checkAssertion(index < kTableSize, kAssertSource, kTableIndexAssertLine, "iChar >= 0 && iChar < 128"))
        return 0;
    return kScrambleTable[index];
}

// Version 800 maps positions 0, 1 and 4 to 11, 48 and 31 (159 - 128); version 514 maps position
// 130 to 2. Unsigned wrap of the product does not change the result, because 2^32 is a multiple of
// 128.
UINT scrambleTableIndex(UINT position, INT version)
{
    // Stepping by an odd number visits every entry once in 128 positions.
    if (version >= tavu::kScramblerFormulaThreshold)
        return (position * 37u + 11u) % kTableSize;
    return position % kTableSize;
}

// The outer characters carry the low six bits of the first and last byte; each inner one carries
// the two bits left over from one of them above half of the middle byte. Bytes C1 52 83 (hex) give
// the values 1, 50, 37 and 3, written "1bU3".
void armorTriplet(const BYTE* b, char* s)
{
    s[0] = armorChar(b[0]);
    s[1] = armorChar(((b[0] >> 6) << 4) | (b[1] & 0x0F));
    s[2] = armorChar(((b[2] >> 6) << 4) | (b[1] >> 4));
    s[3] = armorChar(b[2]);
}

// Inverse of armorTriplet: for "1bU3" the second value, 50, yields 3 as the top two bits of C1 and
// 2 as the low half of 52. The characters are not validated here, so unarmorBytes runs isArmorQuad
// first.
void unarmorQuad(const char* chars, BYTE* b)
{
    const UINT s0 = armorValue(chars[0]) & 0x3F;
    const UINT s1 = armorValue(chars[1]) & 0x3F;
    const UINT s2 = armorValue(chars[2]) & 0x3F;
    const UINT s3 = armorValue(chars[3]) & 0x3F;
    b[0] = static_cast<BYTE>(s0 | ((s1 >> 4) << 6));
    b[1] = static_cast<BYTE>((s1 & 0x0F) | ((s2 & 0x0F) << 4));
    b[2] = static_cast<BYTE>(s3 | ((s2 >> 4) << 6));
}

INT isArmorQuad(const char* chars)
{
    return isArmorChar(chars[0]) && isArmorChar(chars[1]) && isArmorChar(chars[2]) && isArmorChar(chars[3]);
}

// Five bytes need two groups and the header, 12 characters; no bytes still need the header's 4.
UINT armoredLength(UINT byteCount)
{
    return (byteCount + 2) / 3 * 4 + 4;
}

INT armorBytes(const BYTE* bytes, UINT byteCount, char* text, UINT* capacity)
{
    if (!capacity || !countFitsHeader(byteCount))
        return 0;
    const UINT needed = armoredLength(byteCount);
    if (*capacity < needed || !text)
    {
        *capacity = needed;
        return 0;
    }
    // The count goes first, high byte first, through the same packing as the data: 5 becomes
    // "0005".
    const BYTE header[3] = {static_cast<BYTE>(byteCount >> 16), static_cast<BYTE>(byteCount >> 8),
                            static_cast<BYTE>(byteCount)};
    armorTriplet(header, text);
    char* out = text + 4;
    UINT index = 0;
    for (; index + 3 <= byteCount; index += 3, out += 4)
        armorTriplet(bytes + index, out);
    if (index < byteCount)
    {
        checkAssertion(byteCount - index < 3, kAssertSource, kRemainderAssertLine, "cbMessage - index < 3");
        // The one or two bytes left over are padded with zeros to a full group; the count in the
        // header tells the reader where the data ends.
        BYTE last[3] = {0, 0, 0};
        std::memcpy(last, bytes + index, byteCount - index);
        armorTriplet(last, out);
    }
    *capacity = needed;
    return 1;
}

INT unarmorBytes(const char* text, UINT length, BYTE* bytes, UINT* capacity)
{
    if (!capacity)
        return 0;
    // Capacity 0 marks text that is not armour, while a short buffer reports at least 3.
    // unscrambleFromText relies on that difference to choose between trying another form and
    // giving up.
    if (!text || length < 4 || !isArmorQuad(text))
    {
        *capacity = 0;
        return 0;
    }
    BYTE header[3];
    unarmorQuad(text, header);
    const UINT byteCount = (UINT{header[0]} << 16) | (UINT{header[1]} << 8) | header[2];
    if (length != armoredLength(byteCount))
    {
        *capacity = 0;
        return 0;
    }
    // Groups are written three bytes at a time, so the last can run two bytes past the data; the
    // spare three cover that.
    if (*capacity < byteCount + 3 || (!bytes && byteCount > 0))
    {
        *capacity = byteCount + 3;
        return 0;
    }
    for (UINT group = 0; group < (byteCount + 2) / 3; ++group)
    {
        const char* quad = text + 4 + group * 4;
        // A bad group is found only when reached: the groups before it are already in bytes.
        if (!isArmorQuad(quad))
        {
            *capacity = 0;
            return 0;
        }
        unarmorQuad(quad, bytes + group * 3);
    }
    *capacity = byteCount;
    return 1;
}

INT xorScramble(const BYTE* in, UINT byteCount, BYTE* out, INT version)
{
    if (byteCount > 0 && (!in || !out))
        return 0;
    xorWithTable(in, byteCount, out, version);
    return 1;
}

// XOR with the same table entry undoes itself, provided the version matches the one used for
// scrambling.
INT xorUnscramble(const BYTE* in, UINT byteCount, BYTE* out, INT version)
{
    return xorScramble(in, byteCount, out, version);
}

INT scrambleToText(const BYTE* bytes, UINT byteCount, char* text, UINT* capacity)
{
    if (!capacity)
        return 0;
    if (byteCount == 0)
    {
        // The empty text is its terminator alone, which needs room for one byte.
        if (!text || *capacity < 1)
        {
            *capacity = 1;
            return 0;
        }
        text[0] = '\0';
        *capacity = 0;
        return 1;
    }
    // Refused before the room is counted, which would overflow for the largest counts.
    if (!countFitsHeader(byteCount))
        return 0;
    // Asks for three bytes more than the marker and armour fill: 5 bytes require 16, of which 13
    // are written and reported at the end.
    const UINT needed = 4 * ((byteCount + 2) / 3) + 8;
    if (*capacity < needed || !text)
    {
        *capacity = needed;
        return 0;
    }
    std::unique_ptr<BYTE[]> scrambled(new (std::nothrow) BYTE[byteCount]);
    if (!scrambled)
        return 0;
    xorScramble(bytes, byteCount, scrambled.get(), tavu::kScramblerVersionCurrent);
    text[0] = tavu::kScrambledTextMarker;
    UINT armorCapacity = *capacity - 1;
    const INT ok = armorBytes(scrambled.get(), byteCount, text + 1, &armorCapacity);
    *capacity = armorCapacity + 1;
    return ok;
}

INT unscrambleFromText(const char* text, UINT length, BYTE* bytes, UINT* capacity)
{
    if (!capacity || (length > 0 && !text))
        return 0;
    const UINT given = *capacity;
    // 'z' lies beyond 'o', so the older armour can't begin with it, but raw bytes can; an attempt
    // that finds no armour here therefore goes on to the other forms.
    if (length > 0 && text[0] == tavu::kScrambledTextMarker)
    {
        if (unarmorBytes(text + 1, length - 1, bytes, capacity))
            return xorUnscramble(bytes, *capacity, bytes, tavu::kScramblerVersionCurrent);
        if (*capacity != 0)
            return 0;
        *capacity = given;
    }
    if (unarmorBytes(text, length, bytes, capacity))
        return xorUnscramble(bytes, *capacity, bytes, tavu::kScramblerVersionOlder);
    if (*capacity != 0)
        return 0;
    // Anything not recognised as armour is read as raw, one byte out per byte in. The original
    // count in given is used because the attempts above have zeroed the capacity.
    if (given < length || (!bytes && length > 0))
    {
        *capacity = length;
        return 0;
    }
    xorUnscramble(reinterpret_cast<const BYTE*>(text), length, bytes, tavu::kScramblerVersionOlder);
    *capacity = length;
    return 1;
}
