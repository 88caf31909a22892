/*
 * Writes trace lines and assertion reports to stderr or a file, as chosen by environment
 * variables. One process-wide TraceState holds the settings; they are read by SLogger::Initialize
 * or, failing that, by the first trace or assertion call. STrace filters by source name and line
 * through the rules, whereas SAssert depends only on its own switch. Public entry points take
 * m_lock and then call the methods ending in Locked. At load time the file also registers an
 * observer that traces registry faults.
 */
#include "divir/trace.h"

#include "divir/env.h"
#include "win/process.h"
#include "win/registry.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// One entry of the trace filter. With both bounds 0 it covers the whole source.
struct FileRule
{
    SWCharString name; // lower case; "*" for every source
    int firstLine = 0;
    int lastLine = 0; // 0: no upper bound
};

enum class Destination
{
    None,
    Stderr,
    File
};

// Guarded by m_lock: everything below.
struct TraceState
{
    std::mutex m_lock;
    bool m_configured = false;
    Destination m_destination = Destination::None;
    int m_fd = -1;
    bool m_asserts = false;
    std::vector<FileRule> m_rules;

    // The Locked methods expect the caller to hold m_lock. They must not take it themselves,
    // because std::mutex is not recursive.
    void configureLocked();
    void closeLocked();
    bool traceOnLocked(const char* source, int line);
    void writeLocked(bool isAssert, const std::string& line);
};

TraceState& state()
{
    // Never destroyed: trace lines may be written from other libraries' exit handlers.
    static TraceState* s = new TraceState;
    return *s;
}

bool switchedOn(const SWCharString& text)
{
    return text == u"1" || text.compareNoCase(u"on") == 0 || text.compareNoCase(u"true") == 0 ||
           text.compareNoCase(u"yes") == 0;
}

// "src/lovds/TWLOVDataSource.cpp" and ".\resdllmgr" both name their base name, in lower case.
SWCharString sourceKey(const char* source)
{
    SWCharString s = SWCharString::fromUtf8(source ? source : "");
    size_t start = 0;
    for (size_t i = 0; i < s.getNChars(); ++i)
        if (s[i] == u'\\' || s[i] == u'/')
            start = i + 1;
    s = s.mid(start);
    const auto dot = s.findLast(u'.');
    if (dot != s.end() && dot != s.begin())
        s = s.left(dot);
    return s.toLower();
}

std::vector<FileRule> parseRules(const SWCharString& list)
{
    std::vector<FileRule> rules;
    SWCharString rest = list;
    rest.replace(u';', u',');
    while (!rest.isEmpty())
    {
        auto comma = rest.findFirst(u',');
        SWCharString item = rest.left(comma);
        // The comma's index must be taken before rest is assigned, since the assignment
        // invalidates the iterator.
        rest = comma == rest.end() ? SWCharString() : rest.mid(rest.indexOf(comma) + 1);
        item.trim();
        if (item.isEmpty())
            continue;
        FileRule rule;
        auto colon = item.findFirst(u':');
        rule.name = item.left(colon).trim().toLower();
        if (colon != item.end())
        {
            SWCharString range = item.mid(item.indexOf(colon) + 1);
            auto dash = range.findFirst(u'-');
            int32_t first = 0;
            int32_t last = 0;
            if (!NeutralString::ToNumber(range.left(dash), first))
                continue;
            // left(dash) above took the whole range when there was no dash, so a single number is
            // both bounds.
            if (dash == range.end())
                last = first;
            else if (!NeutralString::ToNumber(range.mid(range.indexOf(dash) + 1), last))
                continue;
            rule.firstLine = first;
            rule.lastLine = last;
        }
        rules.push_back(rule);
    }
    return rules;
}

void TraceState::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_destination = Destination::None;
    // Makes the next trace or assertion call read the environment again, so tracing can resume
    // after Terminate.
    m_configured = false;
}

