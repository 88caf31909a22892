// OBClient: the request machinery behind one object reference. It holds the reference's target
// (object key, endpoints, negotiated code sets) and sends requests over the ORB's connections to
// that endpoint, which every reference to the same endpoint shares. It is safe to call from any
// number of threads at once: each request borrows a connection of the endpoint's pool for its
// exchange, so concurrent requests travel side by side, one request at a time on each connection.
//
// A stub, for one call (see README.md):
//     auto client = _OB_client();                         // null: CORBA_NO_IMPLEMENT
//     CORBA_ULong offset = client->requestHeaderSize("op");
//     CORBA_ULong count = offset;  OBMarshalCount(arg, count); ...
//     OBBuffer buf(count);
//     OBWriteCursor out(buf, offset);  OBMarshal(arg, out); ...
//     bool swap, userException, forward;
//     offset = client->request(buf, "op", _OB_connectTimeout(), _OB_replyTimeout(),
//                              swap, userException, forward);
//     OBReadCursor in(buf, offset);  // then forward / user exception / decode the reply body
#pragma once

#include "orb/buffer.h"
#include "orb/types.h"

#include <memory>
#include <string>
#include <vector>

class OBIOR;

class OBClient {
public:
    explicit OBClient(std::shared_ptr<const OBIOR> ior);
    ~OBClient();
    OBClient(const OBClient&) = delete;
    OBClient& operator=(const OBClient&) = delete;

    // The offset at which the request body for `operation` begins: the GIOP header, the request
    // header and the padding to 8 that GIOP 1.2 puts in front of the body.
    CORBA_ULong requestHeaderSize(const char* operation) const;

    // Writes the request header into buf[0, requestHeaderSize(operation)), sends the request and
    // waits for the reply, which replaces the buffer's contents (the whole reply message, fragments
    // joined). Returns the offset of the reply body; `swap` says the reply's byte order is not the
    // local one, `userException` that the body is a user exception, `forward` that it is a location
    // forward's IOR. A SYSTEM_EXCEPTION reply is raised here as its class. A refused, reset or
    // closed connection raises CORBA_COMM_FAILURE; an exhausted reply time-out CORBA_TIMEOUT.
    // Time-outs of 0 mean the ORB's settings.
    CORBA_ULong request(OBBuffer& buf, const char* operation, CORBA_ULong connectTimeoutMs,
                        CORBA_ULong replyTimeoutMs, bool& swap, bool& userException, bool& forward);

    const OBIOR& ior() const { return *m_ior; }

private:
    std::shared_ptr<const OBIOR> m_ior;
    struct Target;  // endpoints, key, code sets, derived from the IOR
    std::unique_ptr<Target> m_target;
};
