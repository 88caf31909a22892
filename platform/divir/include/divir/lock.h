// CS_Wrapper: a re-entrant critical section. The thread that holds it may enter it again; it is free
// once every enter has been matched by a leave. CS_Wrapper::Guard holds it for a scope.
#pragma once

#include <mutex>

class CS_Wrapper
{
public:
    CS_Wrapper() = default;
    CS_Wrapper(const CS_Wrapper&) = delete;
    CS_Wrapper& operator=(const CS_Wrapper&) = delete;

    void enter() { m_section.lock(); }
    void leave() { m_section.unlock(); }
    bool tryEnter() { return m_section.try_lock(); }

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
    std::recursive_mutex m_section;
};
