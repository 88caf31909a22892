// Message buffers: 8-aligned zeroed blocks that grow by doubling.
#include "orb/buffer.h"

#include "orb/exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Owns one heap block per message, with a length in use and a capacity that may be larger. Growth
// goes through resize, which reuses the block while it is big enough and otherwise copies into a
// new one, so pointers into the data do not survive a growing call. A moved-from buffer holds null
// and zeros and can be destroyed or resized again.
constexpr std::align_val_t bufferAlignment{8};

CORBA_Octet* allocBlock(CORBA_ULong size)
{
    void* p = ::operator new(size, bufferAlignment, std::nothrow);
    if (!p)
        throw CORBA_NO_MEMORY("message buffer", 0, CORBA_COMPLETED_NO);
    std::memset(p, 0, size);
    return static_cast<CORBA_Octet*>(p);
}

void freeBlock(CORBA_Octet* p)
{
    if (p)
        ::operator delete(p, bufferAlignment);
}

}  // namespace

OBBuffer::OBBuffer(CORBA_ULong length)
{
    resize(length);
}

OBBuffer::OBBuffer(OBBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_length(std::exchange(other.m_length, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

OBBuffer& OBBuffer::operator=(OBBuffer&& other) noexcept
{
    if (this != &other) {
        freeBlock(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

OBBuffer::~OBBuffer()
{
    freeBlock(m_data);
}

void OBBuffer::resize(CORBA_ULong length)
{
    if (length <= m_capacity && m_data) {
        // Octets left over from before a shrink are cleared here: from 20 to 4 and back to 10,
        // octets 4 to 9 read as zero.
        if (length > m_length)
            std::memset(m_data + m_length, 0, length - m_length);
        m_length = length;
        return;
    }
    // Capacity 8 and length 9 give 16; length 100 gives 100. Above 0x7fffffff doubling would wrap,
    // so the exact length is taken.
    CORBA_ULong capacity = std::max<CORBA_ULong>(length, m_capacity > 0x7fffffffu ? length : m_capacity * 2);
    CORBA_Octet* grown = allocBlock(std::max<CORBA_ULong>(capacity, 8));
    if (m_length)
        std::memcpy(grown, m_data, m_length);
    freeBlock(m_data);
    m_data = grown;
    m_capacity = std::max<CORBA_ULong>(capacity, 8);
    m_length = length;
}
