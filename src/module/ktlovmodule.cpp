// The module's process-wide state, its initialisation at attach and its clean-up, and the servant
// start that every servant road goes through.
#include "module/moduleglobals.h"

#include "atl/bstr.h"
#include "atl/exception.h"
#include "divir/env.h"
#include "divir/numconv.h"
#include "divir/trace.h"
#include "idl/ZMAjavaserver.h"
#include "orb/jtc.h"
#include "lovcursor/comerror.h"
#include "javadbdll/common/src/javaserver.h"
#include "module/ktlogger.h"
#include "module/ktlovlib.h"
#include "module/resdllmgr.h"

#include <memory>
#include <new>

// Defined in the order the module's statics must be constructed (and, in reverse, destroyed).
__attribute__((init_priority(kStaticsPriorityModule))) CS_Wrapper g_moduleLock;
// A counted reference, filled in by the controller during startJavaServer and released by
// ktlovCleanUp. The functions here touch it only under g_moduleLock.
ZMA_ZMAjavaserver_JavaServer* g_zmaKtLov = nullptr;
__attribute__((init_priority(kStaticsPriorityModule))) ATL::CComPtr<IUnknown> g_cachedPSDocument;
__attribute__((init_priority(kStaticsPriorityModule))) ATL::CComModule _Module;
__attribute__((init_priority(kStaticsPriorityModule))) CS_Wrapper g_javaServerLock;

// True from a successful startJavaServer until clearServantStarted. The reference alone does not
// count as a running servant: startJavaServer skips the start only when both are set.
bool g_servantStarted = false;
bool g_useVUKLOVServer = false;
// Owned by the module: created by ktlovInit and deleted only by a final ktlovCleanUp.
ResourceStringManager* g_resourceStringManager = nullptr;

namespace
{
// Log records of the module's lifetime carry the repository source's file.
constexpr const char kLogSource[] = "TWLOVDataSource";
constexpr STrace s_trace(kLogSource);

constexpr const WCHAR kServantClass[] = u"com.orvane.ktlovServant.ZMAktlovImpl";
constexpr const WCHAR kModuleDllName[] = u"ktlov.dll";
constexpr const WCHAR kStartOperation[] = u"startJavaServer";
constexpr const WCHAR kStartFailedMessage[] = u"Fail to start Java Server";
constexpr const WCHAR kStartFailedLog[] =
    u"CJavaServer::getJavaServer().startJavaServer@startJavaServer:Fail to start Java Server";
} // namespace

// Null and empty text give false. Text that converts to a number is decided by the number alone,
// so "0" gives false and "1" gives true; of the remaining texts only "true", in any letter case,
// gives true.
bool pageServerSwitchedOff(const WCHAR* value)
{
    SWCharString text(value ? value : u"");
    if (text.isEmpty())
        return false;
    int64_t number = 0;
    if (NeutralString::ToNumber(text, number))
        return number != 0;
    return text.compareNoCase(SWCharString(u"true")) == 0;
}

int ktlovInit(HINSTANCE instance)
{
    CS_Wrapper::Guard guard(g_moduleLock);
    loadKtLogger(-1, 0);
    // A repeated call keeps the existing manager and does not initialise it again.
    if (!g_resourceStringManager)
    {
        g_resourceStringManager = new (std::nothrow) ResourceStringManager;
        if (!g_resourceStringManager)
        {
            if (g_assertsEnabled)
                AssertToLogfile(kLogSource, __LINE__, "FALSE");
            return 0;
        }
        g_resourceStringManager->Init(kModuleName, instance);
    }
    // The flag is only ever raised here; a later call with the variable unset leaves it as it was.
    if (pageServerSwitchedOff(SEnv::GetEnv(kPageServerSwitchVariable).c_str()))
        g_useVUKLOVServer = true;
    return 1;
}

void clearServantStarted()
{
    // ktlovCleanUp calls this while it already holds g_moduleLock, so that lock must let its owner
    // enter again.
    CS_Wrapper::Guard guard(g_moduleLock);
    g_servantStarted = false;
}

void releaseJavaServerOrb() { releaseControllerOrb(); }

