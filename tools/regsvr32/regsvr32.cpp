// regsvr32 [/u] [/s] <module>: registers (or with /u unregisters) the COM server in <module> through its
// own DllRegisterServer (DllUnregisterServer). /s makes it silent: the exit code alone tells the outcome.
// A failure caused by a registry file that does not read names the file, the line and the reason.
// Exit codes, as the Windows tool's: 0 success, 1 bad arguments, 2 COM could not be initialised,
// 3 the module could not be loaded, 4 it lacks the entry point, 5 the entry point failed.
#include "com/activation.h"
#include "com/unknown.h"
#include "win/module.h"
#include "win/registry.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace
{
enum ExitCode
{
    kSucceeded = 0,
    kBadArguments = 1,
    kComFailed = 2,
    kLoadFailed = 3,
    kNoEntryPoint = 4,
    kEntryPointFailed = 5,
};

struct Options
{
    bool unregister = false;
    bool silent = false;
    std::string module;
};

bool isOption(std::string_view arg) { return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-'); }

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string_view arg = argv[i];
        if (isOption(arg) && arg.size() == 2)
        {
            char letter = static_cast<char>(arg[1] | 0x20);
            if (letter == 'u')
                options.unregister = true;
            else if (letter == 's')
                options.silent = true;
            else
                return false;
        }
        else if (options.module.empty())
        {
            options.module = arg;
        }
        else
        {
            return false;
        }
    }
    return !options.module.empty();
}

void report(const Options& options, FILE* stream, const std::string& message)
{
    if (!options.silent)
        std::fprintf(stream, "%s\n", message.c_str());
}

std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        // Silent means silent, also about a command line it cannot use (what was read before the
        // fault says whether /s was given).
        report(options, stderr, "usage: regsvr32 [/u] [/s] <module>");
        return kBadArguments;
    }
    if (FAILED(CoInitialize(nullptr)))
    {
        report(options, stderr, "COM could not be initialised.");
        return kComFailed;
    }
    const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const std::string& module = options.module;

    int result = kSucceeded;
    HMODULE library = LoadLibraryA(module.c_str());
    if (!library)
    {
        report(options, stderr, "The module \"" + module + "\" failed to load.");
        result = kLoadFailed;
    }
    else if (auto entry = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(library, entryName)); !entry)
    {
        report(options, stderr, "The module \"" + module + "\" has no entry point " + entryName + ".");
        result = kNoEntryPoint;
    }
    else if (HRESULT hr = entry(); FAILED(hr))
    {
        report(options, stderr,
               std::string("The call to ") + entryName + " in \"" + module + "\" failed with error code " + hex(hr) + ".");
        result = kEntryPointFailed;
    }
    else
    {
        report(options, stdout, std::string(entryName) + " in \"" + module + "\" succeeded.");
    }
    if (result != kSucceeded)
    {
        // A registry file that does not read fails every registration; say which line to mend.
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            if (std::string fault = win::registryFileFault(hive); !fault.empty())
                report(options, stderr, "The registry file " + fault);
    }
    if (library)
        FreeLibrary(library);
    CoUninitialize();
    return result;
}
