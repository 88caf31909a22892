// The JTC library's initialisation count and the per-thread adoption depth.
#include "orb/jtc.h"

#include <atomic>

namespace {

std::atomic<int> g_initializeCount{0};  // live JTCInitialize objects
thread_local unsigned t_adoptDepth = 0;  // open JTCAdoptCurrentThread scopes on this thread

}  // namespace

JTCInitialize::JTCInitialize()
{
    g_initializeCount.fetch_add(1);
}

JTCInitialize::JTCInitialize(int&, char**) : JTCInitialize()
{
}

JTCInitialize::~JTCInitialize()
{
    g_initializeCount.fetch_sub(1);
}

bool JTCInitialize::initialized()
{
    return g_initializeCount.load() > 0;
}

JTCAdoptCurrentThread::JTCAdoptCurrentThread()
{
    ++t_adoptDepth;
}

JTCAdoptCurrentThread::~JTCAdoptCurrentThread()
{
    --t_adoptDepth;
}

unsigned JTCAdoptCurrentThread::depth()
{
    return t_adoptDepth;
}

bool JTCAdoptCurrentThread::adopted()
{
    return t_adoptDepth > 0 && JTCInitialize::initialized();
}
