// The logger DLL. Built twice from this file: the logger proper writes a log file; with
// KTLOGGER_CAPTURE defined it records every call in a file named by the environment, for tests.
// g_lock guards every member of g_logger and the writes, so records of two threads never interleave.
#include "logger/ktlogger.h"

#include "divir/env.h"
#include "divir/numconv.h"
#include "divir/wcharstring.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int32_t kDefaultLevel = 1;

struct Logger
{
    int m_fd = -1;
    int32_t m_level = kDefaultLevel;
    bool m_asserts = false;
};

std::mutex g_lock;
Logger g_logger;

bool switchedOn(SWCharString text)
{
    text.trim();
    return text == u"1" || text.compareNoCase(u"on") == 0 || text.compareNoCase(u"true") == 0 ||
           text.compareNoCase(u"yes") == 0;
}

struct Settings
{
    SWCharString level;
    SWCharString asserts;
    SWCharString file;
};

void readSettingsFile(const std::string& path, Settings& settings)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        SWCharString text = SWCharString::fromUtf8(line);
        text.trim();
        if (text.isEmpty() || text[0] == u'#')
            continue;
        const auto eq = text.findFirst(u'=');
        if (eq == text.end())
            continue;
        SWCharString key = text.left(eq).trim();
        SWCharString value = text.mid(text.indexOf(eq) + 1).trim();
        if (key.compareNoCase(u"level") == 0)
            settings.level = value;
        else if (key.compareNoCase(u"asserts") == 0)
            settings.asserts = value;
        else if (key.compareNoCase(u"file") == 0)
            settings.file = value;
    }
}

Settings readSettings()
{
    Settings settings;
    SWCharString file;
    if (SEnv::GetEnv(u"KTLOGGER_SETTINGS", file) && !file.isEmpty())
        readSettingsFile(file.toUtf8(), settings);
    SWCharString value;
    if (SEnv::GetEnv(u"KTLOGGER_LEVEL", value))
        settings.level = value;
    if (SEnv::GetEnv(u"KTLOGGER_ASSERTS", value))
        settings.asserts = value;
    if (SEnv::GetEnv(u"KTLOGGER_FILE", value))
        settings.file = value;
    return settings;
}

int openAppend(const std::string& path)
{
    if (path.empty())
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (fd >= 0 && done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string hex(const void* data, uint32_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; bytes && i < length; ++i)
    {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string formatArgs(const char* format, va_list args)
{
    if (!format)
        return std::string();
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string text16(const char16_t* text) { return text ? toUtf8(std::u16string_view(text)) : std::string(); }

#ifdef KTLOGGER_CAPTURE

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

// One record per call; opened for each record so that a test may remove or read the file at any time.
void record(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string& f : fields)
    {
        if (!line.empty())
            line.push_back('\t');
        line += f;
    }
    line.push_back('\n');
    std::lock_guard<std::mutex> hold(g_lock);
    const int fd = openAppend(SEnv::GetEnv(u"KTLOGGER_CAPTURE_FILE").toUtf8());
    writeAll(fd, line);
    if (fd >= 0)
        ::close(fd);
}

std::string num(int64_t v) { return std::to_string(v); }

void configure(const Settings& settings)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int32_t level = kDefaultLevel;
    if (!settings.level.isEmpty() && !NeutralString::ToNumber(settings.level, level))
        level = kDefaultLevel;
    g_logger.m_level = level;
    g_logger.m_asserts = switchedOn(settings.asserts);
}

} // namespace

extern "C" int32_t InitializeLogger(bool* assertsEnabled, int32_t mode, int64_t argument)
{
    configure(readSettings());
    record({"InitializeLogger", num(mode), num(argument)});
    if (!assertsEnabled)
        return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    *assertsEnabled = g_logger.m_asserts;
    return 1;
}

extern "C" int32_t AssertToLogfile(const char* sourceFile, int32_t line, const char* expression)
{
    record({"AssertToLogfile", escaped(sourceFile ? sourceFile : ""), num(line), escaped(expression ? expression : "")});
    std::lock_guard<std::mutex> hold(g_lock);
    return g_logger.m_asserts ? 1 : 0;
}

extern "C" void RuntimeInfoToLogfile(const char* sourceFile, int32_t line, const char16_t* text, int32_t level)
{
    record({"RuntimeInfoToLogfile", escaped(sourceFile ? sourceFile : ""), num(line), num(level), escaped(text16(text))});
}

extern "C" void RuntimeInfoToLogfileA(const char* sourceFile, int32_t line, const char* text, int32_t level)
{
    record({"RuntimeInfoToLogfileA", escaped(sourceFile ? sourceFile : ""), num(line), num(level), escaped(text ? text : "")});
}

extern "C" void RuntimeInfoToLogfileBinary(const char* sourceFile, int32_t line, const void* data, uint32_t length,
                                           int32_t level)
{
    record({"RuntimeInfoToLogfileBinary", escaped(sourceFile ? sourceFile : ""), num(line), num(level), hex(data, length)});
}

extern "C" void RuntimeInfoToLogfileArglist(const char* sourceFile, int32_t line, const char* format, int32_t level,
                                            va_list args)
{
    record({"RuntimeInfoToLogfileArglist", escaped(sourceFile ? sourceFile : ""), num(line), num(level),
            escaped(formatArgs(format, args))});
}

extern "C" int32_t GetLoggingLevel()
{
    int32_t level = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        level = g_logger.m_level;
    }
    record({"GetLoggingLevel", num(level)});
    return level;
}