void ktlovCleanUp(bool final)
{
    CS_Wrapper::Guard guard(g_moduleLock);
    s_trace.write(__LINE__, u"TWLOV: ktlovCleanUp[IN]");

    if (g_cachedPSDocument)
    {
        // The global is cleared before the document goes, so that nothing reaches a dying document.
        ATL::CComPtr<IUnknown> document;
        document.Attach(g_cachedPSDocument.Detach());
    }

    // Only the final clean-up drops the strings; any other call keeps them but still lets go of
    // the document, the server and the logger.
    if (final && g_resourceStringManager)
    {
        std::unique_ptr<ResourceStringManager> manager(g_resourceStringManager);
        g_resourceStringManager = nullptr;
        manager->Terminate();
    }

    // Asks without creating: getJavaServer would allocate a controller just to have it deleted.
    if (javaServerControllerCreated())
    {
        // The shutdown request and the releases reach the ORB from whatever thread the host called on.
        JTCAdoptCurrentThread adopt;
        // The shutdown has a try block of its own, so that an exception from the remote call does
        // not skip the releases in the next one.
        try
        {
            if (g_zmaKtLov)
                g_zmaKtLov->shutdownServer();
        }
        catch (...)
        {
            RuntimeInfoToLogfile(kLogSource, __LINE__, u"ktlovCleanUp() caught ... from shutdowServer", kLevelError);
            if (SAssert::isOn())
                SAssert::report(kLogSource, __LINE__, "false",
                                u"TWLOV: ktlovCleanUp caught unknown exception from java server shutdown");
        }
        try
        {
            // Cleared along with the reference, so that the next startJavaServer performs a new
            // start.
            clearServantStarted();
            OBRelease(g_zmaKtLov);
            g_zmaKtLov = nullptr;
            releaseJavaServerOrb();
            if (CJavaServer::getJavaServer())
                CJavaServer::cleanUp();
        }
        catch (...)
        {
            RuntimeInfoToLogfile(kLogSource, __LINE__, u"ktlovCleanUp() caught ... from g_zmaKtLov=NULL", kLevelError);
            if (SAssert::isOn())
                SAssert::report(kLogSource, __LINE__, "false", u"TWLOV: ktlovCleanUp caught unknown from g_zmaKtLov=NULL");
        }
    }

    // The logger goes after the server and the controller, so that failures caught above can still
    // be logged.
    unloadKtLogger();
    s_trace.write(__LINE__, u"TWLOV: ktlovCleanUp[OUT]");
}

ZMA_ZMAjavaserver_JavaServer* acquireServantReference()
{
    // The lock spans both reading the pointer and duplicating it; otherwise a clean-up could
    // release the reference in between. The caller owns the returned count and must release it.
    CS_Wrapper::Guard guard(g_moduleLock);
    return ZMA_ZMAjavaserver_JavaServer::_duplicate(g_zmaKtLov);
}

HRESULT startJavaServer()
{
    CS_Wrapper::Guard guard(g_moduleLock);
    if (g_zmaKtLov && g_servantStarted)
        return S_OK;

    CJavaServer* controller = CJavaServer::getJavaServer();
    if (!controller)
    {
        // No controller could be allocated: nothing to call, and nothing of an earlier call to report.
        SetErrorInfo(0, nullptr);
        return E_OUTOFMEMORY;
    }
    // The controller writes the new reference straight into the global. A result of 1 with a null
    // reference still counts as a failure.
    if (controller->startJavaServer(g_zmaKtLov, kServantClass, kModuleName, kModuleDllName) == 1 && g_zmaKtLov)
    {
        g_servantStarted = true;
        return S_OK;
    }

    RuntimeInfoToLogfile(kLogSource, __LINE__, kStartFailedLog, kLevelError);
    // Making the strings can throw, and callers expect an HRESULT, so the exceptions named below
    // are turned into one.
    try
    {
        ATL::CComBSTR source(kErrorSource);
        ATL::CComBSTR operation(kStartOperation);
        ATL::CComBSTR message(kStartFailedMessage);
        return reportComError(E_FAIL, __uuidof(TWLOVDataSource), source, operation, message);
    }
    catch (const ATL::CAtlException&)
    {
        return E_OUTOFMEMORY;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}
