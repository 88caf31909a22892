#include "module/searchpath.h"

#include "divir/env.h"
#include "divir/filesys.h"
#include "divir/pathutil.h"
#include "lovcursor/registryoption.h"
#include "module/ktlogger.h"
#include "win/environment.h"
#include "win/errors.h"
#include "win/module.h"
#include "win/wide.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{
constexpr const char kAssertSource[] = "searchpath";
constexpr int kEmptyDirectoryAssertLine = 415;
constexpr int kEmptyFileNameAssertLine = 432;
constexpr int kListingFailedAssertLine = 441;

constexpr UINT kSilentErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
constexpr DWORD kModuleNameChars = MAX_PATH;

// The sibling database-driver library, whose directory the registry names, and the rule for PATH.
constexpr const WCHAR kSiblingDriverFile[] = u"ktdb_nalvor.dll";
constexpr const WCHAR kDefaultKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\default";
constexpr const WCHAR kBinDirValue[] = u"BINDIR";
constexpr UINT kBinDirChars = 512;
constexpr size_t kMaxPathVariableChars = 65534;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The module's file name, or false when it cannot be read or does not fit (a cut name would name
// another directory).
bool readModuleFileName(HMODULE module, SWCharString& name)
{
    WCHAR buffer[kModuleNameChars] = {};
    DWORD length = GetModuleFileNameW(module, buffer, kModuleNameChars);
    if (length == 0 || length >= kModuleNameChars)
        return false;
    name = SWCharString(buffer, length);
    return true;
}

// Drive and directory of a file name, with the separator that ends the directory.
SWCharString directoryOf(const SWCharString& fileName)
{
    WCHAR drive[kModuleNameChars] = {};
    WCHAR directory[kModuleNameChars] = {};
    _wsplitpath(fileName.c_str(), drive, directory, nullptr, nullptr);
    return SWCharString(drive) + directory;
}

SWCharString moduleDirectoryOrEmpty(HMODULE module)
{
    SWCharString name;
    if (!readModuleFileName(module, name))
        return SWCharString();
    return directoryOf(name);
}

// One pass over text; returns whether it expanded any reference. False as well when the pass would
// make the text longer than limit: values that refer to themselves more than once double the text on
// every pass, and the caller then keeps what the last complete pass gave.
bool expandOnePass(const SWCharString& text, size_t limit, SWCharString& result)
{
    result.clear();
    bool expanded = false;
    SWCharString rest = text;
    while (!rest.isEmpty())
    {
        SWCharString before, after;
        if (!SplitAtChar(rest, u'%', before, after, true))
        {
            result += rest;
            break;
        }
        // Without a closing '%' the reference runs to the end of the text: "50%" is "50", and
        // "x%NAME" is "x" and the value of NAME.
        SWCharString name, remainder;
        SplitAtChar(after, u'%', name, remainder, true);
        result += before;
        if (!name.isEmpty())
            result += SEnv::GetEnv(name);
        if (result.getNChars() > limit)
            return false;
        expanded = true;
        rest = remainder;
    }
    return expanded;
}

SWCharString readPathVariable()
{
    std::u16string value;
    DWORD size = GetEnvironmentVariableW(u"PATH", nullptr, 0);
    // PATH may grow between the size query and the read: ask again with the larger size.
    while (size > 0)
    {
        value.assign(size, u'\0');
        DWORD length = GetEnvironmentVariableW(u"PATH", value.data(), size);
        if (length < size)
        {
            value.resize(length);
            break;
        }
        size = length;
    }
    if (size == 0)
        value.clear();
    return SWCharString(std::move(value));
}

void putBinDirInFrontOfPath()
{
    WCHAR binDir[kBinDirChars] = {};
    if (!ReadRegistryOption(kDefaultKey, nullptr, kBinDirValue, binDir, kBinDirChars) || binDir[0] == u'\0')
        return;
    SWCharString bin(binDir);
    SWCharString path = readPathVariable();
    if (path.contains(bin))
        return;
    if (bin.getNChars() + path.getNChars() + 1 >= kMaxPathVariableChars)
        return;
    // An unset PATH becomes the driver's directory alone.
    SWCharString newPath = path.isEmpty() ? bin : bin + u";" + path;
    SetEnvironmentVariableW(u"PATH", newPath.c_str());
}
} // namespace

bool SplitAtChar(const SWCharString& text, char16_t ch, SWCharString& left, SWCharString& right, bool first)
{
    SWCharString::iterator pos = first ? text.findFirst(ch) : text.findLast(ch);
    if (pos == text.end())
    {
        left = text;
        right.clear();
        return false;
    }
    // Both parts are taken before either output is written: an output may be the text itself.
    SWCharString before = text.left(pos);
    SWCharString after = text.right(pos + 1);
    left = std::move(before);
    right = std::move(after);
    return true;
}

HMODULE LoadLibrarySilently(const SWCharString& path)
{
    UINT previous = SetErrorMode(kSilentErrorMode);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(previous);
    return module;
}

