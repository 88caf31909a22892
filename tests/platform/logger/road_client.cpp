/*
 * Finds the logger DLL's directory in the registry, loads the DLL, and forwards messages whose
 * level is within both the logger's level and a cap of 20. The handle and function pointers are
 * file-wide state: roadLoadLogger fills them and roadUnloadLogger clears them. Without them
 * messages are dropped and the level reads 0.
 */
#include "road_client.h"

#include "divir/registry.h"
#include "logger/ktlogger.h"
#include "win/module.h"

namespace
{
HMODULE g_logger = nullptr;
PFN_RuntimeInfoToLogfile g_info = nullptr;
PFN_GetLoggingLevel g_level = nullptr;

constexpr int32_t kLevelCap = 20;
} // namespace

extern "C" bool roadLoadLogger()
{
    const Registry key(u"", u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\", HKEY_LOCAL_MACHINE, true);
    const SWCharString dir = key.ReadValue(u"CommonFiles", SWCharString());
    if (dir.isEmpty())
        return false;
    // The value must end in a separator, because the DLL name is appended directly.
    g_logger = LoadLibraryW((dir + u"ktlogger.dll").c_str());
    if (!g_logger)
        return false;
    auto init = reinterpret_cast<PFN_InitializeLogger>(GetProcAddress(g_logger, "InitializeLogger"));
    g_info = reinterpret_cast<PFN_RuntimeInfoToLogfile>(GetProcAddress(g_logger, "RuntimeInfoToLogfile"));
    g_level = reinterpret_cast<PFN_GetLoggingLevel>(GetProcAddress(g_logger, "GetLoggingLevel"));
    bool asserts = false;
    return init && init(&asserts, -1, 0) == 1;
}

extern "C" int32_t roadLoggingLevel()
{
    if (!g_level)
        return 0;
    const int32_t level = g_level();
    return level > kLevelCap ? kLevelCap : level;
}

extern "C" void roadRuntimeInfo(const char* file, int32_t line, const char16_t* text, int32_t level)
{
    // A logger at level 50 counts as 20 here, so a message of level 21 is dropped.
    if (g_info && level <= roadLoggingLevel())
        g_info(file, line, text, level);
}

extern "C" void roadUnloadLogger()
{
    if (g_logger)
        FreeLibrary(g_logger);
    // Pointers into the unloaded module must not stay callable.
    g_logger = nullptr;
    g_info = nullptr;
    g_level = nullptr;
}
