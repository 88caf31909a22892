// GIOP framing: the 12-octet message header, message types and reply statuses, and the connection
// to one endpoint over which requests travel. One OBConnection per endpoint serves every reference
// to that endpoint (OBConnectionFor); it connects on first use and again after a failure.
// m_lock guards the socket and the request ids and is held for a whole request and its reply, so
// requests from several threads are sent one after another, never interleaved on the wire.
#pragma once

#include "ior.h"
#include "transport.h"

#include "orb/buffer.h"

#include <memory>
#include <mutex>

namespace giop {

constexpr CORBA_ULong headerSize = 12;
constexpr CORBA_Octet flagLittleEndian = 1;
constexpr CORBA_Octet flagMoreFragments = 2;

enum MessageType : CORBA_Octet {
    msgRequest = 0,
    msgReply = 1,
    msgCancelRequest = 2,
    msgLocateRequest = 3,
    msgLocateReply = 4,
    msgCloseConnection = 5,
    msgMessageError = 6,
    msgFragment = 7,
};

enum ReplyStatus : CORBA_ULong {
    replyNoException = 0,
    replyUserException = 1,
    replySystemException = 2,
    replyLocationForward = 3,
    replyLocationForwardPerm = 4,
    replyNeedsAddressingMode = 5,
};

// The largest message (fragments joined) accepted from a peer; a larger one breaks the connection.
constexpr CORBA_ULong maxMessageSize = 256u * 1024 * 1024;

}  // namespace giop

// States: closed (no socket: before the first request, and after any failure, time-out or close by
// the server) and open (a socket in step with the server: no message half read). A request on a
// closed connection connects first; every exchange either leaves the connection open and in step or
// closes it. Both transitions happen only under m_lock.
class OBConnection {
public:
    explicit OBConnection(OBEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}

    // Sends the GIOP 1.2 request in request[0, length) after writing a fresh request id at offset
    // 12, and reads its reply into `reply` (header included, fragments joined). A deadline of
    // replyTimeoutMs covers sending and the whole reply; when it passes the connection is dropped
    // (a late reply must not meet a later request) and CORBA_TIMEOUT raised.
    void invoke(OBBuffer& request, CORBA_ULong length, OBBuffer& reply, CORBA_ULong connectTimeoutMs,
                CORBA_ULong replyTimeoutMs);

    const OBEndpoint& endpoint() const { return m_endpoint; }

private:
    // Reads one whole message (header and body) into `into` at `at`; returns its type and flags.
    void readMessage(OBBuffer& into, CORBA_ULong at, OBDeadline deadline, CORBA_Octet& type, CORBA_Octet& flags,
                     CORBA_ULong& bodySize);
    [[noreturn]] void protocolError(const char* what);

    const OBEndpoint m_endpoint;
    std::mutex m_lock;  // guards m_socket and m_nextRequestId, held for a request and its reply
    OBSocket m_socket;
    CORBA_ULong m_nextRequestId = 1;
};

// The process's connection to `endpoint`, made when none is alive.
std::shared_ptr<OBConnection> OBConnectionFor(const OBEndpoint& endpoint);
