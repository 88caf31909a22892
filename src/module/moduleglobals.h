// The module's process-wide state and the operations that start it and tear it down. Everything here
// is created by the module's static initialisers before the attach handler runs. g_moduleLock guards
// what the table says; it is re-entrant, and is taken before g_javaServerLock and g_loggerLock, never
// after them.
#pragma once

#include "atl/comptr.h"
#include "atl/module.h"
#include "divir/lock.h"
#include "win/types.h"

class ZMA_ZMAjavaserver_JavaServer;
class ResourceStringManager;

// Initialisation priorities (init_priority) of the statics the module constructs before its attach
// handler runs: lower runs first, and every one before statics without a priority. The module's own
// come first; the CORBA TypeCode constants and then the XML name constants follow with theirs.
inline constexpr int kStaticsPriorityModule = 1000;
inline constexpr int kStaticsPriorityTypeCodes = 1010;
inline constexpr int kStaticsPriorityXmlNames = 1020;

extern CS_Wrapper g_moduleLock;
// The servant reference: written under g_moduleLock; the servant roads read it without the lock while
// they call through it, so only the clean-up releases it.
extern ZMA_ZMAjavaserver_JavaServer* g_zmaKtLov;
// Guarded by g_moduleLock: true after a successful startJavaServer.
extern bool g_servantStarted;
// Guarded by g_moduleLock, written once at attach: the repository source skips the page-server road.
extern bool g_useVUKLOVServer;
// Guarded by g_moduleLock: the first page-server document opened in the process (one reference).
extern ATL::CComPtr<IUnknown> g_cachedPSDocument;
// Guarded by g_moduleLock: created at attach, destroyed by the final clean-up.
extern ResourceStringManager* g_resourceStringManager;
// The module object: object map, LIBID, object and lock count.
extern ATL::CComModule _Module;
// The Java-server lock, used by the controller only.
extern CS_Wrapper g_javaServerLock;

// The module's text and the environment variable that switches the page-server road off.
inline constexpr const WCHAR kModuleName[] = u"ktlov";
inline constexpr const WCHAR kPageServerSwitchVariable[] = u"TWE_USE_VUKLOVSERVER";

// Module initialisation at attach, under g_moduleLock: loads the logger, creates the resource-string
// manager and reads the page-server switch. 1, or 0 when the manager cannot be created.
int ktlovInit(HINSTANCE instance);
// The clean-up under g_moduleLock: final at detach (also destroys the resource-string manager), not
// final for the host's explicit shutdown. Always ends with the logger unloaded.
void ktlovCleanUp(bool final);

// True when the value of TWE_USE_VUKLOVSERVER turns the page-server road off: a base-10 integer other
// than 0, or "true" in any letter case.
bool pageServerSwitchedOff(const WCHAR* value);

void clearServantStarted();
void releaseJavaServerOrb();
// A counted duplicate of the servant reference (null when none), taken under g_moduleLock. A caller
// calls through it and releases it with OBRelease: a restart that replaces g_zmaKtLov meanwhile then
// never destroys the proxy under the call.
ZMA_ZMAjavaserver_JavaServer* acquireServantReference();
// S_OK when the servant reference is usable; otherwise the failure with its error information.
HRESULT startJavaServer();
