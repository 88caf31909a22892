// Object references: the generic operations every proxy inherits, and reference encoding.
#include "orb/object.h"

#include "ior.h"

#include "orb/client.h"
#include "orb/exceptions.h"

#include <cstring>

namespace {

// The ORB's own requests (_is_a, _non_existent) follow location forwards themselves, this many in
// a row at most, so that two objects forwarding to each other cannot hold a caller for ever.
constexpr int maxForwards = 10;

}  // namespace

CORBA_Object::CORBA_Object() = default;

// The client is taken over as it is. A reference built without one acts as nil when marshalled,
// and the ORB's own requests on it raise CORBA_NO_IMPLEMENT.
CORBA_Object::CORBA_Object(std::shared_ptr<OBClient> client) : m_client(std::move(client)) {}

CORBA_Object::~CORBA_Object() = default;

// Hands out a shared owner rather than a bare pointer, so a request in progress keeps its client
// alive even if _OB_forward or _OB_copyFrom rebinds the reference on another thread.
std::shared_ptr<OBClient> CORBA_Object::_OB_client() const
{
    std::lock_guard<std::mutex> guard(m_clientLock);
    return m_client;
}

void CORBA_Object::_OB_timeouts(CORBA_ULong connectMs, CORBA_ULong replyMs)
{
    m_connectTimeout = connectMs;
    m_replyTimeout = replyMs;
}

const char* CORBA_Object::_OB_typeId() const
{
    return repositoryId;
}

// Answers for the base interface's id alone. The void pointer is made from a CORBA_Object pointer
// and must be cast back to exactly that type. No count is added for the caller.
void* CORBA_Object::_OB_narrowHelp(const char* id)
{
    if (id && std::strcmp(id, repositoryId) == 0)
        return static_cast<CORBA_Object*>(this);
    return nullptr;
}

void CORBA_Object::_OB_copyFrom(CORBA_Object_ptr other)
{
    if (!other || other == this)
        return;
    // Everything is read from `other` before this object's lock is taken. The two locks are never
    // held together, so two threads copying a to b and b to a cannot deadlock.
    std::shared_ptr<OBClient> client = other->_OB_client();
    CORBA_ULong connectMs = other->_OB_connectTimeout(), replyMs = other->_OB_replyTimeout();
    std::lock_guard<std::mutex> guard(m_clientLock);
    m_client = std::move(client);
    m_connectTimeout = connectMs;
    m_replyTimeout = replyMs;
}

// Rebinds this reference to the address carried in a forward reply's body. A nil address throws
// before anything changes, leaving the old client in place.
void CORBA_Object::_OB_forward(OBReadCursor& in, bool swap)
{
    std::shared_ptr<const OBIOR> ior = OBIOR::read(in, swap);
    if (!ior)
        throw CORBA_INV_OBJREF("location forward to a nil reference", 0, CORBA_COMPLETED_NO);
    // Built before the lock is taken, so the lock covers only the pointer's replacement.
    auto client = std::make_shared<OBClient>(std::move(ior));
    std::lock_guard<std::mutex> guard(m_clientLock);
    m_client = std::move(client);
}

