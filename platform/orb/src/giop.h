// GIOP framing: the 12-octet message header, message types and reply statuses; a connection, over
// which one request and its reply travel at a time; and the pool of connections to one endpoint,
// which every reference to that endpoint shares (OBConnectionPoolFor). A caller borrows a connection
// for one exchange, so requests from several threads travel side by side on connections of their
// own and never interleave on one wire.
#pragma once

#include "ior.h"
#include "transport.h"

#include "orb/buffer.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

// States: closed (no socket: before the first request, after any failure, time-out or close by the
// server, and when the server closed it while it was idle) and open (a socket in step with the
// server: no message half read). A request on a closed connection connects first; every exchange
// either leaves the connection open and in step or closes it. A connection has one user at a time,
// the caller that borrowed it from its pool, so it needs no lock of its own.
class OBConnection {
public:
    explicit OBConnection(const OBEndpoint& endpoint) : m_endpoint(endpoint) {}

    // Sends the GIOP 1.2 request in request[0, length) after writing a fresh request id at offset
    // 12, and reads its reply into `reply` (header included, fragments joined). A deadline of
    // replyTimeoutMs covers sending and the whole reply; when it passes the connection is dropped
    // (a late reply must not meet a later request) and CORBA_TIMEOUT raised.
    void invoke(OBBuffer& request, CORBA_ULong length, OBBuffer& reply, CORBA_ULong connectTimeoutMs,
                CORBA_ULong replyTimeoutMs);

private:
    // Reads one whole message (header and body) into `into` at `at`; returns its type and flags.
    void readMessage(OBBuffer& into, CORBA_ULong at, OBDeadline deadline, CORBA_Octet& type, CORBA_Octet& flags,
                     CORBA_ULong& bodySize);
    [[noreturn]] void protocolError(const char* what);

    const OBEndpoint& m_endpoint;  // the pool's
    OBSocket m_socket;
    CORBA_ULong m_nextRequestId = 1;
    OBDeadline m_lastUsed{};  // when the last exchange ended
    static constexpr std::chrono::milliseconds idleCheckAfter{10};
};

// The connections to one endpoint: made as callers need them, up to maxConnections, and kept for
// the next caller once an exchange is over. The most recently used idle connection is lent first,
// so a lone caller keeps using one warm connection.
class OBConnectionPool {
public:
    static constexpr size_t maxConnections = 8;

    explicit OBConnectionPool(OBEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}
    OBConnectionPool(const OBConnectionPool&) = delete;
    OBConnectionPool& operator=(const OBConnectionPool&) = delete;

    // A connection lent for one exchange, given back to its pool when the lease goes (open, or
    // closed by a failure; a closed one connects again when next lent).
    class Lease {
    public:
        Lease(OBConnectionPool& pool, std::unique_ptr<OBConnection> connection)
            : m_pool(pool), m_connection(std::move(connection))
        {
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.giveBack(std::move(m_connection)); }
        OBConnection* operator->() const { return m_connection.get(); }

    private:
        OBConnectionPool& m_pool;
        std::unique_ptr<OBConnection> m_connection;
    };

    // An idle connection, or a new one while fewer than maxConnections exist, or else the first
    // one given back. CORBA_TIMEOUT (completed no) when none comes free before the deadline.
    Lease borrow(OBDeadline deadline);

    const OBEndpoint& endpoint() const { return m_endpoint; }

private:
    void giveBack(std::unique_ptr<OBConnection> connection);

    const OBEndpoint m_endpoint;
    std::mutex m_lock;  // guards m_idle and m_count; never held while a connection is in use
    std::condition_variable m_givenBack;
    std::vector<std::unique_ptr<OBConnection>> m_idle;  // the most recently given back last
    size_t m_count = 0;  // connections that exist, idle or lent
};

// The process's pool of connections to `endpoint`, made when none is alive.
std::shared_ptr<OBConnectionPool> OBConnectionPoolFor(const OBEndpoint& endpoint);
