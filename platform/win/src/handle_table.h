// The kernel-object handle table shared by files, find searches and processes. A handle is a number that
// names an entry; the entry holds the object alive. g_handleLock (in handle.cpp) guards the table only;
// objects guard their own state.
#pragma once

#include "win/handle.h"

#include <memory>

namespace win::detail
{
struct KernelObject
{
    virtual ~KernelObject() = default;
    // WaitForSingleObject on the object; objects that cannot be waited for fail.
    virtual DWORD wait(DWORD milliseconds);
};

HANDLE addHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> findHandle(HANDLE handle);
// Removes the entry; the object ends when its last holder lets go. False for an unknown handle.
bool removeHandle(HANDLE handle);

template <class T> std::shared_ptr<T> findHandleOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(findHandle(handle));
}

// Maps errno to the Win32 error code of the same meaning.
DWORD errorFromErrno(int error);
} // namespace win::detail
