// GIOP message exchange on one connection, the pools of connections, and the process's table of pools.
#include "giop.h"

#include "orb/exceptions.h"

#include <cstring>
#include <map>

namespace {

constexpr CORBA_ULong readChunk = 64 * 1024;

CORBA_ULong readULong(const CORBA_Octet* p, bool little)
{
    return little ? CORBA_ULong(p[0]) | CORBA_ULong(p[1]) << 8 | CORBA_ULong(p[2]) << 16 | CORBA_ULong(p[3]) << 24
                  : CORBA_ULong(p[3]) | CORBA_ULong(p[2]) << 8 | CORBA_ULong(p[1]) << 16 | CORBA_ULong(p[0]) << 24;
}

std::mutex g_poolsLock;  // guards g_pools
std::map<std::pair<std::string, CORBA_UShort>, std::weak_ptr<OBConnectionPool>> g_pools;

}  // namespace

std::shared_ptr<OBConnectionPool> OBConnectionPoolFor(const OBEndpoint& endpoint)
{
    std::lock_guard<std::mutex> guard(g_poolsLock);
    auto key = std::make_pair(endpoint.host, endpoint.port);
    auto& slot = g_pools[key];
    std::shared_ptr<OBConnectionPool> pool = slot.lock();
    if (!pool) {
        pool = std::make_shared<OBConnectionPool>(endpoint);
        slot = pool;
    }
    // Drop the entries of pools nobody uses any more, so the table does not grow without end.
    for (auto it = g_pools.begin(); it != g_pools.end();) {
        if (it->second.expired())
            it = g_pools.erase(it);
        else
            ++it;
    }
    return pool;
}

OBConnectionPool::Lease OBConnectionPool::borrow(OBDeadline deadline)
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (!m_idle.empty()) {
            std::unique_ptr<OBConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
        if (m_count < maxConnections) {
            ++m_count;
            guard.unlock();
            try {
                return Lease(*this, std::make_unique<OBConnection>(m_endpoint));
            } catch (...) {
                guard.lock();
                --m_count;
                throw;
            }
        }
        if (m_givenBack.wait_until(guard, deadline) == std::cv_status::timeout && m_idle.empty())
            throw CORBA_TIMEOUT("no connection to the server came free in time", 3, CORBA_COMPLETED_NO);
    }
}

void OBConnectionPool::giveBack(std::unique_ptr<OBConnection> connection)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_idle.push_back(std::move(connection));
    }
    m_givenBack.notify_one();
}

void OBConnection::protocolError(const char* what)
{
    // Tell the peer why before dropping the connection; a failure to do so changes nothing.
    if (m_socket.isOpen()) {
        const CORBA_Octet messageError[12] = {'G', 'I', 'O', 'P', 1, 2, 1, giop::msgMessageError, 0, 0, 0, 0};
        try {
            m_socket.sendAll(messageError, sizeof messageError,
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(100), CORBA_COMPLETED_MAYBE);
        } catch (const CORBA_SystemException&) {
        }
    }
    m_socket.close();
    throw CORBA_COMM_FAILURE(what, OBMinorProtocolError, CORBA_COMPLETED_MAYBE);
}

void OBConnection::readMessage(OBBuffer& into, CORBA_ULong at, OBDeadline deadline, CORBA_Octet& type,
                               CORBA_Octet& flags, CORBA_ULong& bodySize)
{
    CORBA_Octet header[giop::headerSize];
    m_socket.receiveAll(header, sizeof header, deadline, CORBA_COMPLETED_MAYBE);
    if (std::memcmp(header, "GIOP", 4) != 0 || header[4] != 1)
        protocolError("reply is not a GIOP 1.x message");
    if (header[5] != 2)
        protocolError("reply is not GIOP 1.2");
    flags = header[6];
    type = header[7];
    bodySize = readULong(header + 8, (flags & giop::flagLittleEndian) != 0);
    if (bodySize > giop::maxMessageSize || at > giop::maxMessageSize - bodySize)
        protocolError("reply larger than the ORB accepts");

    into.resize(at + giop::headerSize);
    std::memcpy(into.data() + at, header, sizeof header);
    // The body is read in chunks, so a header that claims much and sends little costs little memory.
    CORBA_ULong done = 0;
    while (done < bodySize) {
        CORBA_ULong chunk = std::min(readChunk, bodySize - done);
        CORBA_ULong pos = at + giop::headerSize + done;
        into.resize(pos + chunk);
        m_socket.receiveAll(into.data() + pos, chunk, deadline, CORBA_COMPLETED_MAYBE);
        done += chunk;
    }
}

