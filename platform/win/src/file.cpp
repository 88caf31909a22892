// Files, directories and searches. Share modes: see win/file.h for the scheme of locks; kShareLockBase is
// where its bytes lie, far beyond any data a file here holds.
#include "win/file.h"

#include "handle_table.h"
#include "os_path.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/time.h"
#include "win/wide.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using win::detail::errorFromErrno;

namespace
{
// Six bytes from here on are used, three for access and three for refusal. The 1024 left below the
// largest offset keeps base plus index from overflowing.
constexpr off_t kShareLockBase = static_cast<off_t>(INT64_MAX - 1024);

// The lock bytes: access and refusal for each of read, write and delete.
enum Right
{
    // The values are offsets into the lock bytes and also indexes into wants and refuses in
    // CreateFileW, so their order must match those arrays.
    RightRead = 0,
    RightWrite = 1,
    RightDelete = 2,
};
// Locked by a handle that has the right.
constexpr off_t accessByte(int right) { return kShareLockBase + right; }
// Locked by a handle that does not share the right; refusing delete is base + 5.
constexpr off_t refusalByte(int right) { return kShareLockBase + 3 + right; }

// Sets the last error and hands back the caller's failure value in one statement. T follows that
// value, which is why DWORD functions pass 0u.
template <class T> T failWith(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

// Asks with a write lock, because that conflicts with the read locks holdShared places. Locks of
// the same open file description are not reported, so a handle does not see its own. A failing
// query counts as not locked.
bool isLockedByOther(int fd, off_t byte)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// A read lock lets many handles mark the same byte. It belongs to the open file description and
// goes when that is closed, so nothing here unlocks it. The zeroed struct matters: these lock
// commands require l_pid to be 0.
void holdShared(int fd, off_t byte)
{
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &fl);
}

// Serialises the look-and-lock of the share check between all opens of one file. It is held for a few
// system calls; one that cannot be had within kGateWait is taken by something else (another flock of
// the file) and the open is refused as a sharing violation rather than left to hang.
constexpr auto kGateWait = std::chrono::seconds(2);

// Holds an exclusive flock for one scope. The constructor can return without the lock, so callers
// must test held() before relying on it.
class Gate
{
public:
    explicit Gate(int fd) : m_fd(fd)
    {
        // The steady clock keeps the wait right when the system time is changed.
        auto deadline = std::chrono::steady_clock::now() + kGateWait;
        for (;;)
        {
            // Tries without blocking and sleeps between attempts, since a blocking flock has no
            // time limit.
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            {
                m_held = true;
                return;
            }
            // Only a busy lock or an interrupted call is worth another try; other errors end the
            // wait at once.
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Gate()
    {
        // The explicit unlock is needed because the descriptor usually lives on in a FileObject.
        // It must still be open here, so a gate has to end before its descriptor is closed.
        if (m_held)
            flock(m_fd, LOCK_UN);
    }
    bool held() const { return m_held; }
    // A copy would unlock the same descriptor a second time.
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

private:
    int m_fd;
    bool m_held = false;
};

// The error for a path that was not found: the file, or a directory on the way to it.
DWORD notFoundError(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The parent is then the current directory or the root, which is taken to exist.
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat st;
    std::string dir = path.substr(0, slash);
    // For "a/b.txt" the answer is file not found when a is a directory, and path not found when a
    // is missing or something else.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Takes the errno value as an argument because the stat in notFoundError may change errno.
DWORD pathError(int error, const std::string& path)
{
    if (error == ENOENT)
        return notFoundError(path);
    return errorFromErrno(error);
}

// What a handle from CreateFileW refers to. Its destructor does the closing, so an open that fails
// halfway cleans up the same way as a closed handle.
struct FileObject : win::detail::KernelObject
{
    int fd = -1;
    // Carries the share locks. It equals fd when that can read, is a second descriptor for
    // write-only opens, and is -1 when no access was asked for or the file could not be opened for
    // reading.
    int lockFd = -1;
    bool canRead = false;
    bool canWrite = false;
    // Cleared when an open is refused, so that destroying the object does not delete a file others
    // are using.
    bool deleteOnClose = false;
    std::string path;
    // With inode, identifies the file that was opened, whatever its path names later.
    dev_t device = 0;
    ino_t inode = 0;

    ~FileObject() override
    {
        if (deleteOnClose)
        {
            struct stat st;
            // The path may lead to another file by now, after a rename or a replacement, so it is
            // removed only while it still names the one opened.
            if (::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode)
                ::unlink(path.c_str());
        }
        // Closing also drops the share locks held through the descriptor.
        if (fd >= 0)
            ::close(fd);
        // For most opens the two are one descriptor, which must not be closed twice.
        if (lockFd >= 0 && lockFd != fd)
            ::close(lockFd);
    }
};

// Whether the file may be deleted or renamed now: no handle holds it while refusing delete sharing.
// Called with the gate of lockFd held.
bool deleteShared(int lockFd) { return !isLockedByOther(lockFd, refusalByte(RightDelete)); }

// Runs an operation that removes or renames the file at path, under its gate, unless a handle refuses
// delete sharing.
template <class Operation> BOOL withDeleteCheck(const std::string& path, Operation op)
{
    // O_NOFOLLOW fits operations that act on a link and not on its target; O_NONBLOCK keeps the
    // open from waiting on a FIFO.
    int lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A path that cannot be opened for reading has no locks to look at, so the operation runs
    // unchecked. In each case op must set the last error itself when it returns false.
    if (lockFd < 0)
        return op() ? TRUE : FALSE;
    BOOL ok;
    {
        // The inner scope ends the gate before lockFd is closed. The operation runs inside it, so
        // no CreateFileW can pass its share check on this file in between.
        Gate gate(lockFd);
        if (!gate.held() || !deleteShared(lockFd))
            ok = failWith(ERROR_SHARING_VIOLATION, FALSE);
        else
            ok = op() ? TRUE : FALSE;
    }
    ::close(lockFd);
    return ok;
}

} // namespace

namespace win::detail
{
// Returns the full path of a regular file, or an empty string. The exact spelling wins; otherwise
// it is the first match in directory order, which is not sorted.
std::string findNoCase(const std::string& dir, const std::string& name)
{
    auto isFile = [](const std::string& path) {
        struct stat st;
        // stat follows links, so a link to a regular file counts.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    // The root is treated apart so that the result is "/name" and not "//name".
    std::string exact = (dir == "/" ? "" : dir) + "/" + name;
    if (isFile(exact))
        return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {};
    std::string found;
    std::u16string wanted = fromUtf8(name);
    while (dirent* e = ::readdir(d))
    {
        std::string candidate = (dir == "/" ? "" : dir) + "/" + e->d_name;
        // The name is compared first, which spares a stat for every other entry.
        if (_wcsicmp(fromUtf8(e->d_name).c_str(), wanted.c_str()) == 0 && isFile(candidate))
        {
            found = candidate;
            break;
        }
    }
    ::closedir(d);
    return found;
}
} // namespace win::detail

namespace win
{
// Null gives an empty path through toUtf8. Each backslash becomes a slash, and nothing else is
// changed: "a\b.txt" becomes "a/b.txt".
std::string toOsPath(const char16_t* path)
{
    std::string p = toUtf8(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}
} // namespace win

// Opens the file first, then checks and marks the sharing under the gate, then truncates, and last
// registers the handle. The order matters: the locks need an open descriptor, and a refused open
// must leave existing contents alone.
extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    if (!lpFileName || !*lpFileName)
        return failWith(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::string path = win::toOsPath(lpFileName);
    bool wantRead = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | 0x0001u /* FILE_READ_DATA */);
    bool wantWrite = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | 0x0002u /* FILE_WRITE_DATA */ |
                                        0x0004u /* FILE_APPEND_DATA */);
    bool deleteOnClose = dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
    // Deleting on close counts as delete access, so it conflicts with handles that do not share
    // delete.
    bool wantDelete = (dwDesiredAccess & (0x00010000u /* DELETE */ | GENERIC_ALL)) || deleteOnClose;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !wantWrite)
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

    int flags = O_CLOEXEC | O_NOCTTY;
    // With neither right the descriptor is still opened for reading, but canRead stays false and
    // ReadFile refuses.
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    switch (dwCreationDisposition)
    {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    // O_TRUNC is left out on purpose; the contents are cut only after the share check below.
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        break;
    default:
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    struct stat before;
    // Looked up before the open, because O_CREAT does not tell whether it made the file. The last
    // error at the end depends on it.
    bool existed = ::stat(path.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode))
    {
        // Directories open only with the backup flag and without write access. The flags are then
        // rebuilt, which drops O_CREAT.
        if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite)
            return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    }
    // Used only when the open creates the file, and reduced by the umask. 0444 lacks the owner's
    // write bit, which GetFileAttributesW reports as read-only.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0)
        return failWith(pathError(errno, path), INVALID_HANDLE_VALUE);
    bool created = (flags & O_CREAT) && !existed;

