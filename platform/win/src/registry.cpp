// The registry's functions over the two hives. g_registryLock guards the hives (registry_hive.h) and the
// key-handle table; it is held for the whole of each call, and while a change is written (then before the
// hive file's lock, which is only ever taken under it). A key handle holds its key: a reload of the file
// keeps the keys that are still there, and a key deleted meanwhile answers ERROR_KEY_DELETED.
#include "win/registry.h"

#include "registry_hive.h"

#include "win/codepage.h"
#include "win/environment.h"
#include "win/errors.h"
#include "win/wide.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

using win::registry::HiveId;
using win::registry::Key;
using win::registry::Value;

namespace
{
// Not recursive: an exported function that calls another one, such as RegGetValueW or
// RegSetValueW, must not hold it, since the inner call takes it again. The helpers in this
// namespace that touch hives or the table expect the caller to hold it already.
std::mutex g_registryLock;

// Where HKEY_CLASSES_ROOT lies in the machine hive. targetOf sets its depth to 2 to match these
// two segments, so a change here needs a change there.
const std::u16string_view kClassesPath[] = {u"Software", u"Classes"};

struct OpenKey
{
    HiveId hive;
    std::shared_ptr<Key> key;
    size_t depth;  // levels below the hive's root
    bool viaAlias; // opened through the view alias, so that it stands for a key it does not own
    // Rights fixed when the handle was made, with the view flags removed and MAXIMUM_ALLOWED
    // already turned into KEY_ALL_ACCESS.
    REGSAM access;
};

// Keyed by the number handed out as the HKEY. newHandle adds entries and RegCloseKey removes them;
// predefined keys have no entry here.
std::map<uintptr_t, OpenKey> g_openKeys;
uintptr_t g_nextKey = 0x10000000; // apart from the kernel handles, so that one is never taken for the other

// Compares constants only, so it may be called without the lock. Another root, such as HKEY_USERS,
// is treated as an ordinary handle and looked up in the table.
bool isPredefined(HKEY hKey)
{
    return hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER;
}

using win::registry::isViewAlias;

// The segments of a subkey path, without empty ones and without the view alias, which names the key it
// stands in; aliasLast says whether the path's last segment was the alias.
std::vector<std::u16string_view> segmentsOf(const char16_t* subKey, bool* aliasLast = nullptr)
{
    // The views point into subKey, so the caller's string must outlive the result. For example,
    // "A\\B\" with a doubled and a trailing backslash gives A and B.
    std::vector<std::u16string_view> parts;
    if (aliasLast)
        *aliasLast = false;
    if (!subKey)
        return parts;
    std::u16string_view s(subKey);
    size_t start = 0;
    // The <= lets the pass at the very end run once more with an empty part; start then becomes
    // size + 1 and the loop stops.
    while (start <= s.size())
    {
        size_t end = s.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = s.size();
        std::u16string_view part = s.substr(start, end - start);
        start = end + 1;
        // Skipped before aliasLast is touched, so a backslash after the alias does not hide that
        // the alias came last.
        if (part.empty())
            continue;
        bool alias = isViewAlias(part);
        if (aliasLast)
            *aliasLast = alias;
        if (!alias)
            parts.push_back(part);
    }
    return parts;
}

// What a handle stands for: its hive and key. HKEY_CLASSES_ROOT before anything was registered under it
// has no key yet: key is then the hive's root and missing the part of Software\Classes to create.
struct Target
{
    win::registry::Hive* hive = nullptr;
    std::shared_ptr<Key> key;
    // Views of the literals in kClassesPath, so they stay valid for as long as the target does.
    std::vector<std::u16string_view> missing;
    size_t depth = 0;
    bool viaAlias = false;
    bool predefined = false;
    REGSAM access = 0;
};

// Resolves a handle after bringing its hive in step with the file.
LONG targetOf(HKEY hKey, Target& t)
{
    HiveId id;
    if (isPredefined(hKey))
    {
        // HKEY_CLASSES_ROOT shares the machine hive with HKEY_LOCAL_MACHINE; only the starting key
        // differs.
        id = hKey == HKEY_CURRENT_USER ? HiveId::CurrentUser : HiveId::LocalMachine;
        t.predefined = true;
        t.access = KEY_ALL_ACCESS;
    }
    else
    {
        auto it = g_openKeys.find(reinterpret_cast<uintptr_t>(hKey));
        if (it == g_openKeys.end())
            return ERROR_INVALID_HANDLE;
        id = it->second.hive;
        t.key = it->second.key;
        t.depth = it->second.depth;
        t.viaAlias = it->second.viaAlias;
        t.access = it->second.access;
    }
    t.hive = &win::registry::hiveOf(id);
    win::registry::refresh(*t.hive);
    // A hive with a fault answers that fault for reads and changes alike, before its keys are
    // looked at.
    if (t.hive->fault != ERROR_SUCCESS)
        return t.hive->fault;
    // Asked only after the refresh, because the reload may be what showed that the key is gone.
    if (!t.predefined)
        return t.key->deleted() ? ERROR_KEY_DELETED : ERROR_SUCCESS;
    t.key = t.hive->root;
    if (hKey == HKEY_CLASSES_ROOT)
    {
        // Counted as 2 even while the path is missing, because a change creates both levels before
        // it goes further down.
        t.depth = 2;
        for (std::u16string_view part : kClassesPath)
        {
            // Once one segment is missing, the later ones are not looked up. With Software present
            // and Classes absent, key is Software and missing holds Classes; with neither, key is
            // the root and missing holds both.
            std::shared_ptr<Key> next = t.missing.empty() ? t.key->sharedSubkey(part) : nullptr;
            if (next)
                t.key = next;
            else
                t.missing.push_back(part);
        }
    }
    return ERROR_SUCCESS;
}

// The key to read through a target: HKEY_CLASSES_ROOT not yet created reads as an empty key.
const Key& readable(const Target& t)
{
    // One shared constant key without subkeys or values, so counts come out as 0 and lookups find
    // nothing, with no special case in the readers.
    static const Key empty;
    return t.missing.empty() ? *t.key : empty;
}

// The key to change through a target, created where it is missing; null when it was deleted meanwhile.
// Called under the hive file's lock, after the hive was read again.
std::shared_ptr<Key> createPath(std::shared_ptr<Key> k, const std::vector<std::u16string_view>& path)
{
    for (std::u16string_view part : path)
    {
        // The first call makes the key when it is absent, the second fetches the shared pointer
        // that a handle has to hold. An empty path returns the starting key unchanged.
        k->subkey(part);
        k = k->sharedSubkey(part);
    }
    return k;
}

std::shared_ptr<Key> writable(const Target& t)
{
    // targetOf asked this already, but the hive has been read again since then and the key may
    // have gone in between.
    if (t.key->deleted())
        return nullptr;
    return createPath(t.key, t.missing);
}

HKEY newHandle(const Target& t, std::shared_ptr<Key> key, size_t depth, bool viaAlias, REGSAM access)
{
    uintptr_t id = g_nextKey;
    // Closing a handle does not put its number back into use: after 0x10000000 comes 0x10000004,
    // so a stale handle is refused instead of reaching a newer key.
    g_nextKey += 4;
    // The view flags choose a view and grant nothing; both views share one tree here, so they are
    // dropped.
    REGSAM granted = access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    // allows() compares single right bits, so MAXIMUM_ALLOWED left as it is would fail every
    // check.
    if (granted & MAXIMUM_ALLOWED)
        granted = KEY_ALL_ACCESS;
    g_openKeys[id] = OpenKey{t.hive->id, std::move(key), depth, viaAlias, granted};
    return reinterpret_cast<HKEY>(id);
}

// When right has several bits, all of them must have been granted.
bool allows(const Target& t, REGSAM right) { return (t.access & right) == right; }

// A null name and an empty one both mean the key's default value, which is stored under the empty
// name.
std::u16string_view valueName(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// Copies a value's data under RegQueryValueExW's rules.
LONG copyData(DWORD type, const std::vector<BYTE>& data, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // Written before the size checks, so the caller learns the type even when the answer is
    // ERROR_MORE_DATA.
    if (lpType)
        *lpType = type;
    // Without a size pointer only the type can be asked for; a buffer of unknown length is
    // refused.
    if (!lpcbData)
        return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(data.size());
    if (!lpData)
    {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size)
    {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
        std::memcpy(lpData, data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// The count is in characters: on entry it is the room including the terminator, on success the
// length without it. "abc" needs at least 4 and reports 3.
LONG copyName(const std::u16string& name, LPWSTR out, LPDWORD cch)
{
    if (!out || !cch)
        return ERROR_INVALID_PARAMETER;
    // Unlike copyData, this leaves the count as it was and does not report the size needed;
    // RegQueryInfoKeyW gives the longest name.
    if (name.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
    out[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Keys carry no time of their own, so each key reports its hive file's time. Nanoseconds become
// FILETIME's units of 100 ns before the offset is added, so 1000 ns adds 10; a file that does not
// exist gives 0.
FILETIME fileTimeOf(const win::registry::Hive& hive)
{
    uint64_t t = hive.stamp.exists ? static_cast<uint64_t>(hive.stamp.mtimeNs / 100) + 116444736000000000ULL : 0;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
} // namespace

namespace win
{
// Any handle other than HKEY_CURRENT_USER means the machine hive. Only the path is worked out, so
// no lock is taken.
std::string registryFilePath(HKEY hive)
{
    return registry::hivePath(hive == HKEY_CURRENT_USER ? registry::HiveId::CurrentUser
                                                        : registry::HiveId::LocalMachine);
}

std::string registryFileFault(HKEY hive)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    registry::Hive& h = registry::hiveOf(hive == HKEY_CURRENT_USER ? registry::HiveId::CurrentUser
                                                                    : registry::HiveId::LocalMachine);
    // Refreshed first, so that the text tells of the file as it is now and not as it was at the
    // last registry call.
    registry::refresh(h);
    return registry::faultText(h);
}

void setRegistryFaultObserver(RegistryFaultObserver observer) { registry::setFaultObserver(observer); }

// Judges the text alone: no key is looked up and the hives are not touched, so it needs no lock.
bool namesRegistryViewAlias(const char16_t* subKey)
{
    bool aliasLast = false;
    segmentsOf(subKey, &aliasLast);
    return aliasLast;
}
} // namespace win

extern "C" LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool aliasLast = false;
    std::vector<std::u16string_view> rest = segmentsOf(lpSubKey, &aliasLast);
    // A predefined key opened without a path is handed back as it is, with no table entry;
    // RegCloseKey accepts it. When the path was the alias, a real handle is made instead, since
    // only a table entry can remember viaAlias.
    if (rest.empty() && t.predefined && !aliasLast)
    {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    // Part of Software\Classes is absent, so nothing can exist below it.
    if (!t.missing.empty())
        return ERROR_FILE_NOT_FOUND;
    // With an empty path this stays the handle's own key, and the caller gets a second,
    // independent handle to it.
    std::shared_ptr<Key> key = t.key;
    for (std::u16string_view part : rest)
        if (!(key = key->sharedSubkey(part)))
            return ERROR_FILE_NOT_FOUND;
    *phkResult = newHandle(t, std::move(key), t.depth + rest.size(), aliasLast || (rest.empty() && t.viaAlias),
                           samDesired);
    return ERROR_SUCCESS;
}

extern "C" LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

extern "C" LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                                const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions & REG_OPTION_VOLATILE)
        return ERROR_INVALID_PARAMETER; // every key here lives in a file
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool aliasLast = false;
    std::vector<std::u16string_view> rest = segmentsOf(lpSubKey, &aliasLast);
    // All names are checked before anything is created, so a bad last segment does not leave the
    // earlier ones behind. A control character or unpaired surrogate would not survive in the
    // hive's text file.
    for (std::u16string_view part : rest)
        if (!win::registry::isWritableName(part))
            return ERROR_INVALID_PARAMETER;
    // The parser refuses sections deeper than kMaxKeyDepth, so a deeper key would make the file
    // unreadable at the next load. HKEY_CLASSES_ROOT with "A\B" counts 2 + 2 = 4.
    size_t depth = t.depth + rest.size();
    if (depth > win::registry::kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    // Reopening an alias handle with an empty path keeps the mark; going down to a real subkey
    // drops it, because that key can be deleted through its own parent.
    bool viaAlias = aliasLast || (rest.empty() && t.viaAlias);
    // Open it when it is there; create it (and what is missing above it) otherwise.
    std::shared_ptr<Key> existing = t.missing.empty() ? t.key : nullptr;
    for (size_t i = 0; existing && i < rest.size(); ++i)
        existing = existing->sharedSubkey(rest[i]);
    // Opening a key that is there needs no change to the hive, so changeHive is not called.
    if (existing)
    {
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = newHandle(t, std::move(existing), depth, viaAlias, samDesired);
        return ERROR_SUCCESS;
    }
    std::shared_ptr<Key> created;
    rc = win::registry::changeHive(*t.hive, [&]() -> LONG {
        // The path is walked again from the target inside the change, since the hive may have been
        // read anew after the lookup above.
        std::shared_ptr<Key> k = writable(t);
        if (!k)
            return ERROR_KEY_DELETED;
        created = createPath(std::move(k), rest);
        return ERROR_SUCCESS;
    });
    // The handle is made only after changeHive has succeeded, so a failed write leaves no entry in
    // the table.
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpdwDisposition)
        *lpdwDisposition = REG_CREATED_NEW_KEY;
    *phkResult = newHandle(t, std::move(created), depth, viaAlias, samDesired);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, MAXIMUM_ALLOWED, nullptr, phkResult, nullptr);
}

extern "C" LONG RegCloseKey(HKEY hKey)
{
    if (isPredefined(hKey))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_registryLock);
    // erase returns how many entries it removed, so closing the same handle twice gives
    // ERROR_INVALID_HANDLE the second time.
    return g_openKeys.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // The pointer leads into the hive's tree and is good only while the lock is held, which is why
    // the copy is made before returning.
    const Value* v = readable(t).findValue(valueName(lpValueName));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    return copyData(v->type, v->data, lpType, lpData, lpcbData);
}

extern "C" LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                             PVOID pvData, LPDWORD pcbData)
{
    if ((pvData && !pcbData) || !(dwFlags & RRF_RT_ANY))
        return ERROR_INVALID_PARAMETER;
    // Stays equal to hkey unless a subkey is opened here; that comparison later decides whether
    // there is a handle to close.
    HKEY key = hkey;
    if (lpSubKey && *lpSubKey)
    {
        LONG rc = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, lpValue, nullptr, &type, nullptr, &size);
    // The four spare bytes keep the buffer pointer non-null for an empty value, so the second
    // query is a read and not another size question. size itself does not count them.
    std::vector<BYTE> data(size + 2 * sizeof(char16_t), 0);
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(key, lpValue, nullptr, &type, data.data(), &size);
    // Closed before any of the checks below, so none of their returns has to remember the handle.
    if (key != hkey)
        RegCloseKey(key);
    // Clears the caller's buffer when RRF_ZEROONFAILURE asks for it. ERROR_MORE_DATA is left out,
    // and *pcbData must still hold the buffer's size when this runs.
    auto zeroOnFailure = [&](LONG result) {
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA && (dwFlags & RRF_ZEROONFAILURE) && pvData &&
            pcbData)
            std::memset(pvData, 0, *pcbData);
        return result;
    };
    if (rc != ERROR_SUCCESS)
        return zeroOnFailure(rc);
    data.resize(size);
    bool isString = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    if (isString)
    {
        // Strings come back terminated (and a multi-string doubly), whatever was stored.
        if (data.size() % 2)
            data.push_back(0);
        // Looks at the last UTF-16 unit. A stored "A" without terminator, 41 00, becomes 41 00 00
        // 00.
        auto endsWithZero = [&] { return data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0; };
        if (!endsWithZero())
            data.insert(data.end(), {0, 0});
        // The last unit is zero by now, so only the one before it is tested: 41 00 00 00 gains two
        // bytes, and an empty list of 00 00 becomes four zeros.
        if (type == REG_MULTI_SZ && (data.size() < 4 || data[data.size() - 3] || data[data.size() - 4]))
            data.insert(data.end(), {0, 0});
    }
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND))
    {
        const auto* text = reinterpret_cast<const char16_t*>(data.data());
        // The step above made sure of a terminator; the - 1 leaves it out of the source text.
        std::u16string source(text, data.size() / 2 - 1);
        // The first call only measures. Its count includes the terminator, so the expanded data is
        // terminated as well.
        DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
        std::u16string expanded(needed, u'\0');
        ExpandEnvironmentStringsW(source.c_str(), expanded.data(), needed);
        data.assign(reinterpret_cast<const BYTE*>(expanded.data()),
                    reinterpret_cast<const BYTE*>(expanded.data() + needed));
        // From here on the value counts as REG_SZ, both for the type check and for what pdwType
        // reports.
        type = REG_SZ;
    }
    DWORD allowed = 0;
    switch (type)
    {
    case REG_NONE:
        allowed = RRF_RT_REG_NONE;
        break;
    case REG_SZ:
        // An expanded value arrives here as REG_SZ, so a caller who asked only for
        // RRF_RT_REG_EXPAND_SZ must still be let through. With RRF_NOEXPAND nothing was expanded
        // and the types stay apart.
        allowed = RRF_RT_REG_SZ | ((dwFlags & RRF_NOEXPAND) ? 0 : RRF_RT_REG_EXPAND_SZ);
        break;
    case REG_EXPAND_SZ:
        allowed = RRF_RT_REG_EXPAND_SZ;
        break;
    case REG_BINARY:
        allowed = RRF_RT_REG_BINARY;
        break;
    case REG_DWORD:
        allowed = RRF_RT_REG_DWORD;
        break;
    case REG_MULTI_SZ:
        allowed = RRF_RT_REG_MULTI_SZ;
        break;
    case REG_QWORD:
        allowed = RRF_RT_REG_QWORD;
        break;
    default:
        allowed = RRF_RT_ANY;
        break;
    }
    if (!(dwFlags & allowed))
        return zeroOnFailure(ERROR_UNSUPPORTED_TYPE);
    if (pdwType)
        *pdwType = type;
    DWORD needed = static_cast<DWORD>(data.size());
    // pvData is null too, as the first check guarantees, so the caller only wanted to know that
    // the value exists and its type fits.
    if (!pcbData)
        return ERROR_SUCCESS;
    // The size counts the terminators added above and the expanded text, so it can differ from
    // what RegQueryValueExW reports.
    if (!pvData)
    {
        *pcbData = needed;
        return ERROR_SUCCESS;
    }
    if (*pcbData < needed)
    {
        *pcbData = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(pvData, data.data(), needed);
    *pcbData = needed;
    return ERROR_SUCCESS;
}

