// CDR of an Any (its TypeCode, then its value), as a reply carries it, in either byte order: any
// octets are refused with a system exception or read; what is read encodes again in as many octets
// as it counts, and that encoding reads back to an equal TypeCode and the same octets.
#include "orb/corba.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::vector<CORBA_Octet> encode(const CORBA_Any& any)
{
    CORBA_ULong count = 0;
    OBMarshalCount(any, count);
    OBBuffer buffer(count);
    OBWriteCursor out(buffer, 0);
    OBMarshal(any, out);
    if (out.offset() != count)
        std::abort();
    return std::vector<CORBA_Octet>(buffer.data(), buffer.data() + count);
}

void decode(const CORBA_Octet* octets, size_t size, bool swap, CORBA_Any& any)
{
    OBBuffer buffer(static_cast<CORBA_ULong>(size));
    if (size > 0)
        std::memcpy(buffer.data(), octets, size);
    OBReadCursor in(buffer, 0);
    OBUnmarshal(any, in, swap);
}
} // namespace

// The first octet says whether the rest is in the other byte order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool swap = data[0] & 1;
    CORBA_Any any;
    try
    {
        decode(data + 1, size - 1, swap, any);
    }
    catch (const CORBA_SystemException&)
    {
        return 0;
    }
    const std::vector<CORBA_Octet> once = encode(any);
    CORBA_Any again;
    decode(once.data(), once.size(), false, again);
    if (!again.type()->equal(any.type()) || encode(again) != once)
        std::abort();
    return 0;
}
