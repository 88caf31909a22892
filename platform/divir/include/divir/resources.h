// Resource strings per module and locale. SResManager hands out one SResCollection per module: the
// strings of the module's own string table (win/resource.h), copied when the collection is made, so
// that a collection stays readable, also after SResManager::Terminate and after the module is gone,
// until its last reference is given back. One lock guards the manager's state; a collection is
// immutable and may be read from any thread.
#pragma once

#include "divir/refcount.h"
#include "divir/wcharstring.h"
#include "win/types.h"

#include <map>
#include <utility>

class SResCollection : public SRefCounted
{
public:
    // The string id in the locale's language; else in another locale of the same primary language, in
    // English (1033), in the neutral language, in this order; empty when the table has no string id.
    virtual SWCharString GetString(UINT id, LCID lcid) const;

    const SWCharString& moduleName() const { return m_moduleName; }
    size_t stringCount() const { return m_strings.size(); }

protected:
    friend class SResManager;
    SResCollection(const SWCharString& moduleName, std::map<std::pair<UINT, LANGID>, SWCharString> strings)
        : m_moduleName(moduleName), m_strings(std::move(strings))
    {
    }

private:
    SWCharString m_moduleName;
    std::map<std::pair<UINT, LANGID>, SWCharString> m_strings; // (id, language) -> text
};

class SResManager
{
public:
    // Counted: the manager runs from the first Initialize to the matching last Terminate, which gives
    // back the manager's own references to its collections (holders keep theirs).
    static void Initialize();
    static void Terminate();
    // The collection of the module: the string table of the module handle; with a null handle, of the
    // library moduleName in directory (loaded for the copy and unloaded again). The same collection is
    // returned again for the same name while the manager runs. Null when the manager is not running or
    // the module has no string table.
    static CSmartRefCountPtr<SResCollection> GetCollection(const SWCharString& moduleName, const SWCharString& directory,
                                                           HINSTANCE module);
};
