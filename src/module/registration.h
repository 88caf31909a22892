// COM registration of the module's classes and type library. Every class is registered by the one
// registration script (REGISTRY kRegistrationScriptId) with the replacement values of its
// ClassRegistration; the module's common replacement MODULE (its own path) is added by the registrar.
#pragma once

#include "atl/module.h"
#include "win/types.h"

inline constexpr UINT kRegistrationScriptId = 101;

// What one class's registration hook gives the registration script.
struct ClassRegistration
{
    const CLSID* clsid;
    const char* helpString;
    const WCHAR* progId;
    const WCHAR* versionIndependentProgId;
};

// The "Version" every class key receives, whatever the type library's own version.
inline constexpr const WCHAR kRegisteredTypeLibVersion[] = u"13";

// Runs the registration script for one class, registering or unregistering.
HRESULT updateClassRegistry(const ClassRegistration& registration, BOOL bRegister);

// The registration hooks of the two data-source classes (their UpdateRegistry).
HRESULT updateRegistryTWLOVDataSource(BOOL bRegister);
HRESULT updateRegistryReportLOVDataSource(BOOL bRegister);

// Registers every class of the module's object map, in order, then the type library; the first
// failure is returned.
HRESULT registerModuleServer(ATL::CComModule& module);
// Unregisters every class, then (when that succeeded) the type library; whatever the result, then
// registers again, silently, whichever server is still registered for remainingClsid.
HRESULT unregisterModuleServer(ATL::CComModule& module, REFCLSID remainingClsid);

// Starts the registration tool, hidden and silent, for the server registered under clsid's
// InprocServer32. 1 when a server path was found and the tool started, else 0. The path read from the
// registry is one argument of the tool, whatever characters it holds.
int reregisterRemainingServer(REFCLSID clsid);
