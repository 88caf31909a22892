/*
 * Reads settings from the registry and answers questions about the platform and file paths.
 * Registry lookups try the current user's hive first and the local machine's second, stopping at
 * the first that answers; database options can then fall back to a string resource. Paths are
 * combined purely as text, by splitting them into pieces and resolving "." and "..", without
 * looking at the disk. Results mostly go into caller-supplied objects, with the return value
 * telling whether something was found.
 */
#include "dbdll/registryutil.h"

#include "dbdll/dbassert.h"
#include "divir/filesys.h"
#include "divir/registry.h"
#include "lovcursor/registryoption.h"
#include "module/moduleglobals.h"
#include "module/resdllmgr.h"
#include "win/errors.h"
#include "win/sysinfo.h"
#include "win/wide.h"

#include <new>

namespace
{
constexpr const char kAssertSource[] = "dbdllcommon";
constexpr int kIsDirAssertLine = 1221;
constexpr int kRelativeStartAssertLine = 1979;
constexpr int kNoPiecesAssertLine = 2053;
constexpr int kKeyOpenAssertLine = 2335;

constexpr const char16_t kDatabaseKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Database";
constexpr const char16_t kYes[] = u"Yes";
constexpr UINT kOptionChars = 512;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

SWCharString joinKey(const SWCharString& base, const SWCharString& subKey)
{
    // Adds a backslash only when neither side brings one: "A" with "B" and "A\" with "B" both give
    // "A\B".
    if ((!subKey.isEmpty() && subKey[0] == u'\\') || base.last() == u'\\')
        return base + subKey;
    return base + u"\\" + subKey;
}

bool equalsNoCase(const char16_t* a, const char16_t* b)
{
    // The locale's collation may fail on some characters and then returns _NLSCMPERROR, which is
    // not an ordering; the plain comparison decides instead.
    const int c = _wcsicoll(a, b);
    return (c == _NLSCMPERROR ? _wcsicmp(a, b) : c) == 0;
}

// The option's text, current user first; false when neither hive has one.
bool readDatabaseOption(const char16_t* subKey, const char16_t* valueName, char16_t (&text)[kOptionChars])
{
    if (!valueName)
        return false;
    // A null subKey reads the option directly from the database key.
    const SWCharString key = subKey ? joinKey(kDatabaseKey, subKey) : SWCharString(kDatabaseKey);
    // The machine hive is read only if the user read fails, so a user setting overrides the
    // machine's.
    return ReadRegistryString(HKEY_CURRENT_USER, key.c_str(), valueName, text, kOptionChars) ||
           ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), valueName, text, kOptionChars);
}

// The module's string; empty without a resource manager, as for a string that is not there.
SWCharString resourceText(uint32_t resourceId)
{
    if (!g_resourceStringManager)
        return SWCharString();
    return g_resourceStringManager->LoadStringForLocale(resourceId, SWCharString());
}

std::vector<SWCharString> pieces(const SWCharString& path)
{
    std::vector<SWCharString> out;
    SWCharString piece;
    // Runs one step past the last character so that a final piece without a separator is stored
    // too; the end test comes first, so path[i] is not read there.
    for (size_t i = 0; i <= path.getNChars(); ++i)
    {
        if (i == path.getNChars() || isSeparator(path[i]))
        {
            // Leading, trailing and doubled separators leave no empty pieces: "\a\\b/" gives "a"
            // and "b".
            if (!piece.isEmpty())
                out.push_back(piece);
            piece.clear();
        }
        else
            piece += path[i];
    }
    return out;
}
} // namespace

BOOL ReadRegistryValueFromRoot(const HKEY* root, SWCharString keyPath, SWCharString valueName, SWCharString& out)
{
    if (!root)
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(*root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    BOOL read = FALSE;
    DWORD bytes = 0;
    // Asks only for the size in bytes; the value's type is not requested, so its data is taken as
    // UTF-16 text whatever it is.
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS)
    {
        // The extra element keeps the buffer non-empty for a value of zero bytes and is not
        // counted in the size offered to the second query.
        const size_t chars = bytes / sizeof(char16_t);
        char16_t* buffer = new (std::nothrow) char16_t[chars + 1];
        DWORD size = static_cast<DWORD>(chars * sizeof(char16_t));
        if (buffer && RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                          ERROR_SUCCESS)
        {
            // Registry data may lack a terminator or contain several, so the text ends at the
            // first null or at the bytes received. Of a multi-string value only the first string
            // is kept.
            const size_t got = size / sizeof(char16_t);
            size_t n = 0;
            while (n < got && buffer[n])
                ++n;
            out = SWCharString(buffer, n);
            read = TRUE;
        }
        delete[] buffer;
    }
    // Failures of the size query, the allocation and the second query all pass through here, so
    // the key is closed on each of them; out is changed only on success.
    RegCloseKey(key);
    return read;
}

