// The buffers that a document's node pools are carved from: chunks of one size taken from the heap as
// they are needed and given back all together when the document goes. What is freed in between is
// reused by the pools above, never by these buffers. Guarded by the owning document's lock.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace msxml
{
class ChunkBuffers : public std::pmr::memory_resource
{
public:
    ChunkBuffers() = default;
    ~ChunkBuffers() override;
    ChunkBuffers(const ChunkBuffers&) = delete;
    ChunkBuffers& operator=(const ChunkBuffers&) = delete;

private:
    struct Chunk
    {
        Chunk* previous;
    };

    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    Chunk* m_last = nullptr;  // the chunks, newest first
    char* m_free = nullptr;   // the unused rest of the newest chunk
    size_t m_freeBytes = 0;
};
} // namespace msxml