    // From here on each early return closes the descriptors through the object's destructor.
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->canRead = wantRead;
    file->canWrite = wantWrite;
    file->path = path;
    file->deleteOnClose = deleteOnClose;
    struct stat st;
    // Asks the descriptor and not the path, so the identity is that of the file really opened.
    fstat(fd, &st);
    file->device = st.st_dev;
    file->inode = st.st_ino;

    // A handle that asks for none of these rights, for instance to query attributes, neither
    // checks nor places share locks.
    if (wantRead || wantWrite || wantDelete)
    {
        // The locks need a descriptor that reads; a file that cannot be read gets no cross-handle check.
        file->lockFd = (flags & O_ACCMODE) != O_WRONLY ? fd : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file->lockFd >= 0)
        {
            bool wants[3] = {wantRead, wantWrite, wantDelete};
            bool refuses[3] = {!(dwShareMode & FILE_SHARE_READ), !(dwShareMode & FILE_SHARE_WRITE),
                               !(dwShareMode & FILE_SHARE_DELETE)};
            Gate gate(file->lockFd);
            if (!gate.held())
            {
                // The file belongs to its other users, so the destructor must not remove it.
                file->deleteOnClose = false;
                return failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
            }
            for (int r = 0; r < 3; ++r)
            {
                // Looks both ways: at what others refuse and this open wants, and at what others
                // have and this open refuses. Example: a reader sharing only read holds bytes 0, 4
                // and 5; a second open for writing finds refusal byte 4 locked and fails.
                if ((wants[r] && isLockedByOther(file->lockFd, refusalByte(r))) ||
                    (refuses[r] && isLockedByOther(file->lockFd, accessByte(r))))
                {
                    file->deleteOnClose = false;
                    return failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
                }
            }
            // A file system without these locks gives no cross-handle check; the open goes on.
            for (int r = 0; r < 3; ++r)
            {
                // Placed only after all three rights have passed, and still under the gate, so two
                // conflicting opens cannot both succeed. The locks outlast the gate and stay until
                // the descriptor is closed.
                if (wants[r])
                    holdShared(file->lockFd, accessByte(r));
                if (refuses[r])
                    holdShared(file->lockFd, refusalByte(r));
            }
        }
    }
    // Truncation waits for the share check, so that a refused open changes nothing.
    if ((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) && !created &&
        ::ftruncate(fd, 0) != 0)
        return failWith(errorFromErrno(errno), INVALID_HANDLE_VALUE);
    HANDLE h = win::detail::addHandle(file);
    // Success sets the last error too: callers learn from it whether CREATE_ALWAYS or OPEN_ALWAYS
    // met an existing file.
    SetLastError((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) && existed
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                         LPOVERLAPPED lpOverlapped)
{
    // Cleared before the checks, so a refused call reports 0 bytes.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto file = win::detail::findHandleOf<FileObject>(hFile);
    if (!file)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // There is no overlapped I/O here; such calls are refused, not run synchronously.
    if (lpOverlapped)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!file->canRead)
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    DWORD done = 0;
    // One read may return less than asked, so the loop goes on until the buffer is full or the
    // file ends.
    while (done < nNumberOfBytesToRead)
    {
        ssize_t n = ::read(file->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failWith(errorFromErrno(errno), FALSE);
        // The end of the file is a success with a smaller count, which is 0 when the position was
        // already there.
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    auto file = win::detail::findHandleOf<FileObject>(hFile);
    if (!file)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (lpOverlapped)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!file->canWrite)
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    DWORD done = 0;
    // A write can be partial; the rest is sent from where it stopped.
    while (done < nNumberOfBytesToWrite)
    {
        ssize_t n = ::write(file->fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 is treated as a full disk, since repeating it could loop forever. The
        // bytes written before the failure are still reported.
        if (n <= 0)
        {
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return failWith(errorFromErrno(n < 0 ? errno : ENOSPC), FALSE);
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    auto file = win::detail::findHandleOf<FileObject>(hFile);
    if (!file)
        return failWith(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    // With a high part the low one is taken as unsigned, so high 0 and low -1 mean 4294967295
    // forward. Without it the distance is signed, and -1 means one byte back.
    int64_t distance = lpDistanceToMoveHigh
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                  static_cast<uint32_t>(lDistanceToMove))
                           : static_cast<int64_t>(lDistanceToMove);
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                                                     : dwMoveMethod == FILE_END       ? SEEK_END
                                                                                      : -1;
    if (whence < 0)
        return failWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    off_t current = ::lseek(file->fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : [&] {
        struct stat st;
        return fstat(file->fd, &st) == 0 ? st.st_size : 0;
    }();
    // Tested before the seek, so the position is unchanged and the error is the specific one. A
    // position beyond the end is allowed.
    if (base + distance < 0)
        return failWith(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
    off_t now = ::lseek(file->fd, base + distance, SEEK_SET);
    if (now < 0)
        return failWith(errorFromErrno(errno), INVALID_SET_FILE_POINTER);
    // Position 0x100000005 is returned as high 1 and low 5.
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(now) >> 32);
    SetLastError(ERROR_SUCCESS); // 0xFFFFFFFF can be a position: the last error tells it from a failure
    return static_cast<DWORD>(now);
}

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    auto file = win::detail::findHandleOf<FileObject>(hFile);
    if (!file)
        return failWith(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    struct stat st;
    if (fstat(file->fd, &st) != 0)
        return failWith(errorFromErrno(errno), INVALID_FILE_SIZE);
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    // INVALID_FILE_SIZE can also be the low half of a real size, so the cleared last error marks
    // success.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(st.st_size);
}

extern "C" BOOL FlushFileBuffers(HANDLE hFile)
{
    auto file = win::detail::findHandleOf<FileObject>(hFile);
    if (!file)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!file->canWrite)
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    return ::fsync(file->fd) == 0 ? TRUE : failWith(errorFromErrno(errno), FALSE);
}

extern "C" BOOL DeleteFileW(LPCWSTR lpFileName)
{
    if (!lpFileName)
        return failWith(ERROR_PATH_NOT_FOUND, FALSE);
    std::string path = win::toOsPath(lpFileName);
    struct stat st;
    // lstat looks at a link itself, as unlink does: deleting a link leaves its target in place.
    if (::lstat(path.c_str(), &st) != 0)
        return failWith(pathError(errno, path), FALSE);
    if (S_ISDIR(st.st_mode))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // A read-only file is not deleted, as on Windows (its attribute is the owner's missing write bit).
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // The operation records its own error, because withDeleteCheck sets one only for a sharing
    // violation.
    return withDeleteCheck(path, [&] {
        if (::unlink(path.c_str()) == 0)
            return true;
        SetLastError(pathError(errno, path));
        return false;
    });
}

extern "C" BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    if (!lpExistingFileName || !lpNewFileName)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    std::string from = win::toOsPath(lpExistingFileName);
    std::string to = win::toOsPath(lpNewFileName);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return failWith(pathError(errno, from), FALSE);
    bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
    // Renames and sets the last error on failure. RENAME_NOREPLACE makes the test for an existing
    // target and the rename one step, so no file made in between is overwritten.
    auto move = [&] {
        int rc = replace ? ::rename(from.c_str(), to.c_str())
                         : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc == 0)
            return true;
        // The source was found above, so ENOENT is put down to the target's path, normally a
        // missing directory.
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : pathError(errno, errno == ENOENT ? to : from));
        return false;
    };
    struct stat target;
    // A directory as target skips this branch and is left to rename to accept or refuse.
    if (replace && ::lstat(to.c_str(), &target) == 0 && !S_ISDIR(target.st_mode))
    {
        // The file replaced is deleted: a handle that refuses delete sharing keeps it.
        return withDeleteCheck(to, [&] { return withDeleteCheck(from, move) == TRUE; });
    }
    return withDeleteCheck(from, move);
}

extern "C" BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    if (!lpPathName)
        return failWith(ERROR_PATH_NOT_FOUND, FALSE);
    std::string path = win::toOsPath(lpPathName);
    if (::mkdir(path.c_str(), 0777) == 0)
        return TRUE;
    int e = errno;
    // For mkdir ENOENT means that a parent is missing, so the path error is given without a
    // further look.
    return failWith(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(e), FALSE);
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR lpPathName)
{
    if (!lpPathName)
        return failWith(ERROR_PATH_NOT_FOUND, FALSE);
    std::string path = win::toOsPath(lpPathName);
    if (::rmdir(path.c_str()) == 0)
        return TRUE;
    int e = errno;
    // ENOTDIR has an error of its own here, apart from the general mapping.
    return failWith(e == ENOTDIR ? ERROR_DIRECTORY : pathError(e, path), FALSE);
}

