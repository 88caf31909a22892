#include "buffers.h"

#include <memory>
#include <new>

namespace msxml
{
namespace
{
// Small enough that the heap keeps serving chunks from its own free memory once the document has
// freed some, large enough that a big document takes few of them.
constexpr size_t kChunkBytes = 1024 * 1024;
} // namespace

ChunkBuffers::~ChunkBuffers()
{
    while (m_last)
    {
        Chunk* previous = m_last->previous;
        ::operator delete(m_last);
        m_last = previous;
    }
}

void* ChunkBuffers::do_allocate(size_t bytes, size_t alignment)
{
    void* at = m_free;
    if (!std::align(alignment, bytes, at, m_freeBytes))
    {
        const size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        const size_t size = std::max(kChunkBytes, header + bytes + alignment);
        auto* chunk = static_cast<Chunk*>(::operator new(size));
        chunk->previous = m_last;
        m_last = chunk;
        m_free = reinterpret_cast<char*>(chunk) + header;
        m_freeBytes = size - header;
        at = m_free;
        std::align(alignment, bytes, at, m_freeBytes);
    }
    m_free = static_cast<char*>(at) + bytes;
    m_freeBytes -= bytes;
    return at;
}
} // namespace msxml
