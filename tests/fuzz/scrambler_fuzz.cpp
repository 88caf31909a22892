// The scrambler's text forms and the password decoder, on any text: neither reads past the text or
// writes past the room it is given, each asks for the room it needs, and what the scrambler writes
// reads back to the same bytes through both.
#include "lovcursor/passworddecoder.h"
#include "tavu_util/lib/scrambler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Decoder = bool (*)(const char*, UINT, BYTE*, UINT*);

bool unscramble(const char* text, UINT length, BYTE* bytes, UINT* capacity)
{
    return unscrambleFromText(text, length, bytes, capacity) != 0;
}

// Decodes with no room first, then with the room asked for, until it decodes; false when the text
// does not decode. Armour asks for its room before it reads its groups, so a text that turns out to
// be no armour can ask once more, for the raw form's room; the room asked for only grows.
bool decodeAll(Decoder decode, const char* text, UINT length, std::vector<BYTE>& out)
{
    UINT count = 0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const UINT room = count;
        out.assign(room, 0);
        if (decode(text, length, room ? out.data() : nullptr, &count))
        {
            if (count > room)
                std::abort();
            out.resize(count);
            return true;
        }
        if (count == 0)
            return false;
        if (count <= room)
            std::abort();
    }
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const auto length = static_cast<UINT>(size);
    std::vector<BYTE> viaScrambler;
    std::vector<BYTE> viaDecoder;
    const bool scrambled = decodeAll(unscramble, text, length, viaScrambler);
    const bool decoded = decodeAll(decodeBuffer, text, length, viaDecoder);
    // One table and one armour: the two readers agree on every text.
    if (scrambled != decoded || viaScrambler != viaDecoder)
        std::abort();

    UINT capacity = 0;
    scrambleToText(data, length, nullptr, &capacity);
    std::vector<char> written(capacity);
    if (!scrambleToText(data, length, written.data(), &capacity))
        std::abort();
    std::vector<BYTE> back;
    if (!decodeAll(decodeBuffer, written.data(), capacity, back) || back != std::vector<BYTE>(data, data + size))
        std::abort();
    return 0;
}