SWCharString GetPathHead(const SWCharString& path)
{
    SWCharString directory, name, extension;
    SplitPathEx(path, u'\\', directory, name, extension);
    return directory;
}

SWCharString GetPathTail(const SWCharString& path)
{
    SWCharString directory, name, extension;
    SplitPathEx(path, u'\\', directory, name, extension);
    return name + extension;
}

HRESULT GetModuleDirectory(HMODULE module, SWCharString& directory)
{
    directory.clear();
    SWCharString name;
    if (!readModuleFileName(module, name))
        return E_UNEXPECTED;
    directory = directoryOf(name);
    return S_OK;
}

SWCharString BuildModuleSearchPath(HMODULE module)
{
    SWCharString result = moduleDirectoryOrEmpty(nullptr);
    if (module)
    {
        SWCharString second = moduleDirectoryOrEmpty(module);
        if (!second.isEmpty())
        {
            if (!result.isEmpty())
                result += u';';
            result += second;
        }
    }
    return result;
}

void ExpandPercentReferences(const SWCharString& text, SWCharString& expanded)
{
    expanded = text;
    const size_t limit = text.getNChars() + kMaxExpandedGrowth;
    SWCharString next;
    for (int pass = 0; pass < kMaxExpansionPasses && expanded.findFirst(u'%') != expanded.end(); ++pass)
    {
        if (!expandOnePass(expanded, limit, next))
            break;
        expanded = next;
    }
}

HRESULT SplitSearchPath(const SWCharString& searchPath, std::vector<SWCharString>& directories)
{
    if (searchPath.isEmpty())
        return S_OK;
    SWCharString rest;
    ExpandPercentReferences(searchPath, rest);
    bool more = !rest.isEmpty();
    while (more)
    {
        SWCharString entry, remainder;
        more = SplitAtChar(rest, u';', entry, remainder, true);
        rest = remainder;
        if (entry.isEmpty())
            continue;
        if (!isSeparator(entry.last()))
            entry += u'\\';
        directories.push_back(entry);
    }
    return S_OK;
}

HMODULE LoadLibraryOnSearchPath(const SWCharString& fileName, const SWCharString& searchPath)
{
    if (fileName.compareNoCase(SWCharString(kSiblingDriverFile)) == 0)
        putBinDirInFrontOfPath();
    if (searchPath.isEmpty())
        return LoadLibrarySilently(fileName);
    std::vector<SWCharString> directories;
    if (FAILED(SplitSearchPath(searchPath, directories)))
        return nullptr;
    for (const SWCharString& directory : directories)
        if (HMODULE module = LoadLibrarySilently(directory + fileName))
            return module;
    return nullptr;
}

HRESULT FindFilesOnSearchPath(const SWCharString& pattern, const SWCharString& searchPath,
                              std::vector<SWCharString>& files)
{
    if (pattern.isEmpty() || searchPath.isEmpty())
        return E_INVALIDARG;
    std::vector<SWCharString> directories;
    HRESULT hr = SplitSearchPath(searchPath, directories);
    if (FAILED(hr))
        return hr;
    for (const SWCharString& directory : directories)
    {
        if (g_assertsEnabled && directory.isEmpty())
            AssertToLogfile(kAssertSource, kEmptyDirectoryAssertLine, "!searchDirectory.isEmpty ()");
        try
        {
            if (!SFileSys::exists(directory) || !SFileSys::isDir(directory))
                continue;
            for (const FileProp& entry : SFileSys::listing(directory, pattern))
            {
                if (g_assertsEnabled && entry.name.isEmpty())
                    AssertToLogfile(kAssertSource, kEmptyFileNameAssertLine, "!foundFileName.isEmpty ()");
                files.push_back(directory + entry.name);
            }
        }
        catch (const SFileSysException&)
        {
            if (g_assertsEnabled)
                AssertToLogfile(kAssertSource, kListingFailedAssertLine, "false");
        }
    }
    return S_OK;
}

DATE DbTimestampToOleDate(const DbTimestamp& timestamp)
{
    double datePart;
    if (timestamp.julianDay == -1)
    {
        datePart = kOleDateNoDate;
    }
    else
    {
        // A shift from the registry may be any 32-bit number; the day is kept within the field, as
        // the reverse conversion keeps it.
        const double shifted = std::trunc(timestamp.julianDay + GetNumberOfYearToShift() * 365.25);
        const auto z = static_cast<int32_t>(std::clamp(shifted, double(INT32_MIN), double(INT32_MAX)));
        if (z < kOleDateZeroJulianDay)
        {
            SYSTEMTIME st{};
            int16_t year = 0;
            JulianDayToDate(z, year, st.wMonth, st.wDay);
            st.wYear = static_cast<WORD>(year);
            if (!SystemTimeToVariantTime(&st, &datePart))
                datePart = 0.0;
        }
        else
        {
            datePart = z - kOleDateZeroJulianDay;
        }
    }
    if (timestamp.secondsOfDay == -1)
        return datePart;
    double t = (timestamp.nanoseconds / 1000000000.0 + timestamp.secondsOfDay) / 86400.0;
    return datePart >= 0.0 ? datePart + t : datePart - t;
}
