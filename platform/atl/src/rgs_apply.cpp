// Applying a parsed registration script to the registry.
#include "rgs_script.h"

#include "win/errors.h"
#include "win/registry.h"

namespace ATL::rgs
{
namespace
{
bool missing(LONG err)
{
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

LONG setValue(HKEY key, const char16_t* name, const Value& v)
{
    return RegSetValueExW(key, name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
}

// The view alias ("Wow6432Node") stands in its parent here and is not a key of its own: a script's removal
// of it removes nothing, and what the script puts under it goes under the parent.
bool isViewAlias(const Key& k) { return win::namesRegistryViewAlias(k.name.c_str()); }

LONG registerKey(HKEY parent, const Key& k)
{
    if ((k.modifier == Modifier::Delete || k.modifier == Modifier::ForceRemove) && !isViewAlias(k))
    {
        LONG err = RegDeleteTreeW(parent, k.name.c_str());
        if (err != ERROR_SUCCESS && !missing(err))
            return err;
        if (k.modifier == Modifier::Delete)
            return ERROR_SUCCESS;
    }
    HKEY key = nullptr;
    LONG err = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                               &key, nullptr);
    if (err != ERROR_SUCCESS)
        return err;
    if (k.defaultValue)
        err = setValue(key, nullptr, *k.defaultValue);
    for (size_t i = 0; err == ERROR_SUCCESS && i < k.values.size(); ++i)
        err = setValue(key, k.values[i].first.c_str(), k.values[i].second);
    for (size_t i = 0; err == ERROR_SUCCESS && i < k.subkeys.size(); ++i)
        err = registerKey(key, k.subkeys[i]);
    RegCloseKey(key);
    return err;
}

// Returns the first failure but goes on with the rest, so that one stubborn key does not leave
// everything after it registered.
LONG unregisterKey(HKEY parent, const Key& k)
{
    if (k.modifier == Modifier::Delete)
        return ERROR_SUCCESS;
    if (k.modifier != Modifier::NoRemove && !isViewAlias(k))
    {
        LONG err = RegDeleteTreeW(parent, k.name.c_str());
        return missing(err) ? ERROR_SUCCESS : err;
    }
    HKEY key = nullptr;
    LONG err = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (err != ERROR_SUCCESS)
        return missing(err) ? ERROR_SUCCESS : err;
    LONG first = ERROR_SUCCESS;
    for (const auto& v : k.values)
    {
        LONG e = RegDeleteValueW(key, v.first.c_str());
        if (e != ERROR_SUCCESS && !missing(e) && first == ERROR_SUCCESS)
            first = e;
    }
    for (const Key& sub : k.subkeys)
    {
        LONG e = unregisterKey(key, sub);
        if (e != ERROR_SUCCESS && first == ERROR_SUCCESS)
            first = e;
    }
    RegCloseKey(key);
    return first;
}
} // namespace

HRESULT apply(const std::vector<Root>& script, bool bRegister)
{
    LONG first = ERROR_SUCCESS;
    for (const Root& root : script)
        for (const Key& k : root.keys)
        {
            LONG err = bRegister ? registerKey(root.hive, k) : unregisterKey(root.hive, k);
            if (err == ERROR_SUCCESS)
                continue;
            if (bRegister)
                return HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
            if (first == ERROR_SUCCESS)
                first = err;
        }
    return first == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(first));
}
} // namespace ATL::rgs
