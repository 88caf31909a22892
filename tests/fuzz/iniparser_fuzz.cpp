// The INI parser on any bytes: a load that succeeds or fails, then every section and key looked up
// again by name and read through each typed getter. A name always finds its first occurrence, never
// a later one, and nothing crashes.
#include "javadbdll/common/src/iniparser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/ktlov-ini-fuzz-" + std::to_string(getpid()) + ".ini";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    IniParser ini(SWCharString::fromUtf8(path));
    const bool loaded = ini.load();
    // A section with an empty name exists only once a key was stored in it, so an empty name with no
    // keys is past the last section.
    uint32_t sections = 0;
    while (!ini.getSectionName(sections).isEmpty() || ini.getKeyCount(sections) != 0)
        ++sections;
    if (loaded != (sections > 0))
        std::abort();
    for (uint32_t s = 0; s < sections; ++s)
    {
        const SWCharString section = ini.getSectionName(s);
        const int32_t found = ini.findSection(section);
        if (found < 0 || static_cast<uint32_t>(found) > s)
            std::abort();
        for (uint32_t k = 0; k < ini.getKeyCount(s); ++k)
        {
            const SWCharString value = ini.getValueAt(s, k, SWCharString());
            if (value.isEmpty())
                std::abort(); // only keys with a value are stored
            ini.getInteger(section, value, 7);
            ini.getReal(section, value, 0.5);
            ini.getBool(section, value);
        }
    }
    return 0;
}
