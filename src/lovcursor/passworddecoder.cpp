// The password-prompt decoder, over the scrambler's table and armour.
#include "lovcursor/passworddecoder.h"

#include "lovcursor/missinginfodetail.h"
#include "tavu_util/lib/scrambler.h"

#include "divir/wcharstring.h"

#include <cstring>
#include <string>
#include <vector>

INT decryptVersion()
{
    return kPasswordDecryptVersion;
}

void descrambleBuffer(const BYTE* input, UINT length, BYTE* output, INT version)
{
    xorUnscramble(input, length, output, version);
}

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
    // The ANSI code page is UTF-8 here; the armour is ASCII either way.
    const SWCharString wide(encoded, SysStringLen(encoded));
    std::string narrow = wide.toUtf8();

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
    if (count % sizeof(WCHAR) != 0)
        missinginfo::assertion(__LINE__, "(outByteCount % sizeof (WCHAR)) == 0");
    const UINT characters = count / static_cast<UINT>(sizeof(WCHAR));
    std::u16string password(characters, u'\0');
    std::memcpy(password.data(), bytes.data(), characters * sizeof(WCHAR));
    std::memset(bytes.data(), 0, bytes.size());
    BSTR result = SysAllocStringLen(password.data(), characters);
    std::memset(password.data(), 0, password.size() * sizeof(char16_t));
    return allocated(result);
}
