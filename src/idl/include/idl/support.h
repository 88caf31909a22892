// What the generated mapping of the three IDL modules has in common: the one request of a client
// stub, narrowing and decoding of references, and the Any conversions of constructed values and
// references. Written once here so that the generated code states only what differs per type.
#pragma once

#include "orb/corba.h"

#include <memory>
#include <optional>

namespace ZMA {

// --- members that the ORB has no primitive for -------------------------------------------------

// An IDL char travels as its raw octet: the values are 8-bit integers, never converted text.
inline void marshalChar(CORBA_Char value, OBWriteCursor& out) { OBMarshal(static_cast<CORBA_Octet>(value), out); }

inline void unmarshalChar(CORBA_Char& value, OBReadCursor& in, bool swap)
{
    CORBA_Octet octet;
    OBUnmarshal(octet, in, swap);
    value = static_cast<CORBA_Char>(octet);
}

// An enumeration is its ordinal as an unsigned long, stored as received: a newer peer may send
// members this side does not know, and they travel back unchanged.
template <class Enum>
void unmarshalEnum(Enum& value, OBReadCursor& in, bool swap)
{
    CORBA_ULong ordinal;
    OBUnmarshal(ordinal, in, swap);
    value = static_cast<Enum>(ordinal);
}

// --- the request of one stub call ----------------------------------------------------------------

// One call of a client stub: the size pass counts into count(), body() allocates the buffer and
// returns the write cursor, invoke() sends it and waits. A location forward rebinds the target and
// makes invoke() return true; the stub then calls itself again through its virtual slot, and while
// this request lives the forward counts against the bound of successive forwards of one call.
//
//   States: counting -> writing (body) -> sent (invoke) -> reading (reply).
class StubRequest {
public:
    // The most forwards followed in one call; the next one raises CORBA_TRANSIENT.
    static constexpr unsigned maxForwards = 10;

    // Raises CORBA_NO_IMPLEMENT (minor 0, COMPLETED_NO) when the reference has no ORB client.
    StubRequest(CORBA_Object& target, const char* operation);
    ~StubRequest();
    StubRequest(const StubRequest&) = delete;
    StubRequest& operator=(const StubRequest&) = delete;

    // The size counted so far, from the start of the message.
    CORBA_ULong& count() { return m_count; }
    OBWriteCursor& body();

    // Sends the request. Returns true after a location forward. A user-exception reply raises
    // CORBA_UNKNOWN (minor 0, COMPLETED_NO), since no operation declares one; the ORB's system
    // exceptions pass through.
    bool invoke();

    OBReadCursor& reply() { return *m_in; }
    bool swap() const { return m_swap; }

private:
    CORBA_Object& m_target;
    const char* m_operation;
    std::shared_ptr<OBClient> m_client;
    CORBA_ULong m_headerSize;
    CORBA_ULong m_count;
    OBBuffer m_buffer;
    std::optional<OBWriteCursor> m_out;
    std::optional<OBReadCursor> m_in;
    bool m_swap = false;
    bool m_forwarded = false;  // this request holds one count of the thread's forward chain
};

// --- references ------------------------------------------------------------------------------

// A new proxy of type P that refers to p's object, with a count of one.
template <class P>
P* bindProxy(CORBA_Object_ptr p)
{
    OBObjVar<P> proxy(new P);
    proxy->_OB_copyFrom(p);
    return proxy._retn();
}

// The standard narrow: local narrow help first, then the remote _is_a.
template <class P>
P* narrow(CORBA_Object_ptr p)
{
    if (!p)
        return nullptr;
    if (void* local = p->_OB_narrowHelp(P::repositoryId)) {
        P* proxy = static_cast<P*>(local);
        OBDuplicate(proxy);
        return proxy;
    }
    if (!p->_OB_remoteIsA(P::repositoryId))
        return nullptr;
    return bindProxy<P>(p);
}

// Decodes a reference into target; target keeps its value when decoding fails, and gives back
// its previous reference once the new one is in place.
template <class P>
void unmarshalReference(P*& target, OBReadCursor& in, bool swap)
{
    P* previous = target;
    CORBA_Object_ptr raw = nullptr;
    OBUnmarshal(raw, in, swap);
    CORBA_Object_var decoded(raw);
    if (!raw)
        target = nullptr;
    else if (void* local = raw->_OB_narrowHelp(P::repositoryId)) {
        target = static_cast<P*>(local);
        OBDuplicate(target);
    } else
        target = bindProxy<P>(raw);
    OBRelease(previous);
}

// --- Any conversions ---------------------------------------------------------------------------

// One descriptor per type, created on first use and destroyed at exit.
template <class T>
OBInfo<T>& infoOf()
{
    static OBInfo<T> info;
    return info;
}

template <class T>
void insertAdopt(CORBA_Any& any, CORBA_TypeCode_ptr tc, T* value)
{
    std::unique_ptr<T> owned(value);
    any.replace(tc, owned.get(), CORBA_TRUE, &infoOf<T>());
    owned.release();
}

template <class T>
void insertCopy(CORBA_Any& any, CORBA_TypeCode_ptr tc, const T& value)
{
    insertAdopt(any, tc, new T(value));
}

// The Any keeps the value. A value that arrived encoded is decoded once, into a value that then
// replaces the encoded octets, so a second extraction returns the same object.
template <class T>
CORBA_Boolean extract(const CORBA_Any& any, CORBA_TypeCode_ptr tc, T*& value)
{
    if (!any.check_type(tc))
        return CORBA_FALSE;
    if (any.info() != &infoOf<T>()) {
        const OBBuffer* encoded = any._OB_encoded();
        if (!encoded)
            return CORBA_FALSE;
        auto decoded = std::make_unique<T>();
        OBReadCursor in(*encoded, 0);
        OBUnmarshal(*decoded, in, false);
        // Extraction from a constant Any caches the decoded value in it, as the mapping intends.
        insertAdopt(const_cast<CORBA_Any&>(any), tc, decoded.release());
    }
    value = static_cast<T*>(any.value());
    return CORBA_TRUE;
}

template <class Enum>
void insertEnum(CORBA_Any& any, CORBA_TypeCode_ptr tc, Enum value)
{
    auto ordinal = std::make_unique<CORBA_ULong>(static_cast<CORBA_ULong>(value));
    any.replace(tc, ordinal.get(), CORBA_TRUE);
    ordinal.release();
}

template <class Enum>
CORBA_Boolean extractEnum(const CORBA_Any& any, CORBA_TypeCode_ptr tc, Enum& value)
{
    if (!any.check_type(tc) || !any.value())
        return CORBA_FALSE;
    value = static_cast<Enum>(*static_cast<const CORBA_ULong*>(any.value()));
    return CORBA_TRUE;
}

// What an Any holds for an object reference: the object as inserted and the typed proxy that
// extraction hands out (null until one is made). Both are counted.
template <class P>
struct ReferenceHolder {
    ReferenceHolder(CORBA_Object_ptr o, P* t) : object(o), typed(t) {}
    ReferenceHolder(const ReferenceHolder&) = delete;
    ReferenceHolder& operator=(const ReferenceHolder&) = delete;
    ~ReferenceHolder()
    {
        OBRelease(typed);
        OBRelease(object);
    }

