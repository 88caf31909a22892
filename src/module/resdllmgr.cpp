/*
 * Ties the module's string collection to the directory the module was loaded from and turns a
 * locale text into the LCID a lookup needs, with a flag deciding whether the resource manager
 * still has to be ended.
 */
#include "module/resdllmgr.h"

#include "divir/locale.h"
#include "module/ktlogger.h"
#include "module/searchpath.h"

namespace
{
constexpr const char kAssertSource[] = ".\\resdllmgr";
constexpr int kModuleDirectoryAssertLine = 108;
constexpr LCID kDefaultLcid = 1033;
} // namespace

ResourceStringManager::~ResourceStringManager()
{
    Terminate();
    m_collection.reset();
}

void ResourceStringManager::Init(const SWCharString& moduleName, HMODULE module)
{
    SResManager::Initialize();
    SWCharString directory;
    HRESULT hr = GetModuleDirectory(module, directory);
    // A failure is only logged: the collection is then requested with an empty directory.
    if (FAILED(hr) && g_assertsEnabled)
        AssertToLogfile(kAssertSource, kModuleDirectoryAssertLine, "SUCCEEDED(hr)");
    m_collection = SResManager::GetCollection(moduleName, directory, module);
    m_initialised = true;
}

SWCharString ResourceStringManager::LoadString(UINT id, LCID lcid) const
{
    if (!m_collection)
        return SWCharString();
    return m_collection->GetString(id, lcid);
}

SWCharString ResourceStringManager::LoadStringForLocale(UINT id, const SWCharString& locale) const
{
    LCID lcid = locale.isEmpty() ? kDefaultLcid : SLocale::Rfc1766ToLcid(locale);
    return LoadString(id, lcid);
}

void ResourceStringManager::Terminate()
{
    if (!m_initialised)
        return;
    // Cleared first, so the destructor's call after an explicit Terminate does nothing.
    m_initialised = false;
    SResManager::Terminate();
}
