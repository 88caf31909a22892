// The request of one client stub (see idl/support.h).
#include "idl/support.h"

namespace ZMA {

namespace {

// Successive location forwards of the call in progress on this thread: each forwarded request
// holds one count while the stub calls itself again, so a chain of forwards is bounded even when
// the targets forward in a circle.
thread_local unsigned t_forwardChain = 0;

}  // namespace

StubRequest::StubRequest(CORBA_Object& target, const char* operation)
    : m_target(target), m_operation(operation), m_client(target._OB_client())
{
    if (!m_client)
        throw CORBA_NO_IMPLEMENT("", 0, CORBA_COMPLETED_NO);
    m_headerSize = m_client->requestHeaderSize(operation);
    m_count = m_headerSize;
}

StubRequest::~StubRequest()
{
    if (m_forwarded)
        --t_forwardChain;
}

OBWriteCursor& StubRequest::body()
{
    m_buffer = OBBuffer(m_count);
    m_out.emplace(m_buffer, m_headerSize);
    return *m_out;
}

bool StubRequest::invoke()
{
    if (!m_out)
        body();
    m_out.reset();
    bool userException = false;
    bool forward = false;
    const CORBA_ULong offset = m_client->request(m_buffer, m_operation, m_target._OB_connectTimeout(),
                                                 m_target._OB_replyTimeout(), m_swap, userException, forward);
    m_in.emplace(m_buffer, offset);
    if (forward) {
        if (t_forwardChain >= maxForwards)
            throw CORBA_TRANSIENT("too many successive location forwards", 0, CORBA_COMPLETED_NO);
        m_target._OB_forward(*m_in, m_swap);
        ++t_forwardChain;
        m_forwarded = true;
        return true;
    }
    if (userException)
        throw CORBA_UNKNOWN("", 0, CORBA_COMPLETED_NO);
    return false;
}

}  // namespace ZMA
