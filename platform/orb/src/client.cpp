// The request machinery of one reference: the GIOP 1.2 request header, the choice of endpoint, and
// the reading of the reply header. The body is the stub's business.
#include "orb/client.h"

#include "codesets.h"
#include "giop.h"
#include "ior.h"

#include "orb/cdr.h"
#include "orb/exceptions.h"
#include "orb/properties.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// response_flags: SYNC_WITH_TARGET, a reply is expected.
constexpr CORBA_Octet responseExpected = 3;
constexpr CORBA_Short keyAddress = 0;

CORBA_ULong alignUp(CORBA_ULong n, CORBA_ULong a)
{
    return (n + a - 1) & ~(a - 1);
}

}  // namespace

struct OBClient::Target {
    std::vector<OBEndpoint> endpoints;  // of every IIOP profile, in IOR order
    std::vector<CORBA_Octet> objectKey;
    codesets::Choice codeSets;
    std::atomic<size_t> preferred{0};  // the endpoint that answered last

    std::mutex poolsLock;  // guards pools
    std::vector<std::shared_ptr<OBConnectionPool>> pools;  // one per endpoint, made on first use
};

OBClient::OBClient(std::shared_ptr<const OBIOR> ior) : m_ior(std::move(ior)), m_target(std::make_unique<Target>())
{
    const auto& profiles = m_ior->iiopProfiles();
    for (const OBIIOPProfile& p : profiles)
        m_target->endpoints.insert(m_target->endpoints.end(), p.endpoints.begin(), p.endpoints.end());
    if (!profiles.empty()) {
        // The key and code sets of the first profile serve for all its addresses; ORBs give every
        // IIOP profile of one object the same key.
        m_target->objectKey = profiles.front().objectKey;
        m_target->codeSets = codesets::negotiate(profiles.front());
    }
    m_target->pools.resize(m_target->endpoints.size());
}

OBClient::~OBClient() = default;

CORBA_ULong OBClient::requestHeaderSize(const char* operation) const
{
    CORBA_ULong n = giop::headerSize + 4 + 4;  // header, request id, response flags and reserved
    n += 2;  // target address disposition
    n = alignUp(n, 4) + 4 + CORBA_ULong(m_target->objectKey.size());
    OBMarshalCount(operation, n);
    n = alignUp(n, 4) + 4;  // service context count
    n += 4 + 4 + 12;  // the CodeSets context: id, length, encapsulation of two code sets
    return alignUp(n, 8);
}

