// The process's ORB and its object adapter.
#include "orb/orb.h"

#include "ior.h"

#include "orb/client.h"
#include "orb/exceptions.h"

#include <mutex>

namespace {

std::mutex g_orbLock;  // guards g_orb
CORBA_ORB_ptr g_orb = nullptr;  // not counted: cleared by the ORB's destructor

}  // namespace

// Returns the process's single ORB with a count for the caller to release. Settings in argv are
// taken and removed on every call, also when the ORB exists already; the last two arguments are
// ignored.
CORBA_ORB_ptr CORBA_ORB_init(int& argc, char** argv, const char*, const char*)
{
    OBProperties::init(argc, argv, true);
    std::lock_guard<std::mutex> guard(g_orbLock);
    // An ORB whose last count is being given back on another thread is not handed out again.
    if (g_orb && g_orb->_OB_getRef() > 0) {
        g_orb->_OB_incRef();
        return g_orb;
    }
    // This may overwrite the pointer to an ORB that is still being destroyed. Its destructor
    // compares before clearing, so the new pointer survives.
    g_orb = new CORBA_ORB();
    return g_orb;
}

CORBA_ORB::~CORBA_ORB()
{
    OBRelease(m_boa.load());
    std::lock_guard<std::mutex> guard(g_orbLock);
    if (g_orb == this)
        g_orb = nullptr;
}

// Creates the adapter on first use without a lock. If two threads both make one, the loser's
// exchange fails, loads the winner into `boa`, and the surplus adapter is released.
CORBA_BOA_ptr CORBA_ORB::BOA_init(int&, char**, const char*)
{
    CORBA_BOA_ptr boa = m_boa.load();
    if (!boa) {
        CORBA_BOA_ptr made = new CORBA_BOA();
        if (m_boa.compare_exchange_strong(boa, made))
            boa = made;
        else
            OBRelease(made);
    }
    // m_boa keeps its own count until the ORB is destroyed; this one belongs to the caller.
    OBDuplicate(boa);
    return boa;
}

CORBA_Object_ptr CORBA_ORB::string_to_object(const char* text)
{
    std::shared_ptr<const OBIOR> ior = OBIOR::fromString(text);
    if (!ior)
        return nullptr;
    return new CORBA_Object(std::make_shared<OBClient>(std::move(ior)));
}

// The caller owns the returned text and frees it with CORBA_string_free.
char* CORBA_ORB::object_to_string(CORBA_Object_ptr obj)
{
    std::shared_ptr<OBClient> client = obj ? obj->_OB_client() : nullptr;
    if (client)
        return CORBA_string_dup(client->ior().toString().c_str());
    // A nil reference is encoded by hand: a byte-order octet, then the nil address, two hex digits
    // an octet. On a little-endian host the text starts "IOR:01".
    OBBuffer buf;
    OBWriteCursor out(buf, 0);
    OBMarshal(CORBA_Octet(OBLocalIsLittleEndian() ? 1 : 0), out);
    OBIOR::writeNil(out);
    static const char hex[] = "0123456789abcdef";
    std::string text = "IOR:";
    for (CORBA_ULong i = 0; i < out.offset(); ++i) {
        text += hex[buf.data()[i] >> 4];
        text += hex[buf.data()[i] & 15];
    }
    return CORBA_string_dup(text.c_str());
}