void OBConnection::invoke(OBBuffer& request, CORBA_ULong length, OBBuffer& reply, CORBA_ULong connectTimeoutMs,
                          CORBA_ULong replyTimeoutMs)
{
    // A connection idle for a while with something to read was closed by the server meanwhile
    // (an end of stream, a reset or a CloseConnection): it is opened again rather than sent on.
    // Servers close connections that have been idle; back-to-back calls skip the look.
    OBDeadline now = std::chrono::steady_clock::now();
    if (m_socket.isOpen() && now - m_lastUsed >= idleCheckAfter && m_socket.hasInput())
        m_socket.close();
    if (!m_socket.isOpen())
        m_socket.connect(m_endpoint.host, m_endpoint.port, connectTimeoutMs);

    CORBA_ULong requestId = m_nextRequestId++;
    std::memcpy(request.data() + 12, &requestId, 4);  // the header is in the local byte order
    OBDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    try {
        m_socket.sendAll(request.data(), length, deadline, CORBA_COMPLETED_NO);
        for (;;) {
            CORBA_Octet type, flags;
            CORBA_ULong bodySize;
            readMessage(reply, 0, deadline, type, flags, bodySize);
            switch (type) {
            case giop::msgReply:
                break;
            case giop::msgCloseConnection:
                m_socket.close();
                throw CORBA_COMM_FAILURE("connection closed by the server", OBMinorOrderlyClose, CORBA_COMPLETED_NO);
            case giop::msgMessageError:
                m_socket.close();
                throw CORBA_COMM_FAILURE("the server rejected the request as malformed", OBMinorMessageError,
                                         CORBA_COMPLETED_NO);
            case giop::msgFragment:
                continue;  // the rest of a reply that was abandoned
            default:
                protocolError("unexpected GIOP message from the server");
            }
            bool little = (flags & giop::flagLittleEndian) != 0;
            if (bodySize < 4)
                protocolError("reply without a request id");
            CORBA_ULong replyId = readULong(reply.data() + giop::headerSize, little);

            // Join the fragments: each carries the request id, then the next octets of the reply.
            CORBA_Octet more = flags & giop::flagMoreFragments;
            while (more) {
                CORBA_ULong at = reply.length();
                CORBA_Octet fragType, fragFlags;
                CORBA_ULong fragSize;
                readMessage(reply, at, deadline, fragType, fragFlags, fragSize);
                if (fragType != giop::msgFragment || fragSize < 4)
                    protocolError("reply fragment missing");
                bool fragLittle = (fragFlags & giop::flagLittleEndian) != 0;
                if (readULong(reply.data() + at + giop::headerSize, fragLittle) != replyId)
                    protocolError("reply fragment of another request");
                std::memmove(reply.data() + at, reply.data() + at + giop::headerSize + 4, fragSize - 4);
                reply.resize(at + fragSize - 4);
                more = fragFlags & giop::flagMoreFragments;
            }
            if (replyId != requestId)
                continue;  // a reply to a request this connection gave up on
            reply.data()[6] &= CORBA_Octet(~giop::flagMoreFragments);
            m_lastUsed = std::chrono::steady_clock::now();
            return;
        }
    } catch (...) {
        // Whatever broke the exchange left the stream out of step with the messages in it.
        m_socket.close();
        throw;
    }
}
