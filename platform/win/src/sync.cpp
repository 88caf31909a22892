// CRITICAL_SECTION over a recursive pthread mutex constructed inside the struct's storage.
#include "win/sync.h"

#include <new>
#include <pthread.h>

namespace
{
// The mutex lives inside the caller's struct, so a platform whose mutex doesn't fit must fail to
// compile.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "CRITICAL_SECTION storage too small");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION storage misaligned");

pthread_mutex_t* mutexOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->opaque)); }
} // namespace

// Must run once before any other call on the section. The recursive type lets the owning thread
// enter again; it must then leave as many times as it entered.
extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (lpCriticalSection->opaque) pthread_mutex_t, &attr);
    // The mutex keeps its settings after the attribute object is gone.
    pthread_mutexattr_destroy(&attr);
}

// The spin count is ignored.
extern "C" BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD)
{
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

extern "C" BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD, DWORD)
{
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_lock(mutexOf(lpCriticalSection));
}

// A section that another thread holds gives FALSE at once, without waiting.
extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return pthread_mutex_trylock(mutexOf(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_unlock(mutexOf(lpCriticalSection));
}

// No thread may hold the section now, and it needs initializing again before further use.
extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_destroy(mutexOf(lpCriticalSection));
}
