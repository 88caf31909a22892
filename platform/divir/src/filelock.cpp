#include "divir/filelock.h"

#include "win/errors.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/lasterror.h"
#include "win/process.h"

#include <sys/stat.h>

namespace
{
bool isSymbolicLink(const SWCharString& path)
{
    struct stat st{};
    return ::lstat(win::toOsPath(path.c_str()).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
} // namespace

SFileLock::SFileLock(const SWCharString& path, int attempts, int waitSeconds, bool removeOnUnlock)
    : m_path(path), m_attempts(attempts < 1 ? 1 : attempts), m_waitSeconds(waitSeconds < 0 ? 0 : waitSeconds),
      m_removeOnUnlock(removeOnUnlock)
{
}

SFileLock::~SFileLock() { unlock(); }

DWORD SFileLock::tryLock()
{
    // Looked at before and after the open: a link put in place in between is found afterwards, and the
    // file it led to is then given up without being written.
    if (isSymbolicLink(m_path))
        return ERROR_ACCESS_DENIED;
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    if (isSymbolicLink(m_path))
    {
        CloseHandle(h);
        return ERROR_ACCESS_DENIED;
    }
    m_handle = h;
    return ERROR_SUCCESS;
}

DWORD SFileLock::lock()
{
    if (m_handle)
        return ERROR_SUCCESS;
    DWORD result = ERROR_SUCCESS;
    for (int attempt = 0; attempt < m_attempts; ++attempt)
    {
        if (attempt > 0)
            Sleep(static_cast<DWORD>(m_waitSeconds) * 1000);
        result = tryLock();
        if (result == ERROR_SUCCESS)
            return result;
    }
    return result;
}

void SFileLock::unlock()
{
    if (!m_handle)
        return;
    CloseHandle(m_handle);
    m_handle = nullptr;
    // A holder that opened the file since the close keeps it: its handle does not share deletion, so
    // the delete fails. A symbolic link put in its place is removed itself, never what it points to.
    if (m_removeOnUnlock)
        DeleteFileW(m_path.c_str());
}
