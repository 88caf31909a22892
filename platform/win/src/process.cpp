// Processes. A started process is a ProcessObject in the handle table; its own mutex guards its state.
// g_childLock guards g_children (pid -> object, so that OpenProcess on a child shares its status). The
// reaper's lock guards its list of pids whose handles all closed before they ended; its thread waits for
// them so that no zombie stays. Lock order: g_childLock, then an object's mutex.
#include "win/process.h"

#include "environment_lock.h"
#include "handle_table.h"
#include "os_path.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/shell.h"
#include "win/wide.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. environmentFrom reads it under environmentLock.
extern char** environ;

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// The kernel's thread id: unique in the system while the thread lives, like a Windows thread id.
extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

extern "C" void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

extern "C" ULONGLONG GetTickCount64()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set.
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps around after 49.7 days, as on Windows.
extern "C" DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

namespace
{
template <class T> T failWith(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

// Waits for pids whose handles are all closed. Never destroyed: its thread may run while the process exits.
struct Reaper
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<pid_t> pids; // guarded by lock
    bool started = false;    // guarded by lock

    // Takes over a child that nobody else will wait for. The thread starts with the first such
    // pid.
    void adopt(pid_t pid)
    {
        std::lock_guard<std::mutex> guard(lock);
        pids.push_back(pid);
        if (!started)
        {
            // The new thread blocks on lock until adopt returns. Its wait checks the list before
            // sleeping, so a notification sent before it waits is not lost.
            started = true;
            std::thread([this] { run(); }).detach();
        }
        wake.notify_one();
    }

    void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            wake.wait(guard, [this] { return !pids.empty(); });
            for (size_t i = 0; i < pids.size();)
            {
                // WNOHANG keeps one child that runs on from holding up the others. ECHILD means
                // there is nothing left to collect, so the pid is dropped as well.
                pid_t r = ::waitpid(pids[i], nullptr, WNOHANG);
                // Erasing moves the next pid into place i, so i advances only when the pid stays.
                if (r == pids[i] || (r < 0 && errno == ECHILD))
                    pids.erase(pids.begin() + static_cast<long>(i));
                else
                    ++i;
            }
            // No signal reaches this thread when a child ends, so it asks again every 50 ms while
            // pids remain; with an empty list it sleeps until adopt wakes it. Waiting releases the
            // lock, which lets adopt add pids.
            if (!pids.empty())
                wake.wait_for(guard, std::chrono::milliseconds(50));
        }
    }
};

Reaper& reaper()
{
    static Reaper* r = new Reaper;
    return *r;
}

// A failed call gives -1 too, so the callers need one fallback for both cases: /proc in isRunning,
// short sleeps in ProcessObject::wait.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); // close-on-exec by the kernel's default
#else
    (void)pid;
    return -1;
#endif
}

// Whether a process that is not our child still runs: its pid descriptor turns readable when it ends;
// without one, a process that is gone or a zombie has ended.
bool isRunning(pid_t pid, int pidFd)
{
    if (pidFd >= 0)
    {
        struct pollfd p = {pidFd, POLLIN, 0};
        // With a timeout of 0 this returns at once; a result of 0 means that the descriptor is not
        // readable yet and the process still runs.
        return ::poll(&p, 1, 0) == 0;
    }
    // Signal 0 sends nothing and only tests the pid. A failure such as EPERM still proves that the
    // process exists, so ESRCH alone counts as gone.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    // The "e" opens the file close-on-exec, so that a process started meanwhile by another thread
    // does not inherit it.
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char line[512] = {};
    bool zombie = false;
    if (std::fgets(line, sizeof line, f))
    {
        const char* close = std::strrchr(line, ')'); // the name in parentheses may hold anything
        // In "12 (a) b) Z 1" the last parenthesis is followed by " Z", so a name that contains ")"
        // does not mislead the test. If no line could be read, the process counts as running.
        zombie = close && close[1] == ' ' && close[2] == 'Z';
    }
    std::fclose(f);
    return !zombie;
}

