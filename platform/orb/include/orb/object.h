// CORBA_Object: the base of every object reference and client proxy. It carries the reference
// count and the reference's ORB client (the target and the request machinery); a default-constructed
// object has no client and a count of one. The client is shared between references to the same
// object (_OB_copyFrom) and replaced by a location forward (_OB_forward); m_clientLock guards it.
#pragma once

#include "orb/cdr.h"
#include "orb/refcount.h"

#include <atomic>
#include <memory>
#include <mutex>

class OBClient;
class CORBA_Object;
using CORBA_Object_ptr = CORBA_Object*;

class CORBA_Object : public OBRefCount {
public:
    static constexpr const char* repositoryId = "IDL:omg.org/CORBA/Object:1.0";

    CORBA_Object();
    explicit CORBA_Object(std::shared_ptr<OBClient> client);

    static CORBA_Object_ptr _duplicate(CORBA_Object_ptr p)
    {
        OBDuplicate(p);
        return p;
    }
    static CORBA_Object_ptr _nil() { return nullptr; }

    // A remote _is_a request (CORBA_NO_IMPLEMENT without a client).
    virtual CORBA_Boolean _is_a(const char* repositoryId);
    // A remote _non_existent request: true when the server says the object is gone, or answers
    // with CORBA_OBJECT_NOT_EXIST; other failures reach the caller.
    virtual CORBA_Boolean _non_existent();
    virtual CORBA_Boolean _is_dynamic() { return CORBA_FALSE; }

    // The repository id of the most-derived interface the proxy implements.
    virtual const char* _OB_typeId() const;
    // This object seen as the interface `repositoryId` names, or null; the base answers only the
    // generic object id. Generated proxies answer their own ids and defer to their bases.
    virtual void* _OB_narrowHelp(const char* repositoryId);

    // Asks the remote object whether it supports `repositoryId` (the _is_a request).
    CORBA_Boolean _OB_remoteIsA(const char* repositoryId);

    // Makes this reference refer to the object `other` refers to (shares its client).
    void _OB_copyFrom(CORBA_Object_ptr other);

    // Reads the IOR of a LOCATION_FORWARD reply body and makes this reference send all later
    // requests there. Raises CORBA_MARSHAL for a bad body, CORBA_INV_OBJREF for a nil target.
    void _OB_forward(OBReadCursor& in, bool swap);

    // The ORB client of this reference, or null (a nil or unbound reference). The pointer stays
    // valid while this reference lives and is not forwarded; a stub takes it once per call.
    std::shared_ptr<OBClient> _OB_client() const;

    // The two per-reference settings a stub hands to OBClient::request unchanged: the connect and
    // reply time-outs in milliseconds; 0 means the ORB's settings.
    CORBA_ULong _OB_connectTimeout() const { return m_connectTimeout.load(std::memory_order_relaxed); }
    CORBA_ULong _OB_replyTimeout() const { return m_replyTimeout.load(std::memory_order_relaxed); }
    void _OB_timeouts(CORBA_ULong connectMs, CORBA_ULong replyMs);

protected:
    ~CORBA_Object() override;

private:
    mutable std::mutex m_clientLock;  // guards m_client
    std::shared_ptr<OBClient> m_client;
    std::atomic<CORBA_ULong> m_connectTimeout{0};
    std::atomic<CORBA_ULong> m_replyTimeout{0};
};

// An object reference encodes as an IOR; a null reference as the nil IOR.
void OBMarshal(CORBA_Object_ptr obj, OBWriteCursor& out);
void OBMarshalCount(CORBA_Object_ptr obj, CORBA_ULong& count);
// Releases what the target held and stores a new reference (count one), null for a nil IOR.
void OBUnmarshal(CORBA_Object_ptr& obj, OBReadCursor& in, bool swap);

using CORBA_Object_var = OBObjVar<CORBA_Object>;

inline CORBA_Boolean CORBA_is_nil(CORBA_Object_ptr p) { return p == nullptr; }
