// GIOP messages built by hand, for the raw socket servers of the tests: little-endian replies
// around a payload, and sending them whole.
#pragma once

#include "orb/types.h"

#include <cstddef>
#include <vector>

#include <sys/socket.h>

using Bytes = std::vector<CORBA_Octet>;

inline void put32(Bytes& b, CORBA_ULong v)
{
    while (b.size() % 4)
        b.push_back(0);
    for (int i = 0; i < 4; ++i)
        b.push_back(CORBA_Octet(v >> (8 * i)));
}

// A little-endian GIOP 1.2 message of `type` around `body`.
inline Bytes message(CORBA_Octet type, const Bytes& body, CORBA_Octet flags = 1, CORBA_ULong sizeOverride = 0)
{
    Bytes m = {'G', 'I', 'O', 'P', 1, 2, flags, type};
    put32(m, sizeOverride ? sizeOverride : CORBA_ULong(body.size()));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// A reply body: request id, status, no service contexts, padding to 8 from the message start
// (the body starts 12 octets in), then `payload`.
inline Bytes replyBody(CORBA_ULong requestId, CORBA_ULong status, const Bytes& payload)
{
    Bytes b;
    put32(b, requestId);
    put32(b, status);
    put32(b, 0);
    while ((b.size() + 12) % 8)
        b.push_back(0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline void sendBytes(int fd, const Bytes& b)
{
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// A reply of one unsigned long.
inline Bytes okULong(CORBA_ULong id, CORBA_ULong value)
{
    Bytes payload;
    put32(payload, value);
    return message(1, replyBody(id, 0, payload));
}