// One process, either our child or one opened by id; several handles may share it. Only poll()
// sets ended and exitCode, and once ended is set they no longer change.
struct ProcessObject : win::detail::KernelObject
{
    // Written before the object is shared and not changed afterwards, so it is read without the
    // lock.
    pid_t pid = 0;
    bool child = false; // started by us: its status is ours to collect
    int pidFd = -1;     // becomes readable when the process ends; -1 where the kernel has none
    std::mutex lock;
    bool ended = false;      // guarded by lock
    DWORD exitCode = 0;      // guarded by lock
    // Set before the kill, so that poll() can report the code the caller chose instead of one made
    // from the signal.
    bool terminated = false; // guarded by lock
    DWORD terminateCode = 0; // guarded by lock

    ~ProcessObject() override
    {
        // A child that is still running would stay a zombie after its end, with no object left to
        // wait for it, so the reaper takes its pid. One that has ended already is collected by
        // this poll().
        if (child && !poll())
            reaper().adopt(pid);
        if (pidFd >= 0)
            ::close(pidFd);
    }

    // Whether the process has ended, collecting its status when it is our child.
    bool poll()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Once the status is collected the kernel may give the pid to a new process, so it must
        // not be asked about again.
        if (ended)
            return true;
        if (child)
        {
            int status = 0;
            // The kernel hands out the status of a child once. The lock lets one thread collect
            // it, and the others read the stored result.
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid)
            {
                ended = true;
                // A child that exits with 3 gives 3, and one ended by signal 11 gives 128 + 11 =
                // 139. After a TerminateProcess with code 7 a killed child gives 7, but one that
                // exited by itself before the signal arrived keeps its own code.
                if (WIFEXITED(status))
                    exitCode = static_cast<DWORD>(WEXITSTATUS(status));
                else
                    exitCode = terminated ? terminateCode : 128 + static_cast<DWORD>(WTERMSIG(status));
            }
            else if (r < 0 && errno == ECHILD)
            {
                ended = true; // collected elsewhere (SIGCHLD ignored): the status is lost
                exitCode = terminated ? terminateCode : 0;
            }
            return ended;
        }
        if (!isRunning(pid, pidFd))
        {
            ended = true;
            // The status of a process that is not our child cannot be collected, so the code is
            // the one given to TerminateProcess here, or 0.
            exitCode = terminated ? terminateCode : 0;
        }
        return ended;
    }

    DWORD wait(DWORD milliseconds) override
    {
        // The deadline is fixed once, so the rounds below cannot add up to more than the time
        // asked for. For INFINITE it is computed but not consulted.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            // Asked before the time is checked, so a wait of 0 ms still reports a process that has
            // ended.
            if (poll())
                return WAIT_OBJECT_0;
            auto now = std::chrono::steady_clock::now();
            if (milliseconds != INFINITE && now >= deadline)
                return WAIT_TIMEOUT;
            int slice = 100;
            // The cast rounds down, and the 1 makes up for it: with 0.4 ms left the slice is 1 ms,
            // where 0 would make the loop spin until the deadline.
            if (milliseconds != INFINITE)
                slice = static_cast<int>(
                    std::min<long long>(slice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            // The descriptor ends the pause as soon as the process ends; poll() in the next round
            // then collects the status. Without a descriptor, pauses of at most 10 ms limit the
            // delay.
            if (pidFd >= 0)
            {
                struct pollfd p = {pidFd, POLLIN, 0};
                ::poll(&p, 1, slice);
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 10)));
        }
    }
};

// The thread handle of PROCESS_INFORMATION: it names the process.
struct ThreadObject : win::detail::KernelObject
{
    // Keeps the process object alive while only the thread handle is open.
    std::shared_ptr<ProcessObject> process;
    DWORD wait(DWORD milliseconds) override { return process->wait(milliseconds); }
};

