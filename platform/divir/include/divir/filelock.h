// SFileLock: a lock file, held while this object holds its open handle. The handle denies every sharing,
// so a second holder is refused whether it is another SFileLock of this process or of another process,
// and the file cannot be deleted while it is held. The lock ends with the handle: at unlock(), at
// destruction, and when the holding process ends (even by a crash). A symbolic link in the lock file's
// place is refused, and the handle is not inherited by child processes.
#pragma once

#include "divir/wcharstring.h"
#include "win/types.h"

class SFileLock
{
public:
    // attempts: how many times lock() tries (at least once); waitSeconds: the pause between two tries;
    // removeOnUnlock: the file is deleted when the lock is given back (a holder that dies leaves it,
    // for the next holder to take over).
    SFileLock(const SWCharString& path, int attempts, int waitSeconds, bool removeOnUnlock);
    ~SFileLock();
    SFileLock(const SFileLock&) = delete;
    SFileLock& operator=(const SFileLock&) = delete;

    // 0 when the lock is held (also when this object held it already); otherwise the Windows error of
    // the last try: ERROR_SHARING_VIOLATION while another holder has it, ERROR_ACCESS_DENIED for a
    // symbolic link, ERROR_PATH_NOT_FOUND for a missing directory.
    DWORD lock();
    void unlock();
    bool isLocked() const { return m_handle != nullptr; }

private:
    DWORD tryLock();

    SWCharString m_path;
    int m_attempts;
    int m_waitSeconds;
    bool m_removeOnUnlock;
    HANDLE m_handle = nullptr;
};