namespace {

// Sends one of the ORB's own requests with a single string or no argument and returns the reply
// body's cursor position in `buf`; follows forwards by rebinding `self`.
CORBA_ULong invokeOwn(CORBA_Object& self, const char* operation, const char* argument, OBBuffer& buf, bool& swap)
{
    // Forwards 1 to 10 are followed with `forwards` at 0 to 9. An eleventh arrives with `forwards`
    // at 10 and throws, so one call sends at most eleven requests.
    for (int forwards = 0;; ++forwards) {
        // Fetched anew each round, because _OB_forward has replaced the client since the last one.
        std::shared_ptr<OBClient> client = self._OB_client();
        if (!client)
            throw CORBA_NO_IMPLEMENT("", 0, CORBA_COMPLETED_NO);
        // The argument is counted on from the header's end, so the buffer holds both and the
        // argument is written just behind the header. The sum is redone for each client.
        CORBA_ULong offset = client->requestHeaderSize(operation);
        CORBA_ULong count = offset;
        if (argument)
            OBMarshalCount(argument, count);
        // The previous round left a reply in `buf`, so each request starts with a fresh buffer.
        buf = OBBuffer(count);
        OBWriteCursor out(buf, offset);
        if (argument)
            OBMarshal(argument, out);
        bool userException, forward;
        offset = client->request(buf, operation, self._OB_connectTimeout(), self._OB_replyTimeout(), swap,
                                 userException, forward);
        // Neither operation sent from here declares a user exception, so one in the reply cannot
        // be decoded.
        if (userException)
            throw CORBA_UNKNOWN("", 0, CORBA_COMPLETED_NO);
        if (!forward)
            return offset;
        if (forwards == maxForwards)
            throw CORBA_TRANSIENT("too many location forwards", 0, CORBA_COMPLETED_NO);
        OBReadCursor in(buf, offset);
        self._OB_forward(in, swap);
    }
}

}  // namespace

// Asks the server without trying the local comparison first. A null id is sent as an empty string.
CORBA_Boolean CORBA_Object::_OB_remoteIsA(const char* id)
{
    OBBuffer buf;
    bool swap;
    CORBA_ULong offset = invokeOwn(*this, "_is_a", id ? id : "", buf, swap);
    OBReadCursor in(buf, offset);
    CORBA_Boolean result;
    OBUnmarshal(result, in, swap);
    return result ? CORBA_TRUE : CORBA_FALSE;
}

// The base interface's id is answered locally, even for a reference without a client. Any other id
// costs a round trip and can raise whatever that request raises.
CORBA_Boolean CORBA_Object::_is_a(const char* id)
{
    if (id && std::strcmp(id, repositoryId) == 0)
        return CORBA_TRUE;
    return _OB_remoteIsA(id);
}

CORBA_Boolean CORBA_Object::_non_existent()
{
    try {
        OBBuffer buf;
        bool swap;
        CORBA_ULong offset = invokeOwn(*this, "_non_existent", nullptr, buf, swap);
        OBReadCursor in(buf, offset);
        CORBA_Boolean result;
        OBUnmarshal(result, in, swap);
        // Other exceptions, such as a communication failure, pass through to the caller: an
        // unreachable server says nothing about whether the object exists.
        return result ? CORBA_TRUE : CORBA_FALSE;
    } catch (const CORBA_OBJECT_NOT_EXIST&) {
        return CORBA_TRUE;
    }
}

void OBMarshal(CORBA_Object_ptr obj, OBWriteCursor& out)
{
    std::shared_ptr<OBClient> client = obj ? obj->_OB_client() : nullptr;
    if (client)
        client->ior().write(out);
    else
        OBIOR::writeNil(out);
}

// Must choose between the reference and nil exactly as OBMarshal does, since buffers are sized
// from this count.
void OBMarshalCount(CORBA_Object_ptr obj, CORBA_ULong& count)
{
    std::shared_ptr<OBClient> client = obj ? obj->_OB_client() : nullptr;
    if (client)
        client->ior().count(count);
    else
        OBIOR::countNil(count);
}

void OBUnmarshal(CORBA_Object_ptr& obj, OBReadCursor& in, bool swap)
{
    std::shared_ptr<const OBIOR> ior = OBIOR::read(in, swap);
    // The new reference is complete before the old one is released, so a malformed encoding throws
    // with `obj` untouched. A nil encoding yields a null pointer. `obj` must be initialised on
    // entry.
    CORBA_Object_ptr decoded = ior ? new CORBA_Object(std::make_shared<OBClient>(std::move(ior))) : nullptr;
    OBRelease(obj);
    obj = decoded;
}
