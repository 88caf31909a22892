// The registry's hives and key handles. g_registryLock guards both hives and the key-handle table; it is
// held for the whole of each call, and while a change is written (then after the hive file's lock, which
// is only ever taken under it). A key handle names its key by path, so that it stays valid across
// reloads of the file; a key that was deleted meanwhile answers ERROR_KEY_DELETED.
#include "win/registry.h"

#include "registry_tree.h"

#include "win/codepage.h"
#include "win/environment.h"
#include "win/errors.h"
#include "win/wide.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using win::registry::Key;
using win::registry::Value;

namespace
{
enum class HiveId
{
    LocalMachine,
    CurrentUser,
};

// What identifies a file's contents on disk without reading it: a rename gives a new inode, a rewrite in
// place a new size or modification time.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

struct Hive
{
    HiveId id;
    std::u16string_view rootName;
    std::string path;   // the file the tree was read from
    bool loaded = false;
    LONG fault = ERROR_SUCCESS; // ERROR_BADDB (does not parse) or ERROR_CANTREAD; the tree is then empty
    FileStamp stamp;
    Key root;
};

std::mutex g_registryLock;
Hive g_localMachine{HiveId::LocalMachine, u"HKEY_LOCAL_MACHINE", {}, false, ERROR_SUCCESS, {}, {}};
Hive g_currentUser{HiveId::CurrentUser, u"HKEY_CURRENT_USER", {}, false, ERROR_SUCCESS, {}, {}};

const std::vector<std::u16string> kClassesPrefix = {u"Software", u"Classes"};

struct OpenKey
{
    HiveId hive;
    std::vector<std::u16string> path; // names from the hive's root
    REGSAM access;
};

std::map<uintptr_t, OpenKey> g_openKeys;
uintptr_t g_nextKey = 0x10000000; // apart from the kernel handles, so that one is never taken for the other

std::string configDirectory()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/ktlov";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
    {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.config/ktlov";
}

std::string hivePath(HiveId id)
{
    const char* variable = id == HiveId::LocalMachine ? "KTLOV_REGISTRY_HKLM" : "KTLOV_REGISTRY_HKCU";
    if (const char* set = std::getenv(variable); set && *set)
        return set;
    return configDirectory() + (id == HiveId::LocalMachine ? "/hklm.reg" : "/hkcu.reg");
}

Hive& hiveOf(HiveId id) { return id == HiveId::LocalMachine ? g_localMachine : g_currentUser; }

std::vector<win::registry::RootName> rootNamesOf(const Hive& hive)
{
    if (hive.id == HiveId::LocalMachine)
        return {{u"HKEY_LOCAL_MACHINE", {}}, {u"HKEY_CLASSES_ROOT", kClassesPrefix}};
    return {{u"HKEY_CURRENT_USER", {}}};
}

bool readWholeFile(const std::string& path, std::string& bytes, struct stat& st, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    bytes.clear();
    char buf[65536];
    while (ok)
    {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

// Brings the hive in step with its file: read on first use, when the settings name another file, and when
// the file changed on disk.
void refresh(Hive& hive)
{
    std::string path = hivePath(hive.id);
    struct stat st;
    FileStamp now;
    if (::stat(path.c_str(), &st) == 0)
        now = stampOf(st);
    if (hive.loaded && path == hive.path && now == hive.stamp)
        return;
    hive.path = path;
    hive.loaded = true;
    hive.fault = ERROR_SUCCESS;
    hive.root = Key{};
    hive.stamp = now;
    if (!now.exists)
        return;
    std::string bytes;
    int error = 0;
    if (!readWholeFile(path, bytes, st, error))
    {
        hive.fault = error == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
        hive.stamp = error == ENOENT ? FileStamp{} : now;
        return;
    }
    hive.stamp = stampOf(st);
    if (!win::registry::parseRegFile(bytes, rootNamesOf(hive), hive.root).empty())
    {
        hive.fault = ERROR_BADDB;
        hive.root = Key{};
    }
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void makeDirectories(const std::string& dir)
{
    if (dir.empty())
        return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return;
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeDirectories(dir.substr(0, slash));
    ::mkdir(dir.c_str(), 0700);
}

// Writes the hive's tree over its file: a temporary file in the same directory, flushed, then renamed
// over the old one, so that a reader sees either file whole.
LONG writeHive(Hive& hive)
{
    std::string text = win::registry::formatRegFile(hive.root, hive.rootName);
    // A file that is a link is replaced where it points, and keeps its permissions.
    std::string target = hive.path;
    char resolved[PATH_MAX];
    struct stat old;
    bool existed = ::stat(hive.path.c_str(), &old) == 0;
    if (existed && ::realpath(hive.path.c_str(), resolved))
        target = resolved;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::random_device random;
    std::string temp = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(random());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return ERROR_CANTWRITE;
    if (existed)
        ::fchmod(fd, old.st_mode & 07777);
    struct stat st;
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    hive.stamp = stampOf(st);
    return ERROR_SUCCESS;
}

// Applies a change to a hive and writes it back. Under the file's lock the hive is read again first, so
// that a change made meanwhile by another process is kept; a file that does not parse is left alone.
template <class Change> LONG changeHive(Hive& hive, Change change)
{
    std::string path = hivePath(hive.id);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        makeDirectories(path.substr(0, slash));
    int lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return ERROR_CANTWRITE;
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    refresh(hive);
    LONG rc = hive.fault;
    if (rc == ERROR_SUCCESS)
    {
        rc = change();
        if (rc == ERROR_SUCCESS)
            rc = writeHive(hive);
        if (rc != ERROR_SUCCESS)
            hive.loaded = false; // the tree may hold a change that did not reach the file: read it again
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return rc;
}

// A name the file can hold: the .reg format has no way to write a control character in a name.
bool isWritableName(std::u16string_view name)
{
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool isWowSegment(std::u16string_view s) { return win::registry::fold(s) == u"wow6432node"; }

void appendPath(std::vector<std::u16string>& path, const char16_t* subKey)
{
    if (!subKey)
        return;
    std::u16string_view s(subKey);
    size_t start = 0;
    while (start <= s.size())
    {
        size_t end = s.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = s.size();
        std::u16string_view part = s.substr(start, end - start);
        if (!part.empty() && !isWowSegment(part))
            path.emplace_back(part);
        start = end + 1;
    }
}

// What a handle names: its hive, the path from the hive's root and its access.
struct Target
{
    Hive* hive = nullptr;
    std::vector<std::u16string> path;
    REGSAM access = 0;
};

LONG targetOf(HKEY hKey, Target& t)
{
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER)
    {
        t.hive = &hiveOf(hKey == HKEY_CURRENT_USER ? HiveId::CurrentUser : HiveId::LocalMachine);
        t.path = hKey == HKEY_CLASSES_ROOT ? kClassesPrefix : std::vector<std::u16string>{};
        t.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto it = g_openKeys.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == g_openKeys.end())
        return ERROR_INVALID_HANDLE;
    t.hive = &hiveOf(it->second.hive);
    t.path = it->second.path;
    t.access = it->second.access;
    return ERROR_SUCCESS;
}

Key* walk(Key& root, const std::vector<std::u16string>& path)
{
    Key* k = &root;
    for (const std::u16string& p : path)
        if (!(k = k->findSubkey(p)))
            return nullptr;
    return k;
}

// The key a handle names, read fresh from its file.
LONG keyOf(HKEY hKey, Target& t, Key*& key, bool predefinedMayBeMissing = true)
{
    LONG rc = targetOf(hKey, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    refresh(*t.hive);
    if (t.hive->fault != ERROR_SUCCESS)
        return t.hive->fault;
    key = walk(t.hive->root, t.path);
    if (!key)
    {
        // HKEY_CLASSES_ROOT exists before anything was registered under it.
        static Key empty;
        if (predefinedMayBeMissing && hKey == HKEY_CLASSES_ROOT)
        {
            empty = Key{};
            key = &empty;
            return ERROR_SUCCESS;
        }
        return ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

HKEY newHandle(const Target& t, REGSAM access)
{
    uintptr_t id = g_nextKey;
    g_nextKey += 4;
    REGSAM granted = access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (granted & MAXIMUM_ALLOWED)
        granted = KEY_ALL_ACCESS;
    g_openKeys[id] = OpenKey{t.hive->id, t.path, granted};
    return reinterpret_cast<HKEY>(id);
}

bool allows(const Target& t, REGSAM right) { return (t.access & right) == right; }

DWORD byteSize(const std::vector<BYTE>& data) { return static_cast<DWORD>(data.size()); }

std::u16string valueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Copies a value's data under RegQueryValueExW's rules.
LONG copyData(const Value& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpType)
        *lpType = v.type;
    if (!lpcbData)
        return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD size = byteSize(v.data);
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
    if (size)
        std::memcpy(lpData, v.data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG copyName(const std::u16string& name, LPWSTR out, LPDWORD cch)
{
    if (!out || !cch)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
    out[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

FILETIME fileTimeOf(const Hive& hive)
{
    uint64_t t = hive.stamp.exists ? static_cast<uint64_t>(hive.stamp.mtimeNs / 100) + 116444736000000000ULL : 0;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
} // namespace

namespace win
{
std::string registryFilePath(HKEY hive)
{
    return hivePath(hive == HKEY_CURRENT_USER ? HiveId::CurrentUser : HiveId::LocalMachine);
}
} // namespace win

extern "C" LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::u16string> rest;
    appendPath(rest, lpSubKey);
    for (const std::u16string& part : rest)
    {
        key = key->findSubkey(part);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        t.path.push_back(key->name);
    }
    *phkResult = newHandle(t, samDesired);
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
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::u16string> rest;
    appendPath(rest, lpSubKey);
    for (const std::u16string& part : rest)
        if (!isWritableName(part))
            return ERROR_INVALID_PARAMETER;
    if (t.path.size() + rest.size() > win::registry::kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    // Open it when it is there; create it (and what is missing above it) otherwise.
    Key* existing = key;
    std::vector<std::u16string> found = t.path;
    for (const std::u16string& part : rest)
    {
        existing = existing ? existing->findSubkey(part) : nullptr;
        if (existing)
            found.push_back(existing->name);
    }
    if (existing)
    {
        t.path = found;
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = newHandle(t, samDesired);
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string> created;
    rc = changeHive(*t.hive, [&]() -> LONG {
        Key* k = &t.hive->root;
        created.clear();
        for (const std::u16string& p : t.path)
        {
            k = &k->subkey(p);
            created.push_back(k->name);
        }
        for (const std::u16string& p : rest)
        {
            k = &k->subkey(p);
            created.push_back(k->name);
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    t.path = created;
    if (lpdwDisposition)
        *lpdwDisposition = REG_CREATED_NEW_KEY;
    *phkResult = newHandle(t, samDesired);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, MAXIMUM_ALLOWED, nullptr, phkResult, nullptr);
}

extern "C" LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_registryLock);
    return g_openKeys.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Value* v = key->findValue(valueName(lpValueName));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    return copyData(*v, lpType, lpData, lpcbData);
}

extern "C" LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                             PVOID pvData, LPDWORD pcbData)
{
    if ((pvData && !pcbData) || !(dwFlags & RRF_RT_ANY))
        return ERROR_INVALID_PARAMETER;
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
    std::vector<BYTE> data(size + 2 * sizeof(char16_t), 0);
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(key, lpValue, nullptr, &type, data.data(), &size);
    if (key != hkey)
        RegCloseKey(key);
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
        auto endsWithZero = [&] { return data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0; };
        if (!endsWithZero())
            data.insert(data.end(), {0, 0});
        if (type == REG_MULTI_SZ && (data.size() < 4 || data[data.size() - 3] || data[data.size() - 4]))
            data.insert(data.end(), {0, 0});
    }
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND))
    {
        const auto* text = reinterpret_cast<const char16_t*>(data.data());
        std::u16string source(text, data.size() / 2 - 1);
        DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
        std::u16string expanded(needed, u'\0');
        ExpandEnvironmentStringsW(source.c_str(), expanded.data(), needed);
        data.assign(reinterpret_cast<const BYTE*>(expanded.data()),
                    reinterpret_cast<const BYTE*>(expanded.data() + needed));
        type = REG_SZ;
    }
    DWORD allowed = 0;
    switch (type)
    {
    case REG_NONE:
        allowed = RRF_RT_REG_NONE;
        break;
    case REG_SZ:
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
    if (!pcbData)
        return ERROR_SUCCESS;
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
    if (lpValueName && !isWritableName(lpValueName))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key, false);
    if (rc == ERROR_KEY_DELETED && hKey == HKEY_CLASSES_ROOT)
        rc = ERROR_SUCCESS; // created with the value below
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Value v;
    v.name = valueName(lpValueName);
    v.type = dwType;
    v.data.assign(lpData, lpData + cbData);
    return changeHive(*t.hive, [&]() -> LONG {
        Key* k = walk(t.hive->root, t.path);
        if (!k && hKey == HKEY_CLASSES_ROOT)
        {
            k = &t.hive->root;
            for (const std::u16string& p : t.path)
                k = &k->subkey(p);
        }
        if (!k)
            return ERROR_KEY_DELETED;
        if (Value* existing = k->findValue(v.name))
        {
            existing->type = v.type;
            existing->data = v.data;
        }
        else
            k->values.push_back(v);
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
        LONG rc = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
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
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string name = valueName(lpValueName);
    if (!key->findValue(name))
        return ERROR_FILE_NOT_FOUND;
    return changeHive(*t.hive, [&]() -> LONG {
        Key* k = walk(t.hive->root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        return k->removeValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace
{
// Deletes the key at path + rest, or everything below it; refuses a hive's root and, unless the whole
// tree goes, a key with subkeys.
LONG deleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::u16string> path = t.path;
    appendPath(path, lpSubKey);
    Key* target = walk(t.hive->root, path);
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    bool onlyBelow = tree && !lpSubKey;
    if (!onlyBelow && path.empty())
        return ERROR_ACCESS_DENIED;
    if (!tree && !target->subkeys.empty())
        return ERROR_ACCESS_DENIED;
    return changeHive(*t.hive, [&]() -> LONG {
        Key* k = walk(t.hive->root, path);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
        if (onlyBelow)
        {
            k->subkeys.clear();
            k->values.clear();
            return ERROR_SUCCESS;
        }
        if (!tree && !k->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
        Key* parent = walk(t.hive->root, parentPath);
        return parent && parent->removeSubkey(path.back()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}
} // namespace

extern "C" LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKey(hKey, lpSubKey, false);
}

extern "C" LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKeyW(hKey, lpSubKey); }

extern "C" LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return deleteKey(hKey, lpSubKey, true); }

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                              LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (dwIndex >= key->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    rc = copyName(key->subkeys[dwIndex]->name, lpName, lpcchName);
    if (rc != ERROR_SUCCESS)
        return rc;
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
    return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                              LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!allows(t, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (dwIndex >= key->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = key->values[dwIndex];
    rc = copyName(v.name, lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS)
        return rc;
    return copyData(v, lpType, lpData, lpcbData);
}

extern "C" LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                 LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                 LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                 FILETIME* lpftLastWriteTime)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    Target t;
    Key* key = nullptr;
    LONG rc = keyOf(hKey, t, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& k : key->subkeys)
        maxSub = std::max(maxSub, static_cast<DWORD>(k->name.size()));
    for (const Value& v : key->values)
    {
        maxName = std::max(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max(maxData, byteSize(v.data));
    }
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(key->subkeys.size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(key->values.size());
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
    Target t;
    return targetOf(hKey, t);
}

extern "C" LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    std::u16string subKey = win::fromUtf8(lpSubKey);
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
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
    {
        std::u16string text(data.size() / 2, u'\0');
        std::memcpy(text.data(), data.data(), text.size() * 2);
        std::string narrow = win::toUtf8(text); // keeps the terminators: they are characters of the text
        data.assign(narrow.begin(), narrow.end());
    }
    Value v;
    v.type = type;
    v.data = std::move(data);
    return copyData(v, lpType, lpData, lpcbData);
}