extern "C" DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    if (!lpFileName)
        return failWith(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    std::string path = win::toOsPath(lpFileName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return failWith(pathError(errno, path), INVALID_FILE_ATTRIBUTES);
    // A directory is reported as just that, even when its owner cannot write to it.
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // The same owner's write bit that DeleteFileW tests, so the two agree on what is read-only.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

namespace
{
// Windows' wildcard match without case: '*' any run, '?' one character; "*.*" is every name.
bool matches(std::u16string_view pattern, std::u16string_view name)
{
    // Needed for "*.*": the loop below would demand a dot, and a name such as "README" would be
    // missed.
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    // starP is the place of the last '*' met and starN the name position up to which it has
    // matched; together they are the only point to go back to.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == u'?' || towlower(pattern[p]) == towlower(name[n])))
        {
            ++p;
            ++n;
        }
        else if (p < pattern.size() && pattern[p] == u'*')
        {
            // A star first matches nothing and grows only when the rest fails.
            starP = p++;
            starN = n;
        }
        else if (starP != std::u16string_view::npos)
        {
            // Lets the last star take one more character and tries again after it. "a*c" against
            // "abc": 'c' fails on 'b', the star takes 'b', then 'c' matches.
            p = starP + 1;
            n = ++starN;
        }
        else
            return false;
    }
    // Stars left over match the empty rest, so "ab*" accepts "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// A search is a snapshot: FindFirstFileW fills entries completely, and FindNextFileW only moves
// next. Later changes in the directory do not show.
struct FindObject : win::detail::KernelObject
{
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

void fillFindData(const struct stat& st, const std::u16string& name, WIN32_FIND_DATAW& data)
{
    // The zeros also terminate cFileName, so the name must be shorter than MAX_PATH;
    // FindFirstFileW sees to that.
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = S_ISDIR(st.st_mode)       ? FILE_ATTRIBUTE_DIRECTORY
                            : (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL
                                                     : FILE_ATTRIBUTE_READONLY;
    // struct stat has no birth time, so the time of the last status change is used.
    data.ftCreationTime = win::fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data.ftLastAccessTime = win::fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftLastWriteTime = win::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data.cFileName, name.data(), name.size() * sizeof(char16_t));
}
} // namespace

extern "C" HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (!lpFileName || !lpFindFileData)
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::string path = win::toOsPath(lpFileName);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::u16string pattern = win::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    // Happens for a path that ends in a slash.
    if (pattern.empty())
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return failWith(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno),
                        INVALID_HANDLE_VALUE);
    auto find = std::make_shared<FindObject>();
    std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
    while (dirent* e = ::readdir(d))
    {
        std::u16string name = win::fromUtf8(e->d_name);
        // A name that would not fit in cFileName with its terminator is left out, not cut.
        if (name.size() >= MAX_PATH || !matches(pattern, name))
            continue;
        struct stat st;
        // The second call serves links whose target is missing, which are then described as
        // themselves. An entry that fails both, such as one deleted meanwhile, is skipped.
        if (::fstatat(dirfd(d), e->d_name, &st, 0) != 0 && ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        WIN32_FIND_DATAW data;
        fillFindData(st, name, data);
        std::u16string key = name;
        // The key is used for sorting only; the entry keeps the name as written. Folding to upper
        // case places '_' after the letters.
        _wcsupr(key.data());
        found.emplace_back(key, data);
    }
    ::closedir(d);
    if (found.empty())
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // In the order a Windows file system lists them: by name without case.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found)
        find->entries.push_back(f.second);
    *lpFindFileData = find->entries[0];
    // Entry 0 has just been handed out. The list cannot be empty here.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return win::detail::addHandle(find);
}

extern "C" BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    auto find = win::detail::findHandleOf<FindObject>(hFindFile);
    if (!find || !lpFindFileData)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // The normal end of a search, which callers tell from a failure by this error.
    if (find->next >= find->entries.size())
        return failWith(ERROR_NO_MORE_FILES, FALSE);
    *lpFindFileData = find->entries[find->next++];
    return TRUE;
}

extern "C" BOOL FindClose(HANDLE hFindFile)
{
    // The type is checked first, so a file's handle passed by mistake is not removed.
    if (!win::detail::findHandleOf<FindObject>(hFindFile) || !win::detail::removeHandle(hFindFile))
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

namespace
{
// Windows' size rule for a returned path: the length when it fits with its terminator, else the size
// needed with the terminator, and nothing written.
DWORD copyPath(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    // A text of 5 characters needs a size of 6; with 5 the result is 6. A result below the given
    // size therefore means that the text was written.
    if (!buffer || text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}
} // namespace

extern "C" DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current directory.
    std::string dir = (base && base[0] == '/') ? base : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // The user id gives every user a directory of their own under the common one.
    dir += "/ktlov-" + std::to_string(::getuid());
    // EEXIST is the usual case after the first call; what exists is examined next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return failWith(errorFromErrno(errno), 0u);
    // Another user could have made the name first: use it only when it is ours and private.
    struct stat st;
    // lstat makes a link under this name fail the directory test, wherever it points.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
        return failWith(ERROR_ACCESS_DENIED, 0u);
    // The result ends in a separator, so callers can append a file name directly.
    return copyPath(win::fromUtf8(dir + "/"), lpBuffer, nBufferLength);
}

// There are no short names here: the path is returned as given, provided that it exists.
extern "C" DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer)
{
    if (!lpszLongPath)
        return failWith(ERROR_INVALID_PARAMETER, 0u);
    std::u16string path(lpszLongPath); // a copy: the buffers may be one
    std::string os = win::toOsPath(lpszLongPath);
    struct stat st;
    if (::stat(os.c_str(), &st) != 0)
        return failWith(pathError(errno, os), 0u);
    return copyPath(path, lpszShortPath, cchBuffer);
}

extern "C" DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    std::vector<char> buf(PATH_MAX);
    // A current directory that was deleted or whose path is too long fails here with the mapped
    // error.
    if (!::getcwd(buf.data(), buf.size()))
        return failWith(errorFromErrno(errno), 0u);
    return copyPath(win::fromUtf8(buf.data()), lpBuffer, nBufferLength);
}