void TraceState::configureLocked()
{
    // Releases a file opened by an earlier configuration, which allows Initialize to be called
    // repeatedly.
    closeLocked();
    // Set before the early returns below, so that a switched-off trace or a failed open is
    // remembered and not retried for every line.
    m_configured = true;
    m_asserts = switchedOn(SEnv::GetEnv(u"KTLOV_ASSERTS"));
    SWCharString files;
    if (SEnv::GetEnv(u"KTLOV_TRACE_FILES", files) && !files.trim().isEmpty())
        m_rules = parseRules(files);
    else
        m_rules = {FileRule{u"*", 0, 0}};

    SWCharString where = SEnv::GetEnv(u"KTLOV_TRACE");
    where.trim();
    if (where.isEmpty() || where.compareNoCase(u"off") == 0)
        return;
    if (where.compareNoCase(u"stderr") == 0)
    {
        // m_fd stays -1, so closeLocked never closes the process's own stderr.
        m_destination = Destination::Stderr;
        return;
    }
    // Appending keeps existing content and puts each write at the current end of the file. The
    // descriptor is not inherited across exec, a symbolic link as last path component is refused,
    // and a new file is accessible to its owner only.
    const int fd = ::open(where.toUtf8().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return; // an unusable destination leaves tracing off rather than failing the caller
    m_fd = fd;
    m_destination = Destination::File;
}

// Any one matching rule is enough; rules can only admit lines, not exclude them.
bool TraceState::traceOnLocked(const char* source, int line)
{
    if (!m_configured)
        configureLocked();
    if (m_destination == Destination::None)
        return false;
    const SWCharString key = sourceKey(source);
    for (const FileRule& rule : m_rules)
    {
        if (rule.name != u"*" && rule.name != key)
            continue;
        if (rule.firstLine == 0 && rule.lastLine == 0)
            return true;
        if (line >= rule.firstLine && (rule.lastLine == 0 || line <= rule.lastLine))
            return true;
    }
    return false;
}

std::string linePrefix(const char* source, int line)
{
    using namespace std::chrono;
    // Seconds and milliseconds both derive from this one reading, so they cannot disagree across a
    // second boundary.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%u:%u] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                  GetCurrentProcessId(), GetCurrentThreadId());
    return std::string(buffer) + (source ? source : "") + "(" + std::to_string(line) + "): ";
}

void TraceState::writeLocked(bool isAssert, const std::string& text)
{
    int fd = m_fd;
    // An assertion is shown on stderr even when tracing is off; with a trace file configured it
    // goes there instead.
    if (m_destination == Destination::Stderr || (isAssert && m_destination == Destination::None))
        fd = STDERR_FILENO;
    if (fd < 0)
        return;
    size_t done = 0;
    // write may accept only part of the text, so the remainder is offered again. On an error the
    // rest is given up and the caller is not told.
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}
} // namespace

void SLogger::Initialize()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    s.configureLocked();
}

void SLogger::Terminate()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    s.closeLocked();
}

bool STrace::isOn(int line) const
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    return s.traceOnLocked(m_source, line);
}

void STrace::write(int line, const SWCharString& text) const
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    // Checked here again even if the caller asked isOn first, since the lock was free in between
    // and the configuration may have changed.
    if (!s.traceOnLocked(m_source, line))
        return;
    s.writeLocked(false, linePrefix(m_source, line) + text.toUtf8() + "\n");
}

// Replaces %1 to %9 by the arguments in one pass, so a "%2" inside an inserted argument is not
// expanded. A number without an argument stays as written, and "%10" means %1 followed by "0".
SWCharString STrace::substitute(const SWCharString& text, std::initializer_list<SWCharString> args)
{
    SWCharString out;
    const std::u16string& s = text.str();
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == u'%' && i + 1 < s.size() && s[i + 1] >= u'1' && s[i + 1] <= u'9')
        {
            const size_t index = static_cast<size_t>(s[i + 1] - u'1');
            if (index < args.size())
            {
                out.append(*(args.begin() + index));
                ++i;
                continue;
            }
        }
        out.append(s[i]);
    }
    return out;
}

bool SAssert::isOn()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    if (!s.m_configured)
        s.configureLocked();
    return s.m_asserts;
}

// The trace rules are not applied: a report appears whatever its source and line.
void SAssert::report(const char* source, int line, const char* condition, const SWCharString& message)
{
    TraceState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    if (!s.m_configured)
        s.configureLocked();
    if (!s.m_asserts)
        return;
    std::string text = linePrefix(source, line) + "ASSERT " + (condition ? condition : "");
    if (!message.isEmpty())
        text += ": " + message.toUtf8();
    s.writeLocked(true, text + "\n");
}

namespace
{
// Defined before g_registryFaultsTraced, so it exists before the observer is registered and is
// destroyed only after the observer is removed.
const STrace g_registryTrace("registry");

void traceRegistryFault(const std::string& text)
{
    g_registryTrace.write(0, SWCharString::fromUtf8(text));
}

// A refused registry file is traced for as long as this library is loaded.
struct RegistryFaultsTraced
{
    RegistryFaultsTraced() { win::setRegistryFaultObserver(&traceRegistryFault); }
    // Without this, a later fault would call into a library that may already be unloaded.
    ~RegistryFaultsTraced() { win::setRegistryFaultObserver(nullptr); }
} g_registryFaultsTraced;
} // namespace
