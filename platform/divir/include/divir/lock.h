// CS_Wrapper: a re-entrant critical section. The thread that holds it may enter it again; it is free
// once every enter has been matched by a leave. CS_Wrapper::Guard holds it for a scope.
#pragma once

#include "win/sync.h"

class CS_Wrapper
{
public:
    CS_Wrapper() { InitializeCriticalSection(&m_section); }
    ~CS_Wrapper() { DeleteCriticalSection(&m_section); }
    CS_Wrapper(const CS_Wrapper&) = delete;
    CS_Wrapper& operator=(const CS_Wrapper&) = delete;

    void enter() { EnterCriticalSection(&m_section); }
    void leave() { LeaveCriticalSection(&m_section); }
    bool tryEnter() { return TryEnterCriticalSection(&m_section) != FALSE; }

    class Guard
    {
    public:
        explicit Guard(CS_Wrapper& lock) : m_lock(lock) { m_lock.enter(); }
        ~Guard() { m_lock.leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CS_Wrapper& m_lock;
    };

private:
    CRITICAL_SECTION m_section;
};
