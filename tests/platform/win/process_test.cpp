/*
 * Tests starting, watching and ending processes, and how a command line becomes arguments. Most
 * tests start a helper program whose first argument selects what it does; it answers through its
 * exit code or through a file that the test reads once it has finished. The file's path travels in
 * an environment variable, so a HelperOutput has to exist before the helper is started. Handles
 * from each start are waited on and closed by the test itself.
 */
#include "test_support.h"

#include "win/codepage.h"
#include "win/environment.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/shell.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using testsupport::readFile;
using testsupport::TempDir;

namespace
{
std::u16string wide(const std::string& s) { return win::fromUtf8(s); }

std::u16string helper() { return wide(testsupport::helperPath()); }

// Runs a command line to its end through CreateProcessW and returns the exit code.
DWORD runToEnd(const std::u16string& commandLine)
{
    // CreateProcessW takes a command line it may write to, so it gets a copy and the caller's
    // string stays as it was.
    std::u16string writable = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // This value stands for a process that could not be started; the exit codes expected by the
    // tests are small, so the two do not mix.
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    // The exit code is only final after this wait; before it, STILL_ACTIVE could be returned
    // instead.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The output file the helper writes, named in its environment.
class HelperOutput
{
public:
    // The variable is set in this process and reaches the helper by inheritance, when no
    // environment block of its own is passed.
    HelperOutput() : m_path(m_dir.file("out.txt")) { setenv("KTLOV_HELPER_OUT", m_path.c_str(), 1); }
    ~HelperOutput() { unsetenv("KTLOV_HELPER_OUT"); }
    std::string text() const { return readFile(m_path); }
    const TempDir& dir() const { return m_dir; }

private:
    // Must stay declared before m_path, which is built from it; members are initialized in the
    // order of declaration.
    TempDir m_dir;
    std::string m_path;
};
} // namespace

TEST(CommandLine, SplitsAsTheMicrosoftRunTime)
{
    // The backslashes in the table are doubled once more by C++. Where a run of them stands before
    // a quote, each pair gives one backslash and an odd one left over makes the quote literal:
    // three and a quote give one backslash and a quote.
    struct Case
    {
        const char16_t* line;
        std::vector<std::u16string> args;
    };
    const Case cases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"  prog\t a  ", {u"prog", u"a"}},
        {u"\"C:\\Program Files\\x.exe\" -v", {u"C:\\Program Files\\x.exe", u"-v"}},
        {u"C:\\dir\\p.exe \"a b\" c", {u"C:\\dir\\p.exe", u"a b", u"c"}},
        {u"p a\\\\b", {u"p", u"a\\\\b"}},                 // backslashes not before a quote are literal
        {u"p a\\\"b", {u"p", u"a\"b"}},                   // \" is a quote
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},           // \\" is a backslash and a quote that groups
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},             // \\\" is a backslash and a quote
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},               // "" inside quotes is a quote
        {u"p \"\"", {u"p", u""}},
        {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
        {u"p -D\"x=C:\\tmp\\\\\" y", {u"p", u"-Dx=C:\\tmp\\", u"y"}},
        {u"\"a\\\"b c", {u"a\\b", u"c"}},                 // the program takes backslashes as they stand
        {u"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::splitCommandLine(c.line), c.args) << win::toUtf8(c.line);
}

TEST(Processes, ArgumentsReachTheChildAndPathIsSearched)
{
    HelperOutput out;
    // The helper receives "args" as its command and writes the remaining arguments one to a line.
    // Both backslashes in the third one survive since no quote follows them, while the one before
    // the inner quote is used up.
    std::u16string line = u"\"" + helper() + u"\" args \"two words\" back\\\\slash \"q\\\"uote\"";
    EXPECT_EQ(runToEnd(line), 0u);
    EXPECT_EQ(out.text(), "two words\nback\\\\slash\nq\"uote\n");

    // A bare name is looked for on PATH, without case and with its Windows ending.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string bin = testsupport::helperPath().substr(0, testsupport::helperPath().rfind('/'));
    // The list mixes the Windows separator ';' with ':' and starts with a directory that does not
    // exist, so the search must split at both and go on past a failure.
    setenv("PATH", ("/nonexistent;" + bin + ":/usr/bin").c_str(), 1);
    EXPECT_EQ(runToEnd(u"platform_win_test_helper exit 3"), 3u);
    EXPECT_EQ(runToEnd(u"PLATFORM_WIN_TEST_HELPER.EXE exit 4"), 4u);
    // Put back before the next start, so that the missing program is looked for on the ordinary
    // PATH.
    setenv("PATH", oldPath.c_str(), 1);

    std::u16string missing = u"no-such-program-here arg";
    PROCESS_INFORMATION pi = {};
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // The handles in pi are not closed here because no process was created.
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Processes, ChildInheritsOnlyTheNullDevice)
{
    HelperOutput out;
    TempDir dir;
    // Descriptors of ours, one opened without close-on-exec the way a careless library might.
    HANDLE file = CreateFileW(wide(dir.file("open.txt")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Without O_CLOEXEC this descriptor would survive into the child unless the start code closes
    // it or marks it itself.
    int leaky = ::open(dir.file("leaky.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaky, 0);
    std::string fds = dir.file("fds.txt");
    EXPECT_EQ(runToEnd(u"\"" + helper() + u"\" fdsto \"" + wide(fds) + u"\""), 0u);
    // The helper lists its open descriptors, and only the three standard ones may be there,
    // neither the file handle nor the leaky one.
    EXPECT_EQ(readFile(fds), "0\n1\n2\n");
    EXPECT_EQ(runToEnd(u"\"" + helper() + u"\" stdio"), 0u);
    EXPECT_EQ(out.text(), "/dev/null\n/dev/null\n/dev/null\n");
    ::close(leaky);
    CloseHandle(file);
}

TEST(Processes, ChildIsReapedWithOrWithoutAHandle)
{
    std::u16string line = u"\"" + helper() + u"\" exit 7";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    // The helper is a child of this process, so waitpid would find it if it were still
    // uncollected. The exit code was read through the handle all the same, so it was kept when the
    // child was collected.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pi.dwProcessId), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD); // already collected
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // Handles closed while it still runs: the reaper collects it.
    line = u"\"" + helper() + u"\" sleep 100";
    // The same pi is filled again; its earlier handles have already been closed.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pid_t pid = static_cast<pid_t>(pi.dwProcessId);
    bool gone = false;
    // A zombie keeps its entry under /proc, so only collecting the child makes the entry vanish.
    // The loop allows about 6 seconds, 300 waits of 20 ms, for a child that sleeps briefly.
    for (int i = 0; i < 300 && !gone; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gone = ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
    }
    EXPECT_TRUE(gone) << "the child stayed a zombie";
}

TEST(Processes, TerminateOpenAndExitCodes)
{
    std::u16string line = u"\"" + helper() + u"\" sleep 30000";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    // A timeout of 0 only asks for the state and does not wait.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A second handle to the same process, opened by id; it must see the end that is brought about
    // through the first one.
    HANDLE other = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
    ASSERT_NE(other, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(other, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    // The code given to TerminateProcess is what is reported, also through the other handle.
    EXPECT_EQ(code, 9u);
    CloseHandle(other);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The process has ended and its last handle is closed, so the id leads to nothing. OpenProcess
    // reports failure with null, not with INVALID_HANDLE_VALUE.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId), nullptr);

    // A process that is not ours has ended once it is a zombie, before its parent collects it.
    pid_t zombie = testsupport::startHelper({"exit", "0"});
    ASSERT_GT(zombie, 0);
    HANDLE watched = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(zombie));
    ASSERT_NE(watched, nullptr);
    EXPECT_EQ(WaitForSingleObject(watched, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(watched, &code));
    // Only the fact that it has ended is checked here, not the particular code.
    EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
    CloseHandle(watched);
    // Collecting it still works, which shows that watching it through a handle did not take its
    // exit status away.
    EXPECT_EQ(testsupport::waitHelper(zombie), 0);

    // The current process can be opened by its own id and counts as running.
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(GetExitCodeProcess(self, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    CloseHandle(self);
}

TEST(Processes, ShellExecuteAndArgumentVectors)
{
    HelperOutput out;
    HINSTANCE r = ShellExecuteW(nullptr, nullptr, helper().c_str(), u"args /s \"C:\\a b\\x.dll\"", nullptr, SW_HIDE);
    // ShellExecuteW returns a number dressed as a handle: above 32 is success, anything else an
    // error code.
    EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
    // There is no process handle to wait on, so the output file is polled for up to about 5
    // seconds. The short pause after the loop gives the helper time to finish, since the file may
    // be seen when only part of it is written.
    for (int i = 0; i < 500 && out.text().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(out.text(), "/s\nC:\\a b\\x.dll\n");
    // A verb other than opening has no program registered for it, even though the file itself
    // exists.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"print", helper().c_str(), nullptr, nullptr, 0)),
              static_cast<uintptr_t>(SE_ERR_NOASSOC));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"open", u"no-such-tool", nullptr, nullptr, 0)),
              static_cast<uintptr_t>(SE_ERR_FNF));

    // An argument vector passes as it stands: no quoting, no splitting, no shell.
    HANDLE h = win::spawnProcess(helper(), {u"helper", u"args", u"a \"b\" c", u"$(touch x); *", u""});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(h);
    EXPECT_EQ(out.text(), "a \"b\" c\n$(touch x); *\n\n");
}

TEST(Processes, EnvironmentBlockAndDirectoryApply)
{
    HelperOutput out;
    // A block is a row of NAME=value entries, each ended by a zero, with one more zero after the
    // last. The output path here differs from the one in this process's environment, so text in
    // env.txt proves that the child got the block. The entry starting with '=' is the form Windows
    // uses for a drive's current directory, and it must do no harm.
    std::u16string block = u"KTLOV_HELPER_OUT=" + wide(out.dir().file("env.txt"));
    block.push_back(u'\0');
    block += u"=C:=C:\\ignored";
    block.push_back(u'\0');
    block.push_back(u'\0');
    std::u16string line = u"\"" + helper() + u"\" args x";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The flag says that the block holds UTF-16 text; without it Windows would read it as narrow
    // characters.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                               wide(out.dir().path()).c_str(), &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(readFile(out.dir().file("env.txt")), "x\n");
    // A working directory that does not exist makes the start itself fail, with an error distinct
    // from that of a missing program.
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"/no/such/dir", &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}
