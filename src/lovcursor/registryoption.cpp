/*
 * Joins the key path once and tries it under the current user's root, then the local machine's; a
 * user value that is empty or too long counts as a miss, so the machine's value can still answer.
 */
#include "lovcursor/registryoption.h"

#include "divir/registry.h"
#include "divir/wcharstring.h"

#include <algorithm>

BOOL ReadRegistryString(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, UINT capacity)
{
    Registry key(SWCharString(), SWCharString(keyPath), root, true);
    SWCharString value = key.ReadValue(SWCharString(valueName), SWCharString());
    // The terminator takes a place of its own: a capacity of 512 holds at most 511 characters.
    // Checking before the copy leaves the buffer untouched on refusal.
    if (value.isEmpty() || value.getNChars() + 1 > capacity)
        return FALSE;
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.getNChars()] = u'\0';
    return TRUE;
}

bool ReadRegistryOption(const WCHAR* baseKey, const WCHAR* subKey, const WCHAR* valueName, WCHAR* buffer,
                        UINT capacity)
{
    if (!baseKey || !valueName || !buffer || capacity == 0 || baseKey[0] == u'\0')
        return false;
    SWCharString path(baseKey);
    if (subKey)
    {
        if (subKey[0] != u'\\' && path.last() != u'\\')
            path += u'\\';
        path += subKey;
    }
    if (ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), valueName, buffer, capacity))
        return true;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, path.c_str(), valueName, buffer, capacity);
}