CORBA_ULong OBClient::request(OBBuffer& buf, const char* operation, CORBA_ULong connectTimeoutMs,
                              CORBA_ULong replyTimeoutMs, bool& swap, bool& userException, bool& forward)
{
    swap = userException = forward = false;
    if (m_target->endpoints.empty())
        throw CORBA_INV_OBJREF("the reference has no IIOP profile", 0, CORBA_COMPLETED_NO);
    const OBProperties* props = OBProperties::instance();
    if (connectTimeoutMs == 0)
        connectTimeoutMs = props->connectTimeoutMs();
    if (replyTimeoutMs == 0)
        replyTimeoutMs = props->replyTimeoutMs();

    CORBA_ULong headerSize = requestHeaderSize(operation);
    if (buf.length() < headerSize)
        buf.resize(headerSize);
    OBWriteCursor out(buf, 0);
    CORBA_Octet* magic = out.reserve(1, 8);
    std::memcpy(magic, "GIOP\x01\x02", 6);
    magic[6] = OBLocalIsLittleEndian() ? giop::flagLittleEndian : 0;
    magic[7] = giop::msgRequest;
    OBMarshal(CORBA_ULong(0), out);  // message size, below
    OBMarshal(CORBA_ULong(0), out);  // request id, set by the connection
    OBMarshal(responseExpected, out);
    out.reserve(1, 3);
    OBMarshal(keyAddress, out);
    OBMarshal(CORBA_ULong(m_target->objectKey.size()), out);
    if (!m_target->objectKey.empty())
        std::memcpy(out.reserve(1, CORBA_ULong(m_target->objectKey.size())), m_target->objectKey.data(),
                    m_target->objectKey.size());
    OBMarshal(operation, out);
    OBMarshal(CORBA_ULong(1), out);
    OBMarshal(codesets::serviceContextId, out);
    OBMarshal(CORBA_ULong(12), out);
    OBMarshal(CORBA_Octet(OBLocalIsLittleEndian() ? 1 : 0), out);
    OBMarshal(m_target->codeSets.charSet, out);
    OBMarshal(m_target->codeSets.wcharSet, out);
    // A request without a body ends with its header; padding to a body that is not there is left out.
    CORBA_ULong length = buf.length() > headerSize ? buf.length() : out.offset();
    CORBA_ULong messageSize = length - giop::headerSize;
    std::memcpy(buf.data() + 8, &messageSize, 4);

    OBBuffer reply;
    size_t count = m_target->endpoints.size();
    size_t first = m_target->preferred.load();
    bool retried = false;
    for (size_t attempt = 0; attempt < count; ++attempt) {
        size_t index = (first + attempt) % count;
        std::shared_ptr<OBConnectionPool> pool;
        {
            std::lock_guard<std::mutex> guard(m_target->poolsLock);
            if (!m_target->pools[index])
                m_target->pools[index] = OBConnectionPoolFor(m_target->endpoints[index]);
            pool = m_target->pools[index];
        }
        try {
            OBConnectionPool::Lease connection =
                pool->borrow(std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs));
            connection->invoke(buf, length, reply, connectTimeoutMs, replyTimeoutMs);
            m_target->preferred.store(index);
            break;
        } catch (const CORBA_COMM_FAILURE& e) {
            // The server closed the connection in good order before it took up the request: it
            // did nothing, and the request may go once more on a new connection.
            if (e.minor() == OBMinorOrderlyClose && !retried) {
                retried = true;
                --attempt;
                continue;
            }
            // Only an address that could not be reached gives way to the next one.
            bool unreachable = e.minor() == OBMinorConnectFailed || e.minor() == OBMinorConnectTimeout;
            if (!unreachable || attempt + 1 == count)
                throw;
        }
    }

    buf = std::move(reply);
    swap = ((buf.data()[6] & giop::flagLittleEndian) != 0) != OBLocalIsLittleEndian();
    OBReadCursor in(buf, giop::headerSize);
    CORBA_ULong requestId, status;
    OBUnmarshal(requestId, in, swap);
    OBUnmarshal(status, in, swap);
    CORBA_ULong contexts;
    OBUnmarshalSequenceLength(contexts, in, swap, 8);
    for (CORBA_ULong i = 0; i < contexts; ++i) {
        CORBA_ULong id, size;
        OBUnmarshal(id, in, swap);
        OBUnmarshal(size, in, swap);
        in.take(1, size);
    }
    CORBA_ULong body = std::min(alignUp(in.offset(), 8), buf.length());

    switch (status) {
    case giop::replyNoException:
        return body;
    case giop::replyUserException:
        userException = true;
        return body;
    case giop::replySystemException: {
        OBReadCursor ex(buf, body);
        CORBA_String_var id;
        CORBA_ULong minor, completed;
        OBUnmarshal(id, ex, swap);
        OBUnmarshal(minor, ex, swap);
        OBUnmarshal(completed, ex, swap);
        OBThrowSystemException(id, minor, CORBA_CompletionStatus(completed));
    }
    case giop::replyLocationForward:
    case giop::replyLocationForwardPerm:
        forward = true;
        return body;
    case giop::replyNeedsAddressingMode:
        throw CORBA_NO_IMPLEMENT("the server asks for an addressing mode this ORB does not send", 0,
                                 CORBA_COMPLETED_NO);
    default:
        throw CORBA_MARSHAL("reply of an unknown status", 7, CORBA_COMPLETED_MAYBE);
    }
}
