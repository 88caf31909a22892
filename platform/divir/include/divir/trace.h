// The utility library's own diagnostics: trace lines and assertions. They work without the logger DLL
// and are switched by the environment, read at SLogger::Initialize (or at the first line written
// before it):
//   KTLOV_TRACE        where lines go: unset, empty or "off": nowhere; "stderr"; otherwise a file path,
//                      appended to (created with mode 0600, a symbolic link is refused).
//   KTLOV_TRACE_FILES  which sources trace: a list separated by ',' or ';' of source names, each with an
//                      optional line range ("lovhelper", "TWLOVDataSource:100-200"); "*" or unset: all.
//                      A source is named by its file's base name without extension, in any letter case.
//   KTLOV_ASSERTS      "1", "on" or "true": assertions are written (to the trace destination, or to
//                      stderr when tracing is off); otherwise they are silent.
// A line reads "2026-01-31 12:00:00.123 [pid:tid] source(line): text". One lock guards the settings and
// the destination; writing never throws.
#pragma once

#include "divir/numconv.h"
#include "divir/wcharstring.h"

#include <cstdint>
#include <initializer_list>

struct SLogger
{
    // Reads the settings (again) and opens the destination.
    static void Initialize();
    // Closes the destination; a line written afterwards reads the settings anew.
    static void Terminate();
};

class STrace
{
public:
    explicit constexpr STrace(const char* source) : m_source(source) {}

    bool isOn(int line) const;
    void write(int line, const SWCharString& text) const;
    // "%1" .. "%9" in text are replaced by the arguments, in a single pass (an argument's own text is not
    // searched again); a number without an argument stays as written.
    template <class... Args> void write(int line, const SWCharString& text, const Args&... args) const
    {
        if (isOn(line))
            write(line, substitute(text, {toText(args)...}));
    }

    static SWCharString substitute(const SWCharString& text, std::initializer_list<SWCharString> args);
    static SWCharString toText(const SWCharString& s) { return s; }
    static SWCharString toText(const char16_t* s) { return SWCharString(s); }
    static SWCharString toText(int32_t v) { return SWCharStringConv::ToString(v); }
    static SWCharString toText(uint32_t v) { return SWCharStringConv::ToString(v); }
    static SWCharString toText(int64_t v) { return SWCharStringConv::ToString(v); }
    static SWCharString toText(uint64_t v) { return SWCharStringConv::ToString(v); }

    const char* source() const { return m_source; }

private:
    const char* m_source;
};

struct SAssert
{
    // The assertion switch (KTLOV_ASSERTS); callers test it before building a message.
    static bool isOn();
    // Writes "ASSERT condition: message" for the source and line when the switch is on. Never stops the
    // caller.
    static void report(const char* source, int line, const char* condition, const SWCharString& message = {});
};
