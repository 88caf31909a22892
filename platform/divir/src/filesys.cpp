/*
 * Answers questions about paths and lists the files of a directory. exists, isFile and isDir share
 * attributes, which separates three outcomes: found, not there, and a failure that is thrown as
 * SFileSysException. The two permission checks read the POSIX mode bits with stat or lstat
 * instead.
 */
#include "divir/filesys.h"

#include "divir/pathutil.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/lasterror.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
[[noreturn]] void fail(const char* what, const SWCharString& path, DWORD code)
{
    throw SFileSysException(std::string(what) + " " + path.toUtf8() + " (error " + std::to_string(code) + ")", code);
}

bool notThere(DWORD code)
{
    return code == static_cast<DWORD>(ERROR_FILE_NOT_FOUND) || code == static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
}

// INVALID_FILE_ATTRIBUTES for a path that is not there.
DWORD attributes(const SWCharString& path)
{
    // An empty path throws, so exists, isFile and isDir throw for it too, where a missing path
    // gives false.
    if (path.isEmpty())
        fail("empty path", path, ERROR_INVALID_NAME);
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES && !notThere(GetLastError()))
        fail("cannot read the attributes of", path, GetLastError());
    return a;
}
} // namespace

bool SFileSys::exists(const SWCharString& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool SFileSys::isFile(const SWCharString& path)
{
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SFileSys::isDir(const SWCharString& path)
{
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SFileSys::HasOwnerExePermission(const SWCharString& path)
{
    if (!isFile(path))
        return false;
    struct stat st{};
    // stat follows a symbolic link, so the bit tested is that of the target. It is the owner's
    // bit, whoever runs the process.
    if (::stat(win::toOsPath(path.c_str()).c_str(), &st) != 0)
        fail("cannot read the permissions of", path, ERROR_ACCESS_DENIED);
    return (st.st_mode & S_IXUSR) != 0;
}

bool SFileSys::isPrivateFile(const SWCharString& path)
{
    struct stat st{};
    if (path.isEmpty() || ::lstat(win::toOsPath(path.c_str()).c_str(), &st) != 0)
        return false;
    // lstat looks at a link itself, which is no regular file and so is refused. Reading by others
    // is allowed: mode 0644 passes, 0664 does not. A failed lstat gives false here rather than an
    // exception.
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

SIArray<FileProp> SFileSys::listing(const SWCharString& dir, const SWCharString& pattern)
{
    if (!isDir(dir))
        fail("not a directory:", dir, ERROR_PATH_NOT_FOUND);
    SWCharString search = dir;
    AppendSlashToDir(search);
    search.append(pattern.isEmpty() ? SWCharString(u"*") : pattern);

    SIArray<FileProp> entries;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(search.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        const DWORD code = GetLastError();
        if (code == static_cast<DWORD>(ERROR_FILE_NOT_FOUND) || code == static_cast<DWORD>(ERROR_NO_MORE_FILES))
            return entries;
        fail("cannot list", dir, code);
    }
    do
    {
        // In a do loop, continue goes to the condition, so the next entry is still fetched.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        FileProp entry;
        entry.name = SWCharString(data.cFileName);
        entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    // Saved before FindClose, which could change it. Anything but ERROR_NO_MORE_FILES means the
    // listing broke off, and it throws rather than return a partial list.
    const DWORD code = GetLastError();
    FindClose(find);
    if (code != static_cast<DWORD>(ERROR_NO_MORE_FILES))
        fail("cannot list", dir, code);
    std::sort(entries.begin(), entries.end(),
              [](const FileProp& a, const FileProp& b) { return a.name.compareNoCase(b.name) < 0; });
    return entries;
}

SWCharString SFileSys::getTempDirname()
{
    char16_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small the result is the size needed, hence the test against MAX_PATH;
    // 0 is a failure.
    if (n == 0 || n > MAX_PATH)
        fail("no temporary directory", SWCharString(), n == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    SWCharString dir(buffer, n);
    StripSlashOffDirEnd(dir);
    return dir;
}
