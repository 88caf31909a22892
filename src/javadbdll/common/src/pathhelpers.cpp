/*
 * Rewrites path and class-path text and looks up files for the Java-server controller. The
 * rewriting functions work on a string copy of their input; those that take a buffer with a
 * capacity write back at most that many characters and a terminator. For a class path, the
 * configuration step first moves an entry, then expands variables, then normalises the list, and
 * each step relies on the one before. No state is kept between calls.
 */
#include "javadbdll/common/src/pathhelpers.h"

#include "javadbdll/common/src/javaserver.h"

#include "divir/env.h"
#include "divir/filesys.h"
#include "divir/numconv.h"
#include "divir/pathutil.h"
#include "module/ktlogger.h"
#include "win/errors.h"
#include "win/file.h"

#include <algorithm>
#include <new>

namespace
{
constexpr const char kAssertSource[] = "javadbdll/common/src/pathhelpers";

size_t textLength(const WCHAR* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Writes up to capacity + 1 characters, the last being the terminator, so the buffer must be one
// larger than capacity.
void storeCut(const SWCharString& text, WCHAR* buffer, size_t capacity)
{
    const size_t n = std::min(text.getNChars(), capacity);
    std::copy_n(text.c_str(), n, buffer);
    buffer[n] = 0;
}

// SplitAtChar: the parts before and after the first (or last) occurrence of ch.
bool SplitAtChar(const SWCharString& text, WCHAR ch, SWCharString& left, SWCharString& right, bool first)
{
    auto at = first ? text.findFirst(ch) : text.findLast(ch);
    if (at == text.end())
    {
        // left is filled before right is cleared because callers pass the same string as text and
        // right.
        left = text;
        right.clear();
        return false;
    }
    // The order matters for the same reason: assigning right first would overwrite text, and the
    // position would no longer be valid. The separator itself goes to neither part.
    left = text.left(at);
    right = text.right(at + 1);
    return true;
}
} // namespace

SWCharString CJavaServer::getDirectoryOfPath(const SWCharString& path)
{
    const std::u16string& text = path.str();
    // Both kinds of slash count, so "C:\KT/java\a.xml" gives "C:\KT/java\".
    const size_t at = text.find_last_of(u"\\/");
    if (at == std::u16string::npos)
        return {};
    return path.left(at + 1);
}

size_t findDelimiter(const SWCharString& text, const WCHAR* delimiter, size_t start)
{
    // An empty delimiter is refused because a plain search would report a match at start itself.
    if (!delimiter || !*delimiter || start > text.getNChars())
        return SWCharString::npos;
    return text.str().find(delimiter, start);
}

void expandEnvironmentReferences(WCHAR* buffer, const WCHAR* open, const WCHAR* close, size_t capacity)
{
    if (!buffer || !open || !close || !*open || !*close || capacity < 1)
        return;
    SWCharString text(buffer);
    const size_t openLength = textLength(open);
    const size_t closeLength = textLength(close);
    size_t from = 0;
    for (;;)
    {
        const size_t start = findDelimiter(text, open, from);
        if (start == SWCharString::npos)
            break;
        const size_t end = findDelimiter(text, close, start + 1);
        // A reference that is never closed ends the scan, and the rest of the text stays as
        // written.
        if (end == SWCharString::npos)
            break;
        // In "${JAVA}\bin" start is 0 and end is 6, so the name is the 4 characters from position
        // 2. With the value "D:\jdk", 7 characters are erased, 6 inserted, and the scan goes on at
        // position 6.
        const SWCharString name = text.mid(start + openLength, end - start - openLength);
        const SWCharString value = name.isEmpty() ? SWCharString() : SEnv::GetEnv(name);
        if (value.isEmpty())
        {
            // Going on from the closing delimiter, which lies after start, keeps the loop moving
            // past a reference it cannot replace.
            from = end;
            continue;
        }
        text.erase(start, end + closeLength - start);
        text.insert(start, value);
        from = start + value.getNChars();
    }
    storeCut(text, buffer, capacity);
}

void CJavaServer::toShortPath(WCHAR* buffer, size_t capacity)
{
    if (!buffer || !*buffer || capacity < 1)
        return;
    std::u16string shortPath(capacity + 1, u'\0');
    // The call returns the length without the terminator on success, but the required size when
    // the buffer is too small. Comparing n with capacity catches the second case before anything
    // is copied.
    const DWORD n = GetShortPathNameW(buffer, shortPath.data(), static_cast<DWORD>(capacity + 1));
    // A path that does not exist, and a short form that does not fit, give nothing.
    if (n == 0 || n > capacity)
    {
        buffer[0] = 0;
        return;
    }
    std::copy_n(shortPath.c_str(), n, buffer);
    buffer[n] = 0;
}

void CJavaServer::normalizePathList(WCHAR* buffer, WCHAR separator, size_t capacity)
{
    if (!buffer || !*buffer || capacity < 1)
        return;
    SWCharString text(buffer);
    // Quotes go before the split, so a separator inside quotes also separates. The list "C:\A
    // B\";;D:\x, quoted around its first element, comes out with "C:\A B" in quotes, then ;D:\x.
    text.replace(SWCharString(u"\""), SWCharString());
    SWCharString joined;
    SWCharString rest = text;
    bool more = true;
    while (more)
    {
        SWCharString element;
        // On the last element more becomes false, but the element is still handled before the loop
        // ends.
        more = SplitAtChar(rest, separator, element, rest, true);
        element.trim();
        if (element.isEmpty())
            continue;
        // Done before the quotes are added: on a Windows command line a backslash in front of the
        // closing quote would escape it.
        if (element.last() == u'\\')
            StripSlashOffDirEnd(element);
        if (element.contains(SWCharString(u" ")))
            element = SWCharString(u"\"") + element + u"\"";
        // An element that does not fit is left out whole: a cut one would name another file, or leave
        // a quote open.
        const size_t needed = element.getNChars() + (joined.isEmpty() ? 0 : 1);
        // The loop goes on after an element that is too long, since a later one may fit. With
        // capacity 10, "abcdef;ghijk;xy" becomes "abcdef;xy".
        if (joined.getNChars() + needed > capacity)
            continue;
        if (!joined.isEmpty())
            joined += separator;
        joined += element;
    }
    storeCut(joined, buffer, capacity);
}

SWCharString moveClasspathEntry(const SWCharString& classPath, const SWCharString& jarName, WCHAR separator,
                                const SWCharString& reference)
{
    SWCharString head = classPath;
    SWCharString tail;
    if (!reference.isEmpty())
    {
        auto at = classPath.find(reference);
        if (at != classPath.end())
        {
            // Only the text before the reference is searched; the reference and everything after
            // it are put back unchanged.
            head = classPath.left(at);
            tail = classPath.right(at);
        }
    }
    // The separator is part of the search text, so a jar that ends the list without one is not
    // found and the class path is returned as it was.
    const SWCharString needle = jarName + separator;
    auto found = head.find(needle);
    if (found == head.end())
        return classPath;
    const size_t needleAt = head.indexOf(found);
    // The entry starts after the separator before the match, which takes its directory along. The
    // test for 0 keeps the subtraction from wrapping around.
    const size_t lastSeparator = head.str().rfind(separator, needleAt == 0 ? 0 : needleAt - 1);
    const size_t entryStart =
        (lastSeparator == std::u16string::npos || lastSeparator >= needleAt) ? 0 : lastSeparator + 1;
    const size_t entryEnd = needleAt + needle.getNChars();
    const SWCharString entry = head.mid(entryStart, entryEnd - entryStart);
    // Moving K.jar in "lib\a.jar;lib\K.jar;b.jar;${CLASSPATH}" cuts positions 10 to 19 and gives
    // "lib\a.jar;b.jar;lib\K.jar;${CLASSPATH}".
    SWCharString result = head.left(entryStart) + head.mid(entryEnd);
    // The moved entry must not run into the one before it.
    if (!result.isEmpty() && result.last() != separator)
        result += separator;
    return result + entry + tail;
}

bool assignConfigString(const SWCharString& text, SWCharString& member)
{
    try
    {
        member = text;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

WCHAR* numberToText(uint32_t number, WCHAR* buffer, uint32_t radix)
{
    const SWCharString text = SWCharStringConv::ToString(number, radix);
    // The extra character copied is the terminator. No capacity is passed, so the caller must
    // provide room for the longest result: 33 characters in radix 2.
    std::copy_n(text.c_str(), text.getNChars() + 1, buffer);
    return buffer;
}

HRESULT findFilesInDirectory(const SWCharString& pattern, const SWCharString& directory,
                             std::vector<SWCharString>& found)
{
    if (pattern.isEmpty() || directory.isEmpty())
    {
        if (directory.isEmpty() && g_assertsEnabled)
            AssertToLogfile(kAssertSource, __LINE__, "!searchDirectory.isEmpty ()");
        return E_INVALIDARG;
    }
    try
    {
        if (!SFileSys::exists(directory) || !SFileSys::isDir(directory))
            return E_INVALIDARG;
        for (const FileProp& entry : SFileSys::listing(directory, pattern))
        {
            if (entry.name.isEmpty() && g_assertsEnabled)
                AssertToLogfile(kAssertSource, __LINE__, "!foundFileName.isEmpty ()");
            // Name and directory are joined without a separator, so directory must already end
            // with one. Entries that found held before the call are kept.
            found.push_back(directory + entry.name);
        }
    }
    catch (const SFileSysException&)
    {
        if (g_assertsEnabled)
            AssertToLogfile(kAssertSource, __LINE__, "false");
    }
    return S_OK;
}

SWCharString findExecutableOnPath(const SWCharString& name)
{
    SWCharString rest = SEnv::GetEnv(u"PATH");
    while (!rest.isEmpty())
    {
        SWCharString directory;
        SplitAtChar(rest, u';', directory, rest, true);
        // Empty elements, as in "a;;b", name no directory and are skipped.
        if (directory.isEmpty())
            continue;
        AppendSlashToDir(directory, u'\\');
        const SWCharString candidate = directory + name;
        // An error on one directory is swallowed, so the search goes on with the next.
        try
        {
            if (SFileSys::exists(candidate) && SFileSys::isFile(candidate) &&
                SFileSys::HasOwnerExePermission(candidate))
                return candidate;
        }
        catch (const SFileSysException&)
        {
        }
    }
    return name;
}
