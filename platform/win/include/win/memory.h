// Global memory blocks (GlobalAlloc and its family), as Windows keeps them: a fixed block's handle is its
// address, a movable block's handle is a separate value that GlobalLock turns into the address. One lock
// guards the table of blocks; a handle not in it is refused with ERROR_INVALID_HANDLE, never followed.
// Blocks never move here (nothing compacts memory), so a locked address stays valid until GlobalFree.
#pragma once

#include "win/types.h"

using HGLOBAL = HANDLE;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Results of GlobalFlags: the lock count in the low byte, GMEM_DISCARDED for a movable block without
// memory, GMEM_INVALID_HANDLE for a handle that is no block.
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_DISCARDED 0x4000
#define GMEM_INVALID_HANDLE 0x8000

extern "C" {
// Null with ERROR_NOT_ENOUGH_MEMORY when the memory is not there. A movable block of 0 bytes has no
// memory: GlobalLock gives null for it, as for a discarded block on Windows.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's address; a movable block's lock count goes up.
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with ERROR_SUCCESS once it is unlocked, and with
// ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL hMem);
// The size asked for when the block was allocated; 0 with the last error set for an unknown handle.
SIZE_T GlobalSize(HGLOBAL hMem);
// The block's lock count and state; GMEM_INVALID_HANDLE, with ERROR_INVALID_HANDLE, for a handle that is
// no block. A fixed block has no lock count (0).
UINT GlobalFlags(HGLOBAL hMem);
// Null on success; the handle itself, with ERROR_INVALID_HANDLE, for a handle that is no block.
HGLOBAL GlobalFree(HGLOBAL hMem);
}
