// The controller as far as this build has one: the Java-server start (ORB set-up, configuration, JVM
// start) is not part of it yet, so a start creates the controller and fails without a servant
// reference.
#include "module/javaservercontroller.h"

#include <atomic>
#include <new>

namespace
{
std::atomic<CJavaServer*> s_instance{nullptr};
} // namespace

CJavaServer* CJavaServer::getJavaServer()
{
    if (CJavaServer* existing = s_instance.load(std::memory_order_acquire))
        return existing;
    CJavaServer* created = new (std::nothrow) CJavaServer;
    CJavaServer* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, created, std::memory_order_acq_rel))
    {
        delete created;
        return expected;
    }
    return created;
}

int CJavaServer::startJavaServer(ZMA_ZMAjavaserver_JavaServer*& /*ref*/, const WCHAR* /*servantClass*/,
                                 const WCHAR* /*moduleName*/, const WCHAR* /*dllName*/)
{
    return 0;
}

int CJavaServer::cleanUp()
{
    delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
    return 1;
}

bool javaServerControllerCreated() { return s_instance.load(std::memory_order_acquire) != nullptr; }

// Nothing to release: without the ORB no start ever created one.
void releaseControllerOrb() {}