int16_t ReadRegistryValue(SWCharString baseKey, SWCharString subKey, SWCharString valueName, SWCharString& out)
{
    if (baseKey.isEmpty())
        return 0;
    const SWCharString key = joinKey(baseKey, subKey);
    // The predefined hives are macros for constant values, so local copies supply the addresses
    // the function wants.
    const HKEY user = HKEY_CURRENT_USER, machine = HKEY_LOCAL_MACHINE;
    return ReadRegistryValueFromRoot(&user, key, valueName, out) || ReadRegistryValueFromRoot(&machine, key, valueName, out)
               ? 1
               : 0;
}

BOOL EnumRegistryValuesFromRoot(const HKEY* root, const char16_t* keyPath, std::vector<SWCharString>& names,
                                std::vector<SWCharString>& values)
{
    if (!root)
        return FALSE;
    const Registry registry(SWCharString(), SWCharString(keyPath ? keyPath : u""), *root, true);
    // Success depends on the key, not on its content: an existing key without values returns TRUE
    // with nothing appended.
    if (!registry.KeyExists())
        return FALSE;
    Registry::ValueIterator it = registry.EnumValues();
    // A key without values has nothing to read: no empty pair is appended for it.
    if (!it.AtEnd())
        do
        {
            // Both vectors grow together, so equal positions belong to one value if they had equal
            // lengths on entry; earlier content is kept.
            names.push_back(it.GetName());
            values.push_back(it.GetValue());
        } while (it.NextValue());
    return TRUE;
}

int16_t EnumRegistryValues(SWCharString baseKey, SWCharString subKey, std::vector<SWCharString>& names,
                           std::vector<SWCharString>& values)
{
    if (baseKey.isEmpty())
        return 0;
    // joinKey would append a backslash for an empty subKey, so the base is then used as it is.
    const SWCharString key = subKey.isEmpty() ? baseKey : joinKey(baseKey, subKey);
    const HKEY user = HKEY_CURRENT_USER, machine = HKEY_LOCAL_MACHINE;
    // The hives are not merged: a user key that exists ends the search even if it holds no values.
    if (EnumRegistryValuesFromRoot(&user, key.c_str(), names, values))
        return 1;
    return EnumRegistryValuesFromRoot(&machine, key.c_str(), names, values) ? 1 : 0;
}

bool RegistryKeyExists(HKEY root, const char16_t* subKey)
{
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExW(root, subKey, 0, KEY_READ, &key);
    if (error == ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return true;
    }
    // Any other error, such as denied access, also gives false but is reported, because it does
    // not show that the key is absent.
    if (error != ERROR_FILE_NOT_FOUND)
        dbAssert(kAssertSource, kKeyOpenAssertLine, "err == ERROR_FILE_NOT_FOUND");
    return false;
}

BOOL IsDatabaseOptionYes(const char16_t* subKey, const char16_t* valueName)
{
    char16_t text[kOptionChars] = {};
    // A missing value and an empty one are both treated as not being "Yes".
    if (!readDatabaseOption(subKey, valueName, text) || !text[0])
        return FALSE;
    return equalsNoCase(text, kYes) ? TRUE : FALSE;
}

BOOL IsDatabaseOptionYesOrDefault(const char16_t* subKey, const char16_t* valueName, uint32_t resourceId)
{
    if (IsDatabaseOptionYes(subKey, valueName))
        return TRUE;
    // Without a resource manager the text is empty, so the default is then not "Yes".
    return resourceText(resourceId).compareNoCase(kYes) == 0 ? TRUE : FALSE;
}

