#include "divir/resources.h"

#include "divir/pathutil.h"
#include "win/module.h"
#include "win/resource.h"

#include <mutex>

namespace
{
constexpr LANGID kEnglishUS = 1033;

// Guarded by m_lock: both members.
struct ManagerState
{
    std::mutex m_lock;
    int m_initCount = 0;
    std::map<SWCharString, CSmartRefCountPtr<SResCollection>> m_collections; // by lower-case module name
};

ManagerState& state()
{
    static ManagerState* s = new ManagerState; // never destroyed: collections may be given back at exit
    return *s;
}

std::map<std::pair<UINT, LANGID>, SWCharString> copyStrings(HMODULE module)
{
    std::map<std::pair<UINT, LANGID>, SWCharString> strings;
    for (const KtResource* e = win::moduleResources(module); e && e->type; ++e)
        if (IS_INTRESOURCE(e->type) && e->type == RT_STRING && IS_INTRESOURCE(e->name))
            strings.emplace(std::make_pair(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(e->name)), e->language),
                            SWCharString(static_cast<const char16_t*>(e->data), e->size / 2));
    return strings;
}
} // namespace

SWCharString SResCollection::GetString(UINT id, LCID lcid) const
{
    const LANGID language = LANGIDFROMLCID(lcid);
    auto exact = m_strings.find({id, language});
    if (exact != m_strings.end())
        return exact->second;
    const LANGID primary = language & 0x3FF;
    for (auto it = m_strings.lower_bound({id, 0}); it != m_strings.end() && it->first.first == id; ++it)
        if (primary != 0 && (it->first.second & 0x3FF) == primary)
            return it->second;
    for (LANGID fallback : {kEnglishUS, LANGID{0}})
    {
        auto it = m_strings.find({id, fallback});
        if (it != m_strings.end())
            return it->second;
    }
    return SWCharString();
}

void SResManager::Initialize()
{
    ManagerState& s = state();
    std::lock_guard<std::mutex> hold(s.m_lock);
    ++s.m_initCount;
}

void SResManager::Terminate()
{
    ManagerState& s = state();
    std::map<SWCharString, CSmartRefCountPtr<SResCollection>> released;
    {
        std::lock_guard<std::mutex> hold(s.m_lock);
        if (s.m_initCount == 0 || --s.m_initCount > 0)
            return;
        released.swap(s.m_collections);
    }
    // released gives its references back here, outside the lock.
}

CSmartRefCountPtr<SResCollection> SResManager::GetCollection(const SWCharString& moduleName, const SWCharString& directory,
                                                               HINSTANCE module)
{
    ManagerState& s = state();
    SWCharString key = moduleName;
    key.toLower();
    {
        std::lock_guard<std::mutex> hold(s.m_lock);
        if (s.m_initCount == 0)
            return CSmartRefCountPtr<SResCollection>();
        auto cached = s.m_collections.find(key);
        if (cached != s.m_collections.end())
            return cached->second;
    }

    // The strings are read without the lock: loading a module runs its initialisers, and a module that
    // asks for its own collection while it attaches would otherwise wait for itself.
    std::map<std::pair<UINT, LANGID>, SWCharString> strings;
    if (module)
        strings = copyStrings(module);
    else if (!moduleName.isEmpty())
    {
        SWCharString path = directory;
        AppendSlashToDir(path);
        path.append(moduleName);
        if (HMODULE loaded = LoadLibraryW(path.c_str()))
        {
            strings = copyStrings(loaded);
            FreeLibrary(loaded);
        }
    }
    if (strings.empty())
        return CSmartRefCountPtr<SResCollection>();
    auto collection = CSmartRefCountPtr<SResCollection>::adopt(new SResCollection(moduleName, std::move(strings)));

    std::lock_guard<std::mutex> hold(s.m_lock);
    if (s.m_initCount == 0)
        return CSmartRefCountPtr<SResCollection>();
    // Whoever filled the cache first while the lock was free is the one every caller shares.
    return s.m_collections.emplace(key, collection).first->second;
}
