#include "win/process.h"

#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// The kernel's thread id: unique in the system while the thread lives, like a Windows thread id.
extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

extern "C" void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

extern "C" ULONGLONG GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps around after 49.7 days, as on Windows.
extern "C" DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
