// The memory stream: bytes shared by a stream and its clones, and a position for each.
#include "com/stream.h"

#include "com/refcount.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// A stream and its clones hold one instance through shared_ptr, so the bytes live until the last
// of them is gone. The one lock covers the bytes and also the position of each stream that uses
// them.
struct SharedBytes
{
    std::mutex lock;
    std::vector<unsigned char> bytes; // guarded by lock
};

// Streams here hold at most what a 32-bit size can say, as an HGLOBAL does on Windows.
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

// m_shared is never null, as both places that construct a stream pass a valid pointer, and the
// methods use it unchecked. The lock is not recursive, so a method must not call another locking
// method, on itself or on a clone, while holding it.
class MemoryStream final : public com::RefCounted<IStream>
{
public:
    MemoryStream(std::shared_ptr<SharedBytes> shared, uint64_t position)
        : m_shared(std::move(shared)), m_position(position)
    {
    }

    // Reaching the end is not an error: the read comes back short with S_OK, and pcbRead tells how
    // much arrived. With 10 bytes, a position of 8 and cb of 5, n is 2 and the position becomes
    // 10.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_shared->lock);
        uint64_t size = m_shared->bytes.size();
        // The position may lie past the end after a Seek or a shrinking SetSize. It is tested
        // before the subtraction because size - m_position would wrap to a huge unsigned value.
        ULONG n = m_position >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size - m_position));
        // With n at 0, pv may be null, and so may the vector's data pointer, so memcpy is not
        // called.
        if (n)
            std::memcpy(pv, m_shared->bytes.data() + m_position, n);
        m_position += n;
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        // Cleared first, so that each failure below reports zero bytes written.
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // The position never exceeds kMaxSize and cb has 32 bits, so this 64-bit sum cannot wrap.
        // Position 0xFFFFFFFF with cb 1 gives 0x100000000 and is refused before anything changes.
        uint64_t end = m_position + cb;
        if (end > kMaxSize)
            return STG_E_MEDIUMFULL;
        HRESULT hr = grow(end);
        if (FAILED(hr))
            return hr;
        if (cb)
            std::memcpy(m_shared->bytes.data() + m_position, pv, cb);
        m_position = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    // A refused seek leaves both the position and plibNewPosition as they were. With 100 bytes, a
    // move of -10 from STREAM_SEEK_END lands on 90.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER* plibNewPosition) override
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        int64_t base;
        switch (dwOrigin)
        {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<int64_t>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<int64_t>(m_shared->bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        int64_t target = base + dlibMove.QuadPart;
        // A position past the end is allowed (a write there fills the gap with zeros); before the start
        // it is not.
        if (target < 0 || static_cast<uint64_t>(target) > kMaxSize)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<uint64_t>(target);
        if (plibNewPosition)
            plibNewPosition->QuadPart = m_position;
        return S_OK;
    }

    // Growing adds zero bytes and shrinking cuts the tail for all streams sharing the bytes. No
    // position is moved, so this stream or a clone may end up past the new end, where Read returns
    // nothing.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override
    {
        if (libNewSize.QuadPart > kMaxSize)
            return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> guard(m_shared->lock);
        try
        {
            m_shared->bytes.resize(static_cast<size_t>(libNewSize.QuadPart));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override
    {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!pstm)
            return STG_E_INVALIDPOINTER;
        // The bytes are taken first and written without the lock, since the target may be a clone.
        std::vector<unsigned char> chunk;
        {
            std::lock_guard<std::mutex> guard(m_shared->lock);
            uint64_t size = m_shared->bytes.size();
            uint64_t n = m_position >= size ? 0 : std::min<uint64_t>(cb.QuadPart, size - m_position);
            try
            {
                chunk.assign(m_shared->bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                             m_shared->bytes.begin() + static_cast<std::ptrdiff_t>(m_position + n));
            }
            catch (const std::bad_alloc&)
            {
                return E_OUTOFMEMORY;
            }
            // The position moves by what was taken, before the target is written, and stays there
            // even if that write fails or is short.
            m_position += n;
        }
        if (pcbRead)
            pcbRead->QuadPart = chunk.size();
        ULONG written = 0;
        // The cast loses nothing, because Write and SetSize keep the shared bytes within kMaxSize.
        HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return hr;
    }

    // Writes go straight into the shared bytes, so there is nothing left to commit, and Revert
    // undoes nothing.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

    // A memory stream has no name, so pwcsName is null whatever the flag asks.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override
    {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->grfMode = STGM_READWRITE;
        std::lock_guard<std::mutex> guard(m_shared->lock);
        pstatstg->cbSize.QuadPart = m_shared->bytes.size();
        return S_OK;
    }

    // The clone shares the bytes but starts with its own copy of the current position; later moves
    // of one do not affect the other.
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override
    {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        uint64_t position;
        {
            std::lock_guard<std::mutex> guard(m_shared->lock);
            position = m_position;
        }
        *ppstm = new (std::nothrow) MemoryStream(m_shared, position);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

protected:
    // ISequentialStream is a base of IStream and gets its own answer here; other identifiers are
    // passed on to RefCounted.
    void* findInterface(REFIID riid) override
    {
        if (riid == IID_ISequentialStream)
            return static_cast<ISequentialStream*>(this);
        return RefCounted::findInterface(riid);
    }

private:
    // Called with m_shared->lock held.
    HRESULT grow(uint64_t size)
    {
        // Never shrinks, so a write in the middle keeps the bytes after it.
        if (size <= m_shared->bytes.size())
            return S_OK;
        try
        {
            m_shared->bytes.resize(static_cast<size_t>(size));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::shared_ptr<SharedBytes> m_shared;
    // May exceed the number of bytes, but not kMaxSize.
    uint64_t m_position; // guarded by m_shared->lock
};
} // namespace

namespace com
{
HRESULT createMemoryStream(IStream** stream)
{
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    // make_shared reports lack of memory by throwing, so both allocations are covered by one
    // handler. *stream is set only once both have succeeded and stays null otherwise.
    try
    {
        *stream = new MemoryStream(std::make_shared<SharedBytes>(), 0);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
} // namespace com
