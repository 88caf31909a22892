// A message buffer: one block of octets whose start is aligned to 8, so that CDR alignment counted
// from the start is also alignment in memory. The buffer owns its block; moving it moves the block.
// New octets are zero, so alignment padding never carries stale memory onto the wire.
#pragma once

#include "orb/types.h"

class OBBuffer {
public:
    OBBuffer() = default;
    explicit OBBuffer(CORBA_ULong length);
    OBBuffer(const OBBuffer&) = delete;
    OBBuffer& operator=(const OBBuffer&) = delete;
    OBBuffer(OBBuffer&& other) noexcept;
    OBBuffer& operator=(OBBuffer&& other) noexcept;
    ~OBBuffer();

    CORBA_Octet* data() { return m_data; }
    const CORBA_Octet* data() const { return m_data; }
    CORBA_ULong length() const { return m_length; }

    // Keeps the first min(old, new) octets; octets added are zero. Raises CORBA_NO_MEMORY.
    void resize(CORBA_ULong length);

private:
    CORBA_Octet* m_data = nullptr;
    CORBA_ULong m_length = 0;
    CORBA_ULong m_capacity = 0;
};
