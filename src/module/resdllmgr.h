// The holder of the module's string collection: it starts the utility library's resource manager,
// obtains the collection for the module's name, answers lookups by id and locale, and ends the
// resource manager once, at Terminate or destruction, whichever comes first. No lock of its own: it is
// created, initialised, terminated and destroyed under g_moduleLock, and only read in between.
#pragma once

#include "divir/refcount.h"
#include "divir/resources.h"
#include "divir/wcharstring.h"
#include "win/types.h"

class ResourceStringManager
{
public:
    ResourceStringManager() = default;
    ResourceStringManager(const ResourceStringManager&) = delete;
    ResourceStringManager& operator=(const ResourceStringManager&) = delete;
    ~ResourceStringManager();

    void Init(const SWCharString& moduleName, HMODULE module);
    // Empty when there is no collection; otherwise what the collection returns for the id and locale.
    SWCharString LoadString(UINT id, LCID lcid) const;
    // An RFC 1766 locale text ("en-US"); empty means 1033.
    SWCharString LoadStringForLocale(UINT id, const SWCharString& locale) const;
    void Terminate();

private:
    CSmartRefCountPtr<SResCollection> m_collection;
    bool m_initialised = false;
};
