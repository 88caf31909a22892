/*
 * Registers the module's classes by giving one shared script a set of named replacements, and lets
 * another installed server take a class over when this one is unregistered. Both class hooks pass
 * a constant record to the same function, which fills a registrar and runs the script in either
 * direction. After the module is unregistered, the registry is searched for a server still
 * recorded for the class, and the platform's registration tool is started for it. That lookup has
 * to come after unregistration, or it could find this module's own entry.
 */
#include "module/registration.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/exception.h"
#include "atl/registrar.h"
#include "com/activation.h"
#include "module/ktlovlib.h"
#include "module/searchpath.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/registry.h"

#include <string>
#include <vector>

namespace
{
constexpr ClassRegistration kTWLOVDataSourceRegistration{&CLSID_TWLOVDataSource, "KTLOV TWLOVDataSource 1.5",
                                                         u"KTLOV.TWLOVDataSource.1.5", u"KTLOV.TWLOVDataSource"};
constexpr ClassRegistration kReportLOVDataSourceRegistration{&CLSID_ReportLOVDataSource,
                                                             "KTLOV ReportLOVDataSource 1.5",
                                                             u"KTLOV.ReportLOVDataSource.1.5",
                                                             u"KTLOV.ReportLOVDataSource"};

// The platform's registration tool, installed beside the module (else found on PATH).
constexpr const WCHAR kRegistrationTool[] = u"regsvr32";
// Without this option regsvr32 reports its result in a message box and waits for someone to close
// it.
constexpr const WCHAR kSilentOption[] = u"/s";

// 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39.
constexpr int kGuidTextChars = 39;
// The server's path is read into 1024 bytes, of which the last stays zero.
constexpr DWORD kServerPathBytes = 1024;

// Owns a task-allocated string.
struct TaskString
{
    LPOLESTR text = nullptr;
    // CoTaskMemFree accepts null, so a string that was never filled needs no test.
    ~TaskString() { CoTaskMemFree(text); }
};

std::u16string registrationToolPath()
{
    SWCharString directory;
    // A null handle stands for the process's executable, so without a module object the tool is
    // looked for beside the host program.
    if (SUCCEEDED(GetModuleDirectory(ATL::_pAtlModule ? ATL::_pAtlModule->GetModuleInstance() : nullptr, directory)))
    {
        // The directory already ends with its separator, so the name is appended directly.
        std::u16string beside = directory.str() + kRegistrationTool;
        if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES)
            return beside;
    }
    return kRegistrationTool;
}

// On success the caller owns the key and must close it. The native class entry is tried before the
// 32-bit one; since the 64-bit view is requested explicitly, the 32-bit branch has to be named in
// the path.
bool openServerKey(const std::u16string& clsidText, HKEY& key)
{
    const std::u16string paths[] = {u"CLSID\\" + clsidText + u"\\InprocServer32",
                                    u"Wow6432Node\\CLSID\\" + clsidText + u"\\InprocServer32"};
    for (const std::u16string& path : paths)
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
            return true;
    return false;
}
} // namespace

HRESULT updateClassRegistry(const ClassRegistration& registration, BOOL bRegister)
{
    // The replacement table below holds plain pointers into these strings, so they must live until
    // the script has run.
    TaskString classId, libraryId;
    if (FAILED(StringFromCLSID(*registration.clsid, &classId.text)) || !classId.text || !classId.text[0] ||
        FAILED(StringFromCLSID(LIBID_KTLOVLib, &libraryId.text)) || !libraryId.text || !libraryId.text[0])
        return E_OUTOFMEMORY;
    try
    {
        ATL::CComBSTR helpString(registration.helpString);
        ATL::CComPtr<IRegistrar> registrar;
        HRESULT hr = ATL::AtlCreateRegistrar(&registrar);
        if (FAILED(hr))
            return hr;
        // The keys are the names the script writes between percent signs: for the first class,
        // %ProgID% stands for KTLOV.TWLOVDataSource.1.5. Unregistering needs the same values,
        // because they name the keys to remove.
        const ATL::_ATL_REGMAP_ENTRY replacements[] = {
            {u"ClassUUID", classId.text},
            {u"HelpString", helpString},
            {u"TypeLibVersion", kRegisteredTypeLibVersion},
            {u"TypeLibUUID", libraryId.text},
            {u"ProgID", registration.progId},
            {u"viProgID", registration.versionIndependentProgId},
        };
        for (const ATL::_ATL_REGMAP_ENTRY& r : replacements)
        {
            hr = registrar->AddReplacement(r.szKey, r.szData);
            if (FAILED(hr))
                return hr;
        }
        return ATL::AtlUpdateRegistryFromResourceD(ATL::_pAtlModule->GetModuleInstance(), kRegistrationScriptId,
                                                   bRegister, nullptr, registrar);
    }
    catch (const ATL::CAtlException& e)
    {
        // The exception converts to the HRESULT it carries, so a failed string allocation reaches
        // the caller as an ordinary error code.
        return e;
    }
}

HRESULT updateRegistryTWLOVDataSource(BOOL bRegister)
{
    return updateClassRegistry(kTWLOVDataSourceRegistration, bRegister);
}

HRESULT updateRegistryReportLOVDataSource(BOOL bRegister)
{
    return updateClassRegistry(kReportLOVDataSourceRegistration, bRegister);
}

HRESULT registerModuleServer(ATL::CComModule& module) { return module.RegisterServer(TRUE); }

HRESULT unregisterModuleServer(ATL::CComModule& module, REFCLSID remainingClsid)
{
    HRESULT hr = module.UnregisterServer(TRUE);
    // Whatever unregistration gave: another build of the server may still be registered for the class.
    reregisterRemainingServer(remainingClsid);
    // The outcome of starting the tool is dropped; the caller learns only how unregistration went.
    return hr;
}

int reregisterRemainingServer(REFCLSID clsid)
{
    OLECHAR clsidText[kGuidTextChars] = {};
    if (StringFromGUID2(clsid, clsidText, kGuidTextChars) == 0)
        return 0;
    HKEY key = nullptr;
    if (!openServerKey(clsidText, key))
        return 0;

    WCHAR path[kServerPathBytes / sizeof(WCHAR)] = {};
    // 1022 of the 1024 bytes are offered, so at most 511 characters are written and the last stays
    // zero. This matters because registry strings need not be stored with a terminator. A longer
    // path fails the query and gives 0.
    DWORD size = kServerPathBytes - sizeof(WCHAR);
    DWORD type = 0;
    LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    // Closed before the status is tested, so every return below leaves no key open.
    RegCloseKey(key);
    // Without a path there is nothing to register: the tool is not started for an empty argument.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || path[0] == u'\0')
        return 0;

    // The path is passed as one argument, never spliced into a command line.
    std::u16string tool = registrationToolPath();
    HANDLE process = win::spawnProcess(tool, {kRegistrationTool, kSilentOption, path});
    if (!process)
        return 0;
    // Closing the handle does not end the process. Nobody waits for it, so 1 means the tool was
    // started, not that it registered anything.
    CloseHandle(process);
    return 1;
}