extern "C" LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                               DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    // The name has to fit on a line of the hive file. The check needs only the argument, so it
    // comes before the lock.
    if (!win::registry::isWritableName(valueName(lpValueName)))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::vector<BYTE> data(lpData, lpData + cbData);
    return win::registry::changeHive(*t.hive, [&]() -> LONG {
        // Setting a value straight under HKEY_CLASSES_ROOT creates Software\Classes here when it
        // is not there yet.
        std::shared_ptr<Key> k = writable(t);
        if (!k)
            return ERROR_KEY_DELETED;
        k->setValue(valueName(lpValueName), dwType, data);
        return ERROR_SUCCESS;
    });
}

extern "C" LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD)
{
    if (dwType != REG_SZ || !lpData)
        return ERROR_INVALID_PARAMETER;
    HKEY key = hKey;
    if (lpSubKey && *lpSubKey)
    {
        // Creates the subkey when it is absent, with just the right that the write below needs.
        LONG rc = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    // A null name sets the default value. The size is taken from the text and the caller's count
    // is ignored: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    LONG rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                             static_cast<DWORD>((wcslen(lpData) + 1) * sizeof(char16_t)));
    if (key != hKey)
        RegCloseKey(key);
    return rc;
}

extern "C" LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string_view name = valueName(lpValueName);
    // Answers without a file change when there is nothing to remove. It also ends the call for a
    // HKEY_CLASSES_ROOT not yet created, which reads as empty, so the change below can use t.key
    // directly.
    if (!readable(t).findValue(name))
        return ERROR_FILE_NOT_FOUND;
    return win::registry::changeHive(*t.hive, [&]() -> LONG {
        if (t.key->deleted())
            return ERROR_KEY_DELETED;
        return t.key->removeValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace
{
// Deletes the key that lpSubKey names below hKey, or (tree with no subkey) everything below hKey. A hive's
// root, a predefined key and the view alias are not deleted: the alias stands in its parent, which it does
// not own. Unless the whole tree goes, a key with subkeys is refused.
LONG deleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool aliasLast = false;
    std::vector<std::u16string_view> rest = segmentsOf(lpSubKey, &aliasLast);
    // Only a null subkey means this. An empty string names the key behind the handle, which then
    // goes together with its subtree.
    bool onlyBelow = tree && !lpSubKey;
    if (aliasLast || (rest.empty() && t.viaAlias))
        return ERROR_ACCESS_DENIED;
    if (!t.missing.empty())
        return ERROR_FILE_NOT_FOUND;
    std::shared_ptr<Key> target = t.key;
    for (std::u16string_view part : rest)
        if (!(target = target->sharedSubkey(part)))
            return ERROR_FILE_NOT_FOUND;
    // A hive's root has no parent to be removed from. HKEY_CLASSES_ROOT does have one, so
    // predefined keys need the second test.
    if (!onlyBelow && (!target->parent() || (rest.empty() && t.predefined)))
        return ERROR_ACCESS_DENIED;
    // Refuses early, without starting a change; the same test runs again inside, as a subkey may
    // have appeared when the hive was read again.
    if (!tree && !target->subkeys().empty())
        return ERROR_ACCESS_DENIED;
    return win::registry::changeHive(*t.hive, [&]() -> LONG {
        if (target->deleted())
            return ERROR_FILE_NOT_FOUND;
        if (onlyBelow)
        {
            target->clear();
            return ERROR_SUCCESS;
        }
        if (!tree && !target->subkeys().empty())
            return ERROR_ACCESS_DENIED;
        // The parent is there, because a key without one was refused above and clearing only what
        // lies below has already returned.
        return target->parent()->removeSubkey(target->name()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}
} // namespace

extern "C" LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    // deleteKey would take a null path as the handle's own key. An empty string still passes and
    // does mean that key.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKey(hKey, lpSubKey, false);
}

// The view argument is ignored, since both views share the same keys.
extern "C" LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKeyW(hKey, lpSubKey); }

extern "C" LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return deleteKey(hKey, lpSubKey, true); }

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                              LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    const Key& key = readable(t);
    // The index counts in the list as it is at this call, so keys added or deleted between two
    // calls can shift the rest of an enumeration.
    if (dwIndex >= key.subkeys().size())
        return ERROR_NO_MORE_ITEMS;
    rc = copyName(key.subkeys()[dwIndex]->name(), lpName, lpcchName);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Keys have no class here, so an empty one is reported.
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = fileTimeOf(*t.hive);
    return ERROR_SUCCESS;
}

extern "C" LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName)
{
    // cchName is this function's own copy, so the length written back to it does not reach the
    // caller.
    return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                              LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const Key& key = readable(t);
    if (dwIndex >= key.values().size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = key.values()[dwIndex];
    // The name buffer is required even when only the data is wanted, since copyName refuses a null
    // one.
    rc = copyName(v.name, lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS)
        return rc;
    return copyData(v.type, v.data, lpType, lpData, lpcbData);
}

extern "C" LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                 LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                 LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                 FILETIME* lpftLastWriteTime)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    const Key& key = readable(t);
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    // Names are measured in characters without the terminator, data in bytes. For a longest name
    // of 3, RegEnumKeyExW needs room for 4.
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& k : key.subkeys())
        maxSub = std::max(maxSub, static_cast<DWORD>(k->name().size()));
    for (const Value& v : key.values())
    {
        maxName = std::max(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(key.subkeys().size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(key.values().size());
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = fileTimeOf(*t.hive);
    return ERROR_SUCCESS;
}

extern "C" LONG RegFlushKey(HKEY hKey)
{
    // Every change has reached its file when the call that made it returned.
    std::lock_guard<std::mutex> guard(g_registryLock);
    if (isPredefined(hKey))
        return ERROR_SUCCESS;
    // Nothing is left to write, so only the handle is checked.
    return g_openKeys.count(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    std::u16string subKey = win::fromUtf8(lpSubKey);
    // A null path is passed on as null and not as an empty string. The wide function takes the
    // lock, so none is held here.
    return RegOpenKeyExW(hKey, lpSubKey ? subKey.c_str() : nullptr, ulOptions, samDesired, phkResult);
}

extern "C" LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData)
{
    std::u16string name = win::fromUtf8(lpValueName);
    LPCWSTR wideName = lpValueName ? name.c_str() : nullptr;
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(hKey, wideName, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<BYTE> data(size);
    rc = RegQueryValueExW(hKey, wideName, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    data.resize(size);
    // Text has to be converted before its UTF-8 size is known, which is why even a plain size
    // question reads all the data first.
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
    {
        // An odd last byte is dropped: 7 bytes give 3 units.
        std::u16string text(data.size() / 2, u'\0');
        std::memcpy(text.data(), data.data(), text.size() * 2);
        std::string narrow = win::toUtf8(text); // keeps the terminators: they are characters of the text
        data.assign(narrow.begin(), narrow.end());
    }
    // Sizes are now those of the converted bytes: a terminated "é" is 4 bytes in the hive and 3
    // here.
    return copyData(type, data, lpType, lpData, lpcbData);
}
