// The password-prompt decoder, over the scrambler's table and armour.
#include "lovcursor/passworddecoder.h"

#include "lovcursor/missinginfodetail.h"
#include "tavu_util/lib/scrambler.h"

#include "win/codepage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

INT decryptVersion()
{
    return kPasswordDecryptVersion;
}

// XOR with the returned byte undoes the scrambling, so the 0 given for a bad index leaves that
// data byte as it was instead of stopping the decode.
BYTE descrambleByteKey(INT version, UINT position)
{
    constexpr UINT kKeyTableSize = 128;
    const UINT index = scrambleTableIndex(position, version);
    // The index is held unsigned, so a negative result would wrap to a large value and this one
    // comparison covers both bounds named in the assertion.
    if (index >= kKeyTableSize)
    {
        missinginfo::assertion(__LINE__, "iChar >= 0 && iChar < 128");
        return 0;
    }
    return scrambleTableEntry(index);
}

// Each output byte depends only on the input byte at the same index and on that index, which is
// why overwriting the input while reading it works. Positions count from 0 in every call, so a
// text has to be passed whole, not in pieces.
void descrambleBuffer(const BYTE* input, UINT length, BYTE* output, INT version)
{
    for (UINT i = 0; i < length; ++i)
        output[i] = static_cast<BYTE>(input[i] ^ descrambleByteKey(version, i));
}

bool wideToMultiByte(const OLECHAR* text, UINT length, std::string& narrow)
{
    narrow.clear();
    // WideCharToMultiByte reports failure for a length of 0, so empty text is settled here as a
    // success, even when the pointer is null.
    if (length == 0)
        return true;
    if (!text || length > static_cast<UINT>(INT32_MAX))
        return false;
    // The room is asked for rather than fixed at two bytes a character: in UTF-8 one takes up to three.
    const int chars = static_cast<int>(length);
    // With no output buffer the call only returns the byte count. The length is passed explicitly,
    // so no terminator is counted or written.
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, chars, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    narrow.assign(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, chars, narrow.data(), needed, nullptr, nullptr) != needed)
    {
        // clear() alone would only reset the length and leave the converted characters in the
        // string's storage.
        std::memset(narrow.data(), 0, narrow.size());
        narrow.clear();
        return false;
    }
    return true;
}

// Tries up to three readings in a fixed order: marker plus armour with the current version, the
// whole text as armour with the older version, and last the text itself as scrambled bytes without
// armour. A reading is given up for the next only when it fails with *count at 0; any other count
// is the room needed and goes back to the caller.
bool decodeBuffer(const char* text, UINT length, BYTE* buffer, UINT* count)
{
    if (!count)
        return false;
    const UINT capacity = *count;
    if (length > 0 && text[0] == tavu::kScrambledTextMarker)
    {
        if (unarmorBytes(text + 1, length - 1, buffer, count))
        {
            descrambleBuffer(buffer, *count, buffer, kPasswordDecryptVersion);
            return true;
        }
        // A text that merely happens to begin with the marker character falls through to the older
        // forms. The failed attempt has overwritten *count, so the capacity is put back before the
        // next one reads it.
        if (*count != 0)
            return false;
        *count = capacity;
    }
    if (unarmorBytes(text, length, buffer, count))
    {
        descrambleBuffer(buffer, *count, buffer, tavu::kScramblerVersionOlder);
        return true;
    }
    // Armour that needs more room than given fails with the room it needs.
    if (*count != 0)
        return false;
    if (length > capacity || (!buffer && length > 0))
    {
        *count = length;
        return false;
    }
    descrambleBuffer(reinterpret_cast<const BYTE*>(text), length, buffer, tavu::kScramblerVersionOlder);
    *count = length;
    return true;
}

BSTR decryptString(BSTR encoded)
{
    // Turns a null from the allocator into the exception, so the caller never receives a null
    // BSTR.
    auto allocated = [](BSTR s) {
        if (!s)
            throw _com_error(E_OUTOFMEMORY);
        return s;
    };
    if (!encoded)
    {
        missinginfo::assertion(__LINE__, "0");
        return allocated(SysAllocString(u""));
    }
    // The armour is ASCII in any code page.
    std::string narrow;
    if (!wideToMultiByte(encoded, SysStringLen(encoded), narrow))
    {
        missinginfo::assertion(__LINE__, "0");
        return allocated(SysAllocString(u""));
    }

    // The extra byte keeps the vector from being empty when the text is; it is not included in the
    // capacity passed on.
    std::vector<BYTE> bytes(narrow.size() + 1);
    UINT count = static_cast<UINT>(narrow.size());
    const bool decoded = decodeBuffer(narrow.data(), static_cast<UINT>(narrow.size()), bytes.data(), &count);
    // The armoured and the scrambled bytes are the secret: none of them outlives the call.
    std::memset(narrow.data(), 0, narrow.size());
    if (!decoded)
    {
        std::memset(bytes.data(), 0, bytes.size());
        return allocated(SysAllocString(u""));
    }
    // An odd count is reported but decoding goes on, and the division drops the last byte: 7 bytes
    // give 3 characters.
    if (count % sizeof(WCHAR) != 0)
        missinginfo::assertion(__LINE__, "(outByteCount % sizeof (WCHAR)) == 0");
    const UINT characters = count / static_cast<UINT>(sizeof(WCHAR));
    std::u16string password(characters, u'\0');
    std::memcpy(password.data(), bytes.data(), characters * sizeof(WCHAR));
    std::memset(bytes.data(), 0, bytes.size());
    // The null check waits until the password copy has been wiped, since throwing here would skip
    // the memset.
    BSTR result = SysAllocStringLen(password.data(), characters);
    std::memset(password.data(), 0, password.size() * sizeof(char16_t));
    return allocated(result);
}
