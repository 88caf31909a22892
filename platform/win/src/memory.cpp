// Global memory blocks. g_blockLock guards g_blocks, keyed by handle value: the address for a fixed
// block, a handle of its own for a movable one.
#include "win/memory.h"

#include "win/errors.h"
#include "win/lasterror.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
struct Block
{
    // Null only in a movable block of zero bytes, which GlobalLock and GlobalFlags then report as
    // discarded.
    void* data = nullptr;
    SIZE_T size = 0;
    bool movable = false;
    DWORD locks = 0;
};

std::mutex g_blockLock;
std::map<uintptr_t, Block> g_blocks; // guarded by g_blockLock
uintptr_t g_nextMovable = 0x10000;   // guarded by g_blockLock; movable handles count up in steps of 8

} // namespace

extern "C" HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    Block block;
    block.size = dwBytes;
    block.movable = uFlags & GMEM_MOVEABLE;
    // A movable request for 0 bytes gets an entry without memory. A fixed one still needs an
    // address to serve as its handle, so malloc is asked for 1 byte while size stays 0.
    if (dwBytes || !block.movable)
    {
        block.data = std::malloc(dwBytes ? dwBytes : 1);
        if (!block.data)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (uFlags & GMEM_ZEROINIT)
            std::memset(block.data, 0, dwBytes);
    }
    std::lock_guard<std::mutex> guard(g_blockLock);
    uintptr_t handle;
    if (block.movable)
    {
        // A value that no allocation can take: movable handles live in their own odd-numbered range.
        do
        {
            // From 0x10000 the first handles are 0x10001 and 0x10009. The loop passes over a value
            // still in the table.
            handle = g_nextMovable | 1;
            g_nextMovable += 8;
        } while (g_blocks.count(handle));
    }
    else
        handle = reinterpret_cast<uintptr_t>(block.data);
    g_blocks[handle] = block;
    return reinterpret_cast<HGLOBAL>(handle);
}

extern "C" LPVOID GlobalLock(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(g_blockLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == g_blocks.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!it->second.data)
    {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    // A fixed block is not counted, so GlobalUnlock reports it as not locked.
    if (it->second.movable)
        ++it->second.locks;
    return it->second.data;
}

extern "C" BOOL GlobalUnlock(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(g_blockLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == g_blocks.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!it->second.movable || it->second.locks == 0)
    {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // Dropping the last lock returns FALSE with ERROR_SUCCESS, so only the last error tells it
    // from a failure. After two locks the first unlock returns TRUE, the second FALSE.
    if (--it->second.locks == 0)
    {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

extern "C" SIZE_T GlobalSize(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(g_blockLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == g_blocks.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The size asked for. A block of zero bytes returns 0 like an unknown handle, but sets no
    // error.
    return it->second.size;
}

extern "C" UINT GlobalFlags(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(g_blockLock);
    auto it = g_blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == g_blocks.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    // Capped so that a large count cannot spill into the flag bits.
    UINT flags = it->second.locks > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : it->second.locks;
    if (!it->second.data)
        flags |= GMEM_DISCARDED;
    return flags;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL hMem)
{
    void* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_blockLock);
        auto it = g_blocks.find(reinterpret_cast<uintptr_t>(hMem));
        if (it == g_blocks.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
        data = it->second.data;
        // The entry goes before the memory does: after free, another thread's GlobalAlloc may get
        // the same address, and a late erase would remove its new entry.
        g_blocks.erase(it);
    }
    std::free(data);
    return nullptr;
}
