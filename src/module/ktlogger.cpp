/*
 * Finds the logger library through the registry, loads it, resolves its entry points by name and
 * forwards diagnostics to them. Loading fills one shared state, which the forwarders read through
 * atomics. Run-time messages pass two tests, a resolved entry point and the level check, while
 * assertions need only the entry point. Unloading empties that state before it frees the library,
 * and a later load can then fill it again.
 */
#include "module/ktlogger.h"

#include "win/errors.h"
#include "win/module.h"
#include "win/registry.h"

#include <cwchar>

std::atomic<bool> g_assertsEnabled{false};
std::mutex g_loggerLock;

namespace
{
// The entry points of the logger library, under the names it exports them by. Its own header declares
// them with C linkage under the same names as the forwarders here, so the types are spelled out again.
using InitializeLoggerFn = int32_t (*)(bool* assertsEnabled, int32_t mode, int64_t argument);
using AssertToLogfileFn = int32_t (*)(const char* file, int32_t line, const char* expression);
using RuntimeInfoToLogfileFn = void (*)(const char* file, int32_t line, const WCHAR* text, int32_t level);
using RuntimeInfoToLogfileAFn = void (*)(const char* file, int32_t line, const char* text, int32_t level);
using RuntimeInfoToLogfileBinaryFn = void (*)(const char* file, int32_t line, const void* data, uint32_t length,
                                              int32_t level);
using RuntimeInfoToLogfileArglistFn = void (*)(const char* file, int32_t line, const char* format, int32_t level,
                                               va_list args);
using GetLoggingLevelFn = int32_t (*)();
using SetLoggingLevelFn = void (*)(int32_t level);

// Where the logger library lives: the product key's "CommonFiles", a directory that ends in a separator.
constexpr const WCHAR kProductKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\";
constexpr const WCHAR kCommonFilesValue[] = u"CommonFiles";
constexpr const WCHAR kLoggerFileName[] = u"ktlogger.dll";
// The value is read into 260 bytes and must be terminated within them.
constexpr DWORD kCommonFilesBytes = 260;

// Written under g_loggerLock only; read by the forwarders without it.
struct LoggerState
{
    // Set as the last step of a successful load and cleared by the unload. Messages and the unload
    // need it set and failed clear, while either flag makes a load with a negative mode return at
    // once.
    std::atomic<bool> loaded{false};
    std::atomic<bool> failed{false};
    HMODULE module = nullptr;
    std::atomic<InitializeLoggerFn> initializeLogger{nullptr};
    std::atomic<AssertToLogfileFn> assertToLogfile{nullptr};
    std::atomic<RuntimeInfoToLogfileFn> runtimeInfo{nullptr};
    std::atomic<RuntimeInfoToLogfileAFn> runtimeInfoA{nullptr};
    std::atomic<RuntimeInfoToLogfileBinaryFn> runtimeInfoBinary{nullptr};
    std::atomic<RuntimeInfoToLogfileArglistFn> runtimeInfoArglist{nullptr};
    std::atomic<GetLoggingLevelFn> getLoggingLevel{nullptr};
    std::atomic<SetLoggingLevelFn> setLoggingLevel{nullptr};
};
// Constant-initialised, so that it is usable whatever order the module's statics run in.
constinit LoggerState s_logger;

template <class Fn> Fn resolve(HMODULE module, const char* name)
{
    // A null module gives null entry points, so the loader can resolve the whole list before it
    // looks at whether the library was loaded.
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// The logger's directory from the registry, or false when the key or the value is missing or the value
// does not fit.
bool readLoggerDirectory(WCHAR (&directory)[kCommonFilesBytes / sizeof(WCHAR)])
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = kCommonFilesBytes;
    // The size goes in as bytes, not characters. A value longer than the buffer makes the query
    // fail, which the status test below turns into false.
    LONG status = RegQueryValueExW(key, kCommonFilesValue, nullptr, &type, reinterpret_cast<BYTE*>(directory), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    constexpr size_t capacity = kCommonFilesBytes / sizeof(WCHAR);
    // A registry string may be stored without its terminator. The caller passes a zeroed buffer,
    // so a shorter value still ends within it; a value that fills all 260 bytes, 130 characters,
    // with no zero among them is refused here, because the caller builds a string from the buffer
    // up to its first zero.
    for (size_t i = 0; i < capacity; ++i)
        if (directory[i] == u'\0')
            return true;
    return false;
}

bool active() { return s_logger.loaded.load() && !s_logger.failed.load(); }

// The level is compared with the capped one: if the logger answers 50, the limit is 20, so a
// message of level 20 passes and one of level 21 does not. Without a level entry point the limit
// is 0.
bool levelPasses(int32_t level) { return active() && level <= GetLoggingLevel(); }
} // namespace

void loadKtLogger(int32_t mode, int64_t argument)
{
    // A quick exit without the lock. The same test is repeated under the lock, since another
    // thread may have finished a load while this one waited. A mode of 0 or more skips both tests
    // and goes through the whole load again.
    if ((s_logger.loaded.load() || s_logger.failed.load()) && mode < 0)
        return;
    std::lock_guard<std::mutex> guard(g_loggerLock);
    if ((s_logger.loaded.load() || s_logger.failed.load()) && mode < 0)
        return;

    WCHAR directory[kCommonFilesBytes / sizeof(WCHAR)] = {};
    if (!readLoggerDirectory(directory))
    {
        s_logger.failed = true;
        return;
    }
    // The file name is appended without a separator, so the registry value must bring its own.
    std::u16string path(directory);
    path += kLoggerFileName;

    HMODULE module = LoadLibraryW(path.c_str());
    s_logger.module = module;
    s_logger.initializeLogger = resolve<InitializeLoggerFn>(module, "InitializeLogger");
    s_logger.assertToLogfile = resolve<AssertToLogfileFn>(module, "AssertToLogfile");
    s_logger.runtimeInfo = resolve<RuntimeInfoToLogfileFn>(module, "RuntimeInfoToLogfile");
    s_logger.runtimeInfoA = resolve<RuntimeInfoToLogfileAFn>(module, "RuntimeInfoToLogfileA");
    s_logger.runtimeInfoBinary = resolve<RuntimeInfoToLogfileBinaryFn>(module, "RuntimeInfoToLogfileBinary");
    s_logger.runtimeInfoArglist = resolve<RuntimeInfoToLogfileArglistFn>(module, "RuntimeInfoToLogfileArglist");
    s_logger.getLoggingLevel = resolve<GetLoggingLevelFn>(module, "GetLoggingLevel");
    s_logger.setLoggingLevel = resolve<SetLoggingLevelFn>(module, "SetLoggingLevel");

    // Success takes both the library and its initialiser; when either is absent, control falls
    // through to the failure mark at the end.
    InitializeLoggerFn initialize = s_logger.initializeLogger;
    if (module && initialize)
    {
        // Starts as false, so assertions stay off unless the logger's initialiser turns them on.
        bool assertsEnabled = false;
        initialize(&assertsEnabled, mode, argument);
        g_assertsEnabled = assertsEnabled;
        // Set only after the entry points are stored and the logger is initialised, because from
        // here on active() lets messages through.
        s_logger.loaded = true;
        return;
    }
    // A library without "InitializeLogger" stays loaded with what it does export.
    s_logger.failed = true;
}

void unloadKtLogger()
{
    // After a failed load active() is false, so this returns without touching the library or the
    // entry points that were resolved.
    if (!active())
        return;
    std::lock_guard<std::mutex> guard(g_loggerLock);
    if (!active())
        return;
    // Everything falls silent before the library goes, so that no forwarder can call into it.
    g_assertsEnabled = false;
    s_logger.initializeLogger = nullptr;
    s_logger.assertToLogfile = nullptr;
    s_logger.runtimeInfo = nullptr;
    s_logger.runtimeInfoA = nullptr;
    s_logger.runtimeInfoBinary = nullptr;
    s_logger.runtimeInfoArglist = nullptr;
    s_logger.getLoggingLevel = nullptr;
    s_logger.setLoggingLevel = nullptr;
    // With both flags clear, a later loadKtLogger(-1, 0) loads the library anew.
    s_logger.loaded = false;
    if (s_logger.module)
    {
        FreeLibrary(s_logger.module);
        s_logger.module = nullptr;
    }
}

int32_t AssertToLogfile(const char* file, int32_t line, const char* expression)
{
    // The pointer is read once into a local, so the test and the call use the same value even when
    // an unload clears the field in between. The forwarders below do the same. No level applies
    // here, and the result is 0 without the entry point.
    AssertToLogfileFn fn = s_logger.assertToLogfile;
    return fn ? fn(file, line, expression) : 0;
}

int32_t GetLoggingLevel()
{
    GetLoggingLevelFn fn = s_logger.getLoggingLevel;
    if (!fn)
        return 0;
    int32_t level = fn();
    // For example, 7 is returned as 7 and 35 as 20.
    return level < kMaxLoggingLevel ? level : kMaxLoggingLevel;
}

void RuntimeInfoToLogfile(const char* file, int32_t line, const WCHAR* text, int32_t level)
{
    RuntimeInfoToLogfileFn fn = s_logger.runtimeInfo;
    if (fn && levelPasses(level))
        fn(file, line, text, level);
}

void RuntimeInfoToLogfileA(const char* file, int32_t line, const char* text, int32_t level)
{
    RuntimeInfoToLogfileAFn fn = s_logger.runtimeInfoA;
    if (fn && levelPasses(level))
        fn(file, line, text, level);
}

void RuntimeInfoToLogfileBinary(const char* file, int32_t line, const void* data, uint32_t length, int32_t level)
{
    RuntimeInfoToLogfileBinaryFn fn = s_logger.runtimeInfoBinary;
    if (fn && levelPasses(level))
        fn(file, line, data, length, level);
}

void RuntimeInfoToLogfileArglist(const char* file, int32_t line, const char* format, int32_t level, va_list args)
{
    RuntimeInfoToLogfileArglistFn fn = s_logger.runtimeInfoArglist;
    if (fn && levelPasses(level))
        fn(file, line, format, level, args);
}

void RuntimeInfoToLogfileFormat(const char* file, int32_t line, const char* format, int32_t level, ...)
{
    va_list args;
    va_start(args, level);
    // The arguments travel on unformatted, and the level test happens in the callee, so a message
    // that does not pass is never formatted.
    RuntimeInfoToLogfileArglist(file, line, format, level, args);
    va_end(args);
}

bool isLoggerActive() { return active(); }

bool isLoggingLevelEnabled(int32_t level) { return levelPasses(level); }
