/*
 * Keeps a process-wide table from handle numbers to shared kernel objects and builds closing and
 * waiting on it. addHandle stores a reference under a fresh number, findHandle hands out a further
 * reference, and removeHandle drops the table's own. One mutex guards both the map and the
 * counter, and is held only for the table operation itself. An object therefore outlives its
 * handle while a caller, such as a running wait, still holds a reference.
 */
#include "handle_table.h"

#include "win/errors.h"
#include "win/lasterror.h"

#include <cerrno>
#include <map>
#include <mutex>

namespace win::detail
{
namespace
{
std::mutex g_handleLock;
std::map<uintptr_t, std::shared_ptr<KernelObject>> g_handles; // guarded by g_handleLock
// Numbers rise in steps of 4 (0x100, 0x104, ...) and closing does not give one back, so a stale
// handle does not come to name a newer object.
uintptr_t g_nextHandle = 0x100;                               // guarded by g_handleLock
} // namespace

// The fallback for an object with nothing to wait for: it ignores the timeout and fails at once.
DWORD KernelObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE addHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> findHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == g_handles.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle)
{
    // Locals are destroyed in reverse order, so declaring this before the guard is what makes the
    // mutex unlock first. Swapping the two lines would run the object's destructor under the lock.
    std::shared_ptr<KernelObject> object; // released outside the lock: its end may take locks of its own
    std::lock_guard<std::mutex> guard(g_handleLock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end())
        return false;
    object = std::move(it->second);
    g_handles.erase(it);
    return true;
}

// Several errno values share one Windows code, so the mapping cannot be reversed. Values not
// listed become ERROR_INVALID_PARAMETER.
DWORD errorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case EINVAL:
    default:
        return ERROR_INVALID_PARAMETER;
    }
}
} // namespace win::detail

// Closing the same handle twice fails the second time, as its entry is gone. On success this
// function leaves the last error alone.
extern "C" BOOL CloseHandle(HANDLE hObject)
{
    if (!win::detail::removeHandle(hObject))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // Holding this reference keeps the object alive if another thread closes the handle during the
    // wait. The table lock is already released, so a long wait does not block other handle calls.
    std::shared_ptr<win::detail::KernelObject> object = win::detail::findHandle(hHandle);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->wait(dwMilliseconds);
}