extern "C" void SetLoggingLevel(int32_t level)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_logger.m_level = level;
    }
    record({"SetLoggingLevel", num(level)});
}

#else // the logger proper

void makeDirectories(const std::string& dir)
{
    for (size_t p = dir.find('/', 1); ; p = dir.find('/', p + 1))
    {
        ::mkdir(dir.substr(0, p).c_str(), 0700);
        if (p == std::string::npos)
            return;
    }
}

std::string defaultLogFile()
{
    std::string state = SEnv::GetEnv(u"XDG_STATE_HOME").toUtf8();
    if (state.empty())
    {
        const std::string home = SEnv::GetEnv(u"HOME").toUtf8();
        if (home.empty())
            return std::string();
        state = home + "/.local/state";
    }
    makeDirectories(state + "/ktlov");
    return state + "/ktlov/ktlogger.log";
}

constexpr int32_t kHighestLevel = 20;

int32_t clampLevel(int32_t level) { return level < 0 ? 0 : (level > kHighestLevel ? kHighestLevel : level); }

std::string prefix(const char* sourceFile, int32_t line)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d pid %ld tid %ld %s(%d) ",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis, static_cast<long>(::getpid()), static_cast<long>(::syscall(SYS_gettid)),
                  sourceFile ? sourceFile : "", line);
    return buffer;
}

// A record's own line breaks are kept inside the record, so one record is one line of the log.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

bool levelPasses(int32_t level)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_logger.m_fd >= 0 && level <= g_logger.m_level;
}

void writeMessage(const char* sourceFile, int32_t line, int32_t level, const std::string& text)
{
    const std::string record = prefix(sourceFile, line) + "level " + std::to_string(level) + ": " + oneLine(text) + "\n";
    std::lock_guard<std::mutex> hold(g_lock);
    if (level <= g_logger.m_level)
        writeAll(g_logger.m_fd, record);
}

} // namespace

extern "C" int32_t InitializeLogger(bool* assertsEnabled, int32_t, int64_t)
{
    const Settings settings = readSettings();
    int32_t level = kDefaultLevel;
    if (!settings.level.isEmpty() && !NeutralString::ToNumber(settings.level, level))
        level = kDefaultLevel;
    const std::string path = settings.file.isEmpty() ? defaultLogFile() : settings.file.toUtf8();
    const int fd = openAppend(path);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_logger.m_fd >= 0)
            ::close(g_logger.m_fd);
        g_logger.m_fd = fd;
        g_logger.m_level = clampLevel(level);
        g_logger.m_asserts = switchedOn(settings.asserts);
        if (assertsEnabled)
            *assertsEnabled = g_logger.m_asserts;
    }
    return assertsEnabled ? 1 : 0;
}

extern "C" int32_t AssertToLogfile(const char* sourceFile, int32_t line, const char* expression)
{
    const std::string record = prefix(sourceFile, line) + "ASSERT: " + oneLine(expression ? expression : "") + "\n";
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_logger.m_asserts || g_logger.m_fd < 0)
        return 0;
    writeAll(g_logger.m_fd, record);
    return 1;
}

extern "C" void RuntimeInfoToLogfile(const char* sourceFile, int32_t line, const char16_t* text, int32_t level)
{
    if (levelPasses(level))
        writeMessage(sourceFile, line, level, text16(text));
}

extern "C" void RuntimeInfoToLogfileA(const char* sourceFile, int32_t line, const char* text, int32_t level)
{
    if (levelPasses(level))
        writeMessage(sourceFile, line, level, text ? text : "");
}

extern "C" void RuntimeInfoToLogfileBinary(const char* sourceFile, int32_t line, const void* data, uint32_t length,
                                           int32_t level)
{
    if (levelPasses(level))
        writeMessage(sourceFile, line, level, hex(data, length));
}

extern "C" void RuntimeInfoToLogfileArglist(const char* sourceFile, int32_t line, const char* format, int32_t level,
                                            va_list args)
{
    if (levelPasses(level))
        writeMessage(sourceFile, line, level, formatArgs(format, args));
}

extern "C" int32_t GetLoggingLevel()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_logger.m_level;
}

extern "C" void SetLoggingLevel(int32_t level)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_logger.m_level = clampLevel(level);
}

#endif

namespace
{
// The log is closed when the DLL is unloaded, so that a test can remove the file afterwards.
struct CloseAtUnload
{
    ~CloseAtUnload()
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_logger.m_fd >= 0)
            ::close(g_logger.m_fd);
        g_logger.m_fd = -1;
    }
} g_closeAtUnload;
} // namespace