SWCharString& GetDatabaseOption(SWCharString& out, const char16_t* subKey, const char16_t* valueName, uint32_t resourceId)
{
    char16_t text[kOptionChars] = {};
    // An empty stored text counts as unset and gives way to the resource string.
    if (readDatabaseOption(subKey, valueName, text) && text[0])
        out = text;
    else
        out = resourceText(resourceId);
    return out;
}

bool IsWindowsNT()
{
    OSVERSIONINFOW info{};
    // GetVersionExW requires the structure's size to be set before the call.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExW(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

int32_t IsWindows9x()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
        return 11;
    // The result has three outcomes, with 11 for a failed query, so compare it with 1 and do not
    // test it for non-zero.
    return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

SWCharString& GetTempDirectory(SWCharString& out)
{
    out = SFileSys::getTempDirname();
    return out;
}

uint8_t PathIsDirectory(const char16_t* path, uint8_t& isDirectory)
{
    const SWCharString p(path ? path : u"");
    // The return value tells whether the path exists and isDirectory what it is; a null path is
    // checked as an empty one.
    if (!SFileSys::exists(p))
    {
        isDirectory = 0;
        return 0;
    }
    try
    {
        isDirectory = SFileSys::isDir(p) ? 1 : 0;
    }
    catch (const SFileSysException&)
    {
        // isDirectory keeps the value it came in with here, and the result is still 1 because the
        // path was found.
        dbAssert(kAssertSource, kIsDirAssertLine, "false");
    }
    return 1;
}

bool IsRelativePath(const SWCharString& path)
{
    SWCharString trimmed = path;
    trimmed.trim();
    if (trimmed.getNChars() >= 2 && trimmed[0] == u'\\' && trimmed[1] == u'\\')
        return false;
    // A colon anywhere makes the path absolute. One leading separator does not: "\data" is
    // relative, which CombinePath uses to start from the drive's root.
    return trimmed.findFirst(u':') == trimmed.end();
}

SWCharString& CombinePath(SWCharString& out, const SWCharString& relativePath, const SWCharString& startingDirectory)
{
    // An empty or absolute path is returned untouched, without trimming.
    if (relativePath.isEmpty() || !IsRelativePath(relativePath))
    {
        out = relativePath;
        return out;
    }
    if (IsRelativePath(startingDirectory))
        dbAssert(kAssertSource, kRelativeStartAssertLine, "!IsRelativePath (startingDirectory)");
    SWCharString relative = relativePath;
    relative.trim();
    SWCharString start = startingDirectory;
    start.trim();
    // Remembered now because splitting into pieces drops a closing separator.
    const bool trailingSeparator = !relative.isEmpty() && isSeparator(relative.last());
    if (start.isEmpty() || !isSeparator(start.last()))
        start += u'\\';
    const bool fromRoot = !relative.isEmpty() && isSeparator(relative[0]);

    // The drive is "X:" at the start; the rest up to the last separator is the directory. Texts of any
    // length are split here, not in fixed buffers.
    SWCharString drive, directory;
    // "C:\a\b\" splits into "C:" and "\a\b\". A network start such as "\\server\share" yields no
    // drive.
    if (start.getNChars() >= 2 && start[1] == u':')
    {
        drive = start.left(2);
        directory = start.mid(2);
    }
    else
        directory = start;

    // Serves as a stack of directory names. From "C:\a\b", "..\c\" begins with a, b, drops b and
    // adds c, giving "C:\a\c\"; "\c" skips the starting directory and gives "C:\c".
    std::vector<SWCharString> list;
    if (!fromRoot)
        list = pieces(directory);
    for (const SWCharString& piece : pieces(relative))
    {
        if (piece == u".")
            continue;
        if (piece == u"..")
        {
            // A ".." with nothing left to remove is ignored, so the path cannot climb above the
            // root.
            if (!list.empty())
                list.pop_back();
            continue;
        }
        list.push_back(piece);
    }
    // A full path needs a drive and at least one piece; otherwise the trimmed relative path is
    // handed back.
    if (drive.isEmpty() || list.empty())
    {
        dbAssert(kAssertSource, kNoPiecesAssertLine, "false");
        out = relative;
        return out;
    }
    out = drive;
    // Rejoining with backslashes also turns any forward slashes of the inputs into backslashes.
    for (const SWCharString& piece : list)
        out += u"\\" + piece;
    if (trailingSeparator && out.last() != u'\\')
        out += u'\\';
    return out;
}