    CORBA_Object_ptr object;
    P* typed;
};

template <class P>
class ReferenceInfo : public OBConstructedInfo {
public:
    using Holder = ReferenceHolder<P>;

    void* alloc() const override { return new Holder(nullptr, nullptr); }
    void free(void* value) const override { delete static_cast<Holder*>(value); }
    void* dup(const void* value) const override
    {
        const Holder* h = static_cast<const Holder*>(value);
        OBDuplicate(h->object);
        OBDuplicate(h->typed);
        return new Holder(h->object, h->typed);
    }
    void marshal(const void* value, OBWriteCursor& out) const override
    {
        OBMarshal(static_cast<const Holder*>(value)->object, out);
    }
    void marshalCount(const void* value, CORBA_ULong& count) const override
    {
        OBMarshalCount(static_cast<const Holder*>(value)->object, count);
    }
    void unmarshal(void* value, OBReadCursor& in, bool swap) const override
    {
        Holder* h = static_cast<Holder*>(value);
        OBUnmarshal(h->object, in, swap);
        OBRelease(h->typed);
        h->typed = nullptr;
    }

    static ReferenceInfo& instance()
    {
        static ReferenceInfo info;
        return info;
    }
};

// Copying insertion (adopt false) counts the caller's reference once more for the Any; adopting
// insertion takes it over. The holder counts the reference a second time for its typed slot.
template <class P>
void insertReference(CORBA_Any& any, CORBA_TypeCode_ptr tc, P* reference, bool adopt)
{
    if (!adopt)
        OBDuplicate(reference);
    OBDuplicate(reference);
    auto holder = std::make_unique<ReferenceHolder<P>>(reference, reference);
    any.replace(tc, holder.get(), CORBA_TRUE, &ReferenceInfo<P>::instance());
    holder.release();
}

// The proxy handed out stays the Any's.
template <class P>
CORBA_Boolean extractReference(const CORBA_Any& any, CORBA_TypeCode_ptr tc, P*& value)
{
    using Holder = ReferenceHolder<P>;
    if (!any.check_type(tc))
        return CORBA_FALSE;
    CORBA_Any& cache = const_cast<CORBA_Any&>(any);
    if (any.info() != &ReferenceInfo<P>::instance()) {
        const OBBuffer* encoded = any._OB_encoded();
        if (!encoded)
            return CORBA_FALSE;
        auto decoded = std::make_unique<Holder>(nullptr, nullptr);
        OBReadCursor in(*encoded, 0);
        OBUnmarshal(decoded->object, in, false);
        cache.replace(tc, decoded.get(), CORBA_TRUE, &ReferenceInfo<P>::instance());
        decoded.release();
    }
    Holder* held = static_cast<Holder*>(any.value());
    if (!held->object) {
        value = nullptr;
        return CORBA_TRUE;
    }
    if (held->typed) {
        value = held->typed;
        return CORBA_TRUE;
    }
    if (void* local = held->object->_OB_narrowHelp(P::repositoryId)) {
        value = static_cast<P*>(local);
        return CORBA_TRUE;
    }
    auto replacement = std::make_unique<Holder>(nullptr, nullptr);
    replacement->typed = bindProxy<P>(held->object);
    OBDuplicate(held->object);
    replacement->object = held->object;
    cache.replace(tc, replacement.get(), CORBA_TRUE, &ReferenceInfo<P>::instance());
    value = replacement.release()->typed;
    return CORBA_TRUE;
}

}  // namespace ZMA