std::mutex g_childLock;
// The pointers are weak so that this table does not keep objects alive: otherwise ~ProcessObject
// would not run when the last handle closes, and the reaper would not get the pid. An expired
// entry stays until OpenProcess meets it or a new child has the same pid.
std::map<pid_t, std::weak_ptr<ProcessObject>> g_children; // guarded by g_childLock

bool isExecutable(const std::string& path)
{
    struct stat st;
    // The test for a regular file is needed because a directory can pass X_OK too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The length must exceed 4, so that a file named just ".exe" is not shortened to an empty name.
bool endsWithExe(const std::string& s) { return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0; }

// The file a program name stands for: as given when it has a directory, else the first match on PATH
// (entries separated by ':' or ';'). A Windows ".exe" name also finds the program without the ending,
// and names match without case.
std::string resolveProgram(const std::u16string& name, DWORD& error)
{
    std::string os = win::toOsPath(name.c_str());
    std::vector<std::string> names = {os};
    // "Tool.EXE" is tried as it is and then as "Tool", both in one directory before the next
    // directory is searched.
    if (endsWithExe(os))
        names.push_back(os.substr(0, os.size() - 4));
    if (os.find('/') != std::string::npos)
    {
        for (const std::string& n : names)
        {
            if (isExecutable(n))
                return n;
            size_t slash = n.rfind('/');
            // For "/tool" the slash is at 0 and substr would give an empty directory, so the root
            // is named outright.
            std::string f = win::detail::findNoCase(slash == 0 ? "/" : n.substr(0, slash), n.substr(slash + 1));
            if (!f.empty() && isExecutable(f))
                return f;
        }
        struct stat st;
        // Tells a file that exists but cannot be run from one that is missing.
        error = ::stat(os.c_str(), &st) == 0 ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return {};
    }
    std::string path;
    {
        // getenv returns a pointer into the environment, which a change by another thread could
        // invalidate, so the text is copied while the lock is held.
        std::lock_guard<std::mutex> guard(win::detail::environmentLock());
        const char* p = std::getenv("PATH");
        path = p ? p : "/usr/local/bin:/usr/bin:/bin";
    }
    size_t start = 0;
    // For "/bin:/usr/bin" start takes the values 0, 5 and 14. The last is past the size of 13 and
    // ends the loop.
    while (start <= path.size())
    {
        size_t end = path.find_first_of(":;", start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        // Trailing separators go, but a lone "/" stays, as it names the root.
        while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
            dir.pop_back();
        for (char& c : dir)
            if (c == '\\')
                c = '/';
        // An empty entry is passed over; it does not stand for the current directory.
        if (dir.empty())
            continue;
        for (const std::string& n : names)
        {
            std::string f = win::detail::findNoCase(dir, n);
            if (!f.empty() && isExecutable(f))
                return f;
        }
    }
    error = ERROR_FILE_NOT_FOUND;
    return {};
}

std::vector<std::string> environmentFrom(LPVOID block, bool unicode)
{
    std::vector<std::string> env;
    if (!block)
    {
        // Held for the whole copy, because a change by another thread may move the array or its
        // strings.
        std::lock_guard<std::mutex> guard(win::detail::environmentLock());
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        return env;
    }
    if (unicode)
    {
        // The block is a row of terminated strings that an empty string ends: "A=1", "B=2", ""
        // gives two entries. The added 1 steps over each terminator.
        for (auto p = static_cast<const char16_t*>(block); *p; p += wcslen(p) + 1)
            if (*p != u'=') // Windows keeps per-drive directories as "=C:=..." entries
                env.push_back(win::toUtf8(p));
    }
    else
    {
        for (auto p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            if (*p != '=')
                env.emplace_back(p);
    }
    return env;
}

// Starts program with argv under the rules of win/process.h; returns the object or null with the error.
std::shared_ptr<ProcessObject> spawn(const std::string& program, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env, const std::string& directory, DWORD flags,
                                     DWORD& error)
{
    // Checked ahead of the start, because a failed change of directory in the child would come
    // back as ENOENT, which is reported below as a missing program.
    if (!directory.empty())
    {
        struct stat st;
        if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        {
            error = ERROR_DIRECTORY;
            return nullptr;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null for its three standard streams instead of sharing ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Every other descriptor is close-on-exec already; this closes those that others opened without it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals carry over into a started program. The child therefore begins
    // with none blocked and with default handling for each.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session brings a new process group with it, so the group flag needs no handling of its
    // own in this case.
    if (flags & DETACHED_PROCESS)
        spawnFlags |= POSIX_SPAWN_SETSID;
    else if (flags & CREATE_NEW_PROCESS_GROUP)
    {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child the leader of a group numbered like its own pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, spawnFlags);

    // These arrays point into the strings of argv and env, which must stay unchanged until
    // posix_spawn returns. A null pointer ends each array.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    auto process = std::make_shared<ProcessObject>();
    process->child = true;
    pid_t pid = 0;
    int rc;
    {
        // The table is taken first so that the new pid is in it before anyone could ask for it.
        std::lock_guard<std::mutex> guard(g_childLock);
        rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
        if (rc == 0)
        {
            process->pid = pid;
            g_children[pid] = process;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        // The pid is still 0 here, and waitpid(0) would collect any child of our process group.
        // Clearing child keeps the destructor from calling it.
        process->child = false;
        // posix_spawn returns its error code as the result, so errno is not consulted.
        error = rc == ENOENT ? ERROR_FILE_NOT_FOUND : win::detail::errorFromErrno(rc);
        return nullptr;
    }
    process->pidFd = openPidFd(pid);
    return process;
}

// Appends the arguments in p to args by the Windows quoting rules: an even run of backslashes
// before a quote gives half as many and the quote opens or closes; an odd run gives half, rounded
// down, and a literal quote. The text a\\"b c" becomes the one argument a\b c, and a\"b becomes
// a"b.
std::vector<std::u16string> splitArguments(const char16_t* p, std::vector<std::u16string> args)
{
    for (;;)
    {
        while (*p == u' ' || *p == u'\t')
            ++p;
        if (!*p)
            return args;
        std::u16string arg;
        bool inQuotes = false;
        for (;;)
        {
            bool copy = true;
            size_t slashes = 0;
            while (*p == u'\\')
            {
                ++p;
                ++slashes;
            }
            if (*p == u'"')
            {
                if (slashes % 2 == 0)
                {
                    // p moves on to the second quote, and since copy is still true that quote is
                    // written below.
                    if (inQuotes && p[1] == u'"')
                        ++p; // "" inside quotes: a literal quote, still inside
                    else
                    {
                        copy = false;
                        inQuotes = !inQuotes;
                    }
                }
                // Halved only in front of a quote: in C:\dir the single backslash is kept as it
                // is.
                slashes /= 2;
            }
            arg.append(slashes, u'\\');
            // Tested after the backslashes are written, so one at the very end is kept. A quote
            // that is never closed lets the argument run to the end of the text.
            if (!*p || (!inQuotes && (*p == u' ' || *p == u'\t')))
                break;
            if (copy)
                arg.push_back(*p);
            ++p;
        }
        // An argument may be empty: a pair of quotes standing alone arrives here with no text and
        // still counts.
        args.push_back(std::move(arg));
    }
}

std::vector<std::string> toUtf8All(const std::vector<std::u16string>& args)
{
    std::vector<std::string> out;
    for (const std::u16string& a : args)
        out.push_back(win::toUtf8(a));
    return out;
}
} // namespace

namespace win
{
std::vector<std::u16string> splitCommandLine(const char16_t* commandLine)
{
    std::vector<std::u16string> args;
    if (!commandLine)
        return args;
    const char16_t* p = commandLine;
    while (*p == u' ' || *p == u'\t')
        ++p;
    if (!*p)
        return args;
    // The program: quotes group and are dropped, backslashes are plain characters.
    std::u16string program;
    bool inQuotes = false;
    // The line "C:\my dir\a.exe" -x gives C:\my dir\a.exe here and leaves p on the blank before
    // -x. A backslash before the closing quote does not escape it, unlike in splitArguments.
    for (; *p && (inQuotes || (*p != u' ' && *p != u'\t')); ++p)
    {
        if (*p == u'"')
            inQuotes = !inQuotes;
        else
            program.push_back(*p);
    }
    args.push_back(std::move(program));
    return splitArguments(p, std::move(args));
}

// args is the complete argument list, beginning with the program's name. It is passed on item by
// item without being joined to a command line, so blanks and quotes in it need no escaping.
HANDLE spawnProcess(const std::u16string& path, const std::vector<std::u16string>& args)
{
    DWORD error = ERROR_SUCCESS;
    std::string program = resolveProgram(path, error);
    if (program.empty())
        return failWith<HANDLE>(error, nullptr);
    std::vector<std::string> argv = toUtf8All(args);
    if (argv.empty())
        argv.push_back(program);
    auto process = spawn(program, argv, environmentFrom(nullptr, false), {}, 0, error);
    if (!process)
        return failWith<HANDLE>(error, nullptr);
    return detail::addHandle(process);
}
} // namespace win

extern "C" BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                               LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION lpProcessInformation)
{
    if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    // Refused before anything starts, so a caller that relies on suspension does not get a running
    // process.
    if (dwCreationFlags & CREATE_SUSPENDED)
        return failWith(ERROR_NOT_SUPPORTED, FALSE); // there is no thread to resume here
    std::vector<std::u16string> args = win::splitCommandLine(lpCommandLine ? lpCommandLine : lpApplicationName);
    DWORD error = ERROR_SUCCESS;
    std::string program;
    if (lpApplicationName)
    {
        // Used as given, as Windows uses it: no search.
        program = win::toOsPath(lpApplicationName);
        // Reached when the command line is blank; the child still needs a name as its first
        // argument.
        if (args.empty())
            args.push_back(lpApplicationName);
    }
    else
    {
        if (args.empty())
            return failWith(ERROR_FILE_NOT_FOUND, FALSE);
        program = resolveProgram(args[0], error);
        if (program.empty())
            return failWith(error, FALSE);
    }
    auto process = spawn(program, toUtf8All(args),
                         environmentFrom(lpEnvironment, dwCreationFlags & CREATE_UNICODE_ENVIRONMENT),
                         lpCurrentDirectory ? win::toOsPath(lpCurrentDirectory) : std::string(), dwCreationFlags, error);
    if (!process)
        return failWith(error, FALSE);
    auto thread = std::make_shared<ThreadObject>();
    thread->process = process;
    // On Linux the first thread of a process has the pid as its thread id, so one number serves
    // for both.
    lpProcessInformation->dwProcessId = static_cast<DWORD>(process->pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(process->pid);
    // The two handles are separate table entries, and each keeps the process object alive until it
    // is removed.
    lpProcessInformation->hProcess = win::detail::addHandle(process);
    lpProcessInformation->hThread = win::detail::addHandle(thread);
    return TRUE;
}

namespace
{
// Also accepts the thread handle from CreateProcessW. The result is null for an unknown handle or
// another kind of object.
std::shared_ptr<ProcessObject> processOf(HANDLE h)
{
    if (auto p = win::detail::findHandleOf<ProcessObject>(h))
        return p;
    if (auto t = win::detail::findHandleOf<ThreadObject>(h))
        return t->process;
    return nullptr;
}
} // namespace

extern "C" BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    auto process = processOf(hProcess);
    if (!process || !lpExitCode)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // poll() takes the object's lock itself, so it has to finish before the lock is taken here; a
    // std::mutex cannot be locked twice by one thread.
    bool ended = process->poll();
    std::lock_guard<std::mutex> guard(process->lock);
    *lpExitCode = ended ? process->exitCode : STILL_ACTIVE;
    return TRUE;
}

extern "C" DWORD GetProcessId(HANDLE Process)
{
    auto process = processOf(Process);
    if (!process)
        return failWith<DWORD>(ERROR_INVALID_HANDLE, 0);
    return static_cast<DWORD>(process->pid);
}

extern "C" BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    auto process = processOf(hProcess);
    if (!process)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // A process that has ended must not be signalled, since its pid may belong to another one by
    // now.
    if (process->poll())
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    {
        std::lock_guard<std::mutex> guard(process->lock);
        process->terminated = true;
        process->terminateCode = uExitCode;
    }
    // SIGKILL cannot be caught, but the process may still exist for a moment after this returns; a
    // wait on the handle shows its end.
    if (::kill(process->pid, SIGKILL) != 0)
        return failWith(win::detail::errorFromErrno(errno), FALSE);
    return TRUE;
}

extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    pid_t pid = static_cast<pid_t>(dwProcessId);
    // To kill, 0 or a negative number means a whole group of processes. An id above 2147483647
    // turns negative in the cast and is refused here too.
    if (pid <= 0)
        return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    {
        std::lock_guard<std::mutex> guard(g_childLock);
        auto it = g_children.find(pid);
        if (it != g_children.end())
        {
            // A child must be reached through its existing object: with a second one, whichever
            // polled first would take the only status and the other would lose it.
            if (auto child = it->second.lock())
                return win::detail::addHandle(child);
            // The object is gone, so the pid is treated below like that of any other process.
            g_children.erase(it);
        }
    }
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    // child stays false, so poll() tests only whether the process runs and the destructor hands
    // nothing to the reaper.
    auto process = std::make_shared<ProcessObject>();
    process->pid = pid;
    process->pidFd = openPidFd(pid);
    return win::detail::addHandle(process);
}

extern "C" HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                   LPCWSTR lpDirectory, INT)
{
    // Windows returns an outcome in the form of an HINSTANCE: values above 32 mean success, lower
    // ones name an error.
    auto result = [](uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
    // A null operation means the default one, which is taken to be "open".
    if (lpOperation && _wcsicmp(lpOperation, u"open") != 0)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return result(SE_ERR_NOASSOC);
    }
    if (!lpFile || !*lpFile)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return result(SE_ERR_FNF);
    }
    DWORD error = ERROR_SUCCESS;
    std::string program = resolveProgram(lpFile, error);
    std::shared_ptr<ProcessObject> process;
    if (!program.empty())
    {
        // The file name as given becomes the first argument. lpParameters holds no program part,
        // so splitArguments reads it from its start.
        std::vector<std::u16string> args = splitArguments(lpParameters ? lpParameters : u"", {lpFile});
        process = spawn(program, toUtf8All(args), environmentFrom(nullptr, false),
                        lpDirectory && *lpDirectory ? win::toOsPath(lpDirectory) : std::string(), 0, error);
    }
    // Covers a program that was not found as well as a failed start; error holds the reason in
    // both cases.
    if (!process)
    {
        SetLastError(error);
        switch (error)
        {
        case ERROR_FILE_NOT_FOUND:
            return result(SE_ERR_FNF);
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return result(SE_ERR_PNF);
        case ERROR_ACCESS_DENIED:
            return result(SE_ERR_ACCESSDENIED);
        case ERROR_BAD_EXE_FORMAT:
            return result(11);
        default:
            return result(SE_ERR_OOM);
        }
    }
    // Nobody holds a handle: the reaper collects the process when it ends.
    return result(42);
}
