// Hand-written client stubs of the test interface OrbTest::Echo, written the way the system's
// proxies are: size pass, one buffer, write pass, the client's request call, then forward, user
// exception or the reply body. The record types mirror the IDL with their encoders and decoders.
#pragma once

#include "orb/corba.h"

#include <string>

// Turns the test interface's records into CDR octets and back, and sends them through a client
// proxy. A record has three overloads, for counting, writing and reading, which must visit the
// members in the same order, because the order is the wire format and the count sizes the buffer.
// Sequences go through shared templates that call the element's overloads again. The proxy's
// operations hand three matching lambdas to invoke, which runs count and write before the request
// and read on the reply.
struct Inner {
    CORBA_Long a = 0;
    CORBA_WString_var w;
};

struct Outer {
    Inner head;
    OBVarSeq<Inner> items;
    CORBA_Double d = 0;
    CORBA_Boolean b = 0;
};

// A Node holds its children in a sequence, so the type is recursive. The sequence is declared
// while Node is still incomplete, which is why the children cannot be plain Node members.
struct Node {
    OBVarSeq<Node> children;
    CORBA_Long value = 0;
    CORBA_WString_var label;
};

struct Item {
    CORBA_Long id = 0;
    CORBA_Double value = 0;
    CORBA_WString_var name;
};

// n is a running offset in the message, not a size, because padding depends on where a value
// starts. With an empty w, n goes from 8 to 12 to 16, but from 9 it is first padded to 12 and ends
// at 20.
inline void OBMarshalCount(const Inner& v, CORBA_ULong& n)
{
    OBMarshalCount(v.a, n);
    OBMarshalCount(v.w, n);
}
inline void OBMarshal(const Inner& v, OBWriteCursor& out)
{
    OBMarshal(v.a, out);
    OBMarshal(v.w, out);
}
inline void OBUnmarshal(Inner& v, OBReadCursor& in, bool swap)
{
    OBUnmarshal(v.a, in, swap);
    OBUnmarshal(v.w, in, swap);
}

// The call for an element is resolved when the template is instantiated, through the element's own
// namespace, so a record's overload may be declared after this template. An empty sequence still
// takes its count.
template <class T>
void countSeq(const OBVarSeq<T>& s, CORBA_ULong& n)
{
    OBMarshalCount(s.length(), n);
    for (CORBA_ULong i = 0; i < s.length(); ++i)
        OBMarshalCount(s[i], n);
}
template <class T>
void writeSeq(const OBVarSeq<T>& s, OBWriteCursor& out)
{
    OBMarshal(s.length(), out);
    for (CORBA_ULong i = 0; i < s.length(); ++i)
        OBMarshal(s[i], out);
}
template <class T>
void readSeq(OBVarSeq<T>& s, OBReadCursor& in, bool swap, CORBA_ULong minElementSize)
{
    // The count is read, along with the smallest encoded size of an element, before s.length(n)
    // constructs n elements. If that read throws, s keeps its old content.
    CORBA_ULong n;
    OBUnmarshalSequenceLength(n, in, swap, minElementSize);
    s.length(n);
    for (CORBA_ULong i = 0; i < n; ++i)
        OBUnmarshal(s[i], in, swap);
}

inline void OBMarshalCount(const OBVarSeq<Inner>& s, CORBA_ULong& n) { countSeq(s, n); }
inline void OBMarshal(const OBVarSeq<Inner>& s, OBWriteCursor& out) { writeSeq(s, out); }
// An Inner takes at least 8 octets: 4 for a and 4 for the byte count of an empty w. The number
// must stay a lower bound, so change it when the members change.
inline void OBUnmarshal(OBVarSeq<Inner>& s, OBReadCursor& in, bool swap) { readSeq(s, in, swap, 8); }

inline void OBMarshalCount(const Outer& v, CORBA_ULong& n)
{
    OBMarshalCount(v.head, n);
    OBMarshalCount(v.items, n);
    OBMarshalCount(v.d, n);
    OBMarshalCount(v.b, n);
}
inline void OBMarshal(const Outer& v, OBWriteCursor& out)
{
    OBMarshal(v.head, out);
    OBMarshal(v.items, out);
    OBMarshal(v.d, out);
    OBMarshal(v.b, out);
}
inline void OBUnmarshal(Outer& v, OBReadCursor& in, bool swap)
{
    OBUnmarshal(v.head, in, swap);
    OBUnmarshal(v.items, in, swap);
    OBUnmarshal(v.d, in, swap);
    OBUnmarshal(v.b, in, swap);
}

// A Node's coders and its sequence's coders call each other. The sequence overloads have to be
// visible before the Node bodies below, which call them for children.
void OBMarshalCount(const Node& v, CORBA_ULong& n);
void OBMarshal(const Node& v, OBWriteCursor& out);
void OBUnmarshal(Node& v, OBReadCursor& in, bool swap);
inline void OBMarshalCount(const OBVarSeq<Node>& s, CORBA_ULong& n) { countSeq(s, n); }
inline void OBMarshal(const OBVarSeq<Node>& s, OBWriteCursor& out) { writeSeq(s, out); }
// At least 12 octets for a Node: the count of no children, the value, and the byte count of an
// empty label.
inline void OBUnmarshal(OBVarSeq<Node>& s, OBReadCursor& in, bool swap) { readSeq(s, in, swap, 12); }
inline void OBMarshalCount(const Node& v, CORBA_ULong& n)
{
    OBMarshalCount(v.children, n);
    OBMarshalCount(v.value, n);
    OBMarshalCount(v.label, n);
}
inline void OBMarshal(const Node& v, OBWriteCursor& out)
{
    OBMarshal(v.children, out);
    OBMarshal(v.value, out);
    OBMarshal(v.label, out);
}
inline void OBUnmarshal(Node& v, OBReadCursor& in, bool swap)
{
    // Decoding recurses as deep as the received data says. This object lives until the node and
    // its descendants are read, so a root, child and grandchild hold three at once, and it is
    // undone on a throw too.
    OBReadCursor::Nesting level(in);
    OBUnmarshal(v.children, in, swap);
    OBUnmarshal(v.value, in, swap);
    OBUnmarshal(v.label, in, swap);
}

inline void OBMarshalCount(const Item& v, CORBA_ULong& n)
{
    OBMarshalCount(v.id, n);
    OBMarshalCount(v.value, n);
    OBMarshalCount(v.name, n);
}
inline void OBMarshal(const Item& v, OBWriteCursor& out)
{
    OBMarshal(v.id, out);
    OBMarshal(v.value, out);
    OBMarshal(v.name, out);
}
inline void OBUnmarshal(Item& v, OBReadCursor& in, bool swap)
{
    OBUnmarshal(v.id, in, swap);
    OBUnmarshal(v.value, in, swap);
    OBUnmarshal(v.name, in, swap);
}
inline void OBMarshalCount(const OBVarSeq<Item>& s, CORBA_ULong& n) { countSeq(s, n); }
inline void OBMarshal(const OBVarSeq<Item>& s, OBWriteCursor& out) { writeSeq(s, out); }
// The least for an Item is 16: id 4, value 8, and 4 for an empty name. That is reached when id
// starts 4 octets past a multiple of 8, so that the double needs no padding.
inline void OBUnmarshal(OBVarSeq<Item>& s, OBReadCursor& in, bool swap) { readSeq(s, in, swap, 16); }

class EchoProxy : public virtual CORBA_Object {
public:
    static constexpr const char* repositoryId = "IDL:OrbTest/Echo:1.0";

    const char* _OB_typeId() const override { return repositoryId; }
    // CORBA_Object is a virtual base, so static_cast cannot go down from it. The object itself
    // yields its EchoProxy address as void*, and the receiver must cast it back to exactly that
    // type. id must not be null.
    void* _OB_narrowHelp(const char* id) override
    {
        if (std::string(id) == repositoryId)
            return static_cast<EchoProxy*>(this);
        return CORBA_Object::_OB_narrowHelp(id);
    }

    // A null reference gives null. A local match returns the same object with one more reference.
    // Otherwise the server is asked, which can raise system exceptions, and a yes gives a new
    // proxy with p's binding. The caller owns one reference to a non-null result, and p remains
    // the caller's.
    static EchoProxy* _narrow(CORBA_Object_ptr p)
    {
        if (!p)
            return nullptr;
        if (void* q = p->_OB_narrowHelp(repositoryId)) {
            OBDuplicate(static_cast<EchoProxy*>(q));
            return static_cast<EchoProxy*>(q);
        }
        if (!p->_OB_remoteIsA(repositoryId))
            return nullptr;
        EchoProxy* proxy = new EchoProxy();
        proxy->_OB_copyFrom(p);
        return proxy;
    }

    // One request: `count` adds the in values' sizes, `write` encodes them, `read` decodes the
    // reply body. A location forward rebinds the proxy and sends the same request again.
    template <class Count, class Write, class Read>
    void invoke(const char* op, Count count, Write write, Read read)
    {
        // The local shared_ptr keeps this client alive until the call ends, even if a forward on
        // another thread rebinds the proxy meanwhile.
        std::shared_ptr<OBClient> client = _OB_client();
        if (!client)
            throw CORBA_NO_IMPLEMENT("", 0, CORBA_COMPLETED_NO);
        // Counting starts behind the header, so the arguments get the same padding here as in the
        // write pass, which starts at the same offset.
        CORBA_ULong offset = client->requestHeaderSize(op);
        CORBA_ULong size = offset;
        count(size);
        OBBuffer buf(size);
        OBWriteCursor out(buf, offset);
        write(out);
        bool swap, userException, forward;
        // The same buffer goes out with the request and comes back with the reply, and offset now
        // marks where the reply body begins.
        offset = client->request(buf, op, _OB_connectTimeout(), _OB_replyTimeout(), swap, userException, forward);
        OBReadCursor in(buf, offset);
        if (forward) {
            _OB_forward(in, swap);
            // Client, header size and buffer are all taken anew for the new target. count and
            // write run a second time, so they must not change the arguments.
            return invoke(op, count, write, read);
        }
        if (userException)
            throw CORBA_UNKNOWN("", 0, CORBA_COMPLETED_NO);
        read(in, swap);
    }

    // The primitive operations: result a, b the old c, c becomes a.
    template <class T>
    T triple(const char* op, const T& a, T& b, T& c)
    {
        // c is encoded with its old value and overwritten only when the reply is read, so a
        // forwarded request still sends the original. The reply holds the result first, then b,
        // then c.
        T result{};
        invoke(
            op,
            [&](CORBA_ULong& n) {
                OBMarshalCount(a, n);
                OBMarshalCount(c, n);
            },
            [&](OBWriteCursor& out) {
                OBMarshal(a, out);
                OBMarshal(c, out);
            },
            [&](OBReadCursor& in, bool swap) {
                OBUnmarshal(result, in, swap);
                OBUnmarshal(b, in, swap);
                OBUnmarshal(c, in, swap);
            });
        return result;
    }

    // Returns a new R that the caller must delete. R and A may differ: makeItems sends a count and
    // gets a sequence. If decoding throws, the half-filled object is deleted and the exception
    // goes on.
    template <class R, class A>
    R* echo(const char* op, const A& a)
    {
        R* result = nullptr;
        invoke(
            op, [&](CORBA_ULong& n) { OBMarshalCount(a, n); }, [&](OBWriteCursor& out) { OBMarshal(a, out); },
            [&](OBReadCursor& in, bool swap) {
                result = new R();
                try {
                    OBUnmarshal(*result, in, swap);
                } catch (...) {
                    delete result;
                    throw;
                }
            });
        return result;
    }

    // The reply carries two records, the result and then the out value. The caller owns both.
    Outer* echoOuter(const Outer& o, Outer*& copy)
    {
        Outer* result = nullptr;
        invoke(
            "echoOuter", [&](CORBA_ULong& n) { OBMarshalCount(o, n); }, [&](OBWriteCursor& out) { OBMarshal(o, out); },
            [&](OBReadCursor& in, bool swap) {
                std::unique_ptr<Outer> r(new Outer());
                OBUnmarshal(*r, in, swap);
                copy = new Outer();
                OBUnmarshal(*copy, in, swap);
                result = r.release();
            });
        return result;
    }

    void noArgs(const char* op)
    {
        invoke(op, [](CORBA_ULong&) {}, [](OBWriteCursor&) {}, [](OBReadCursor&, bool) {});
    }

    CORBA_Long whoAmI()
    {
        CORBA_Long r = 0;
        invoke("whoAmI", [](CORBA_ULong&) {}, [](OBWriteCursor&) {}, [&](OBReadCursor& in, bool swap) { OBUnmarshal(r, in, swap); });
        return r;
    }

    CORBA_ULong hits()
    {
        CORBA_ULong r = 0;
        invoke("hits", [](CORBA_ULong&) {}, [](OBWriteCursor&) {}, [&](OBReadCursor& in, bool swap) { OBUnmarshal(r, in, swap); });
        return r;
    }

    // The reply body is not decoded, so this suits operations whose outcome is just success or an
    // exception.
    template <class A>
    void oneIn(const char* op, const A& a)
    {
        invoke(op, [&](CORBA_ULong& n) { OBMarshalCount(a, n); }, [&](OBWriteCursor& out) { OBMarshal(a, out); },
               [](OBReadCursor&, bool) {});
    }

    CORBA_Any* makeAny(CORBA_Long which) { return echo<CORBA_Any>("makeAny", which); }
    CORBA_Long anyLong(const CORBA_Any& a)
    {
        CORBA_Long r = 0;
        invoke("anyLong", [&](CORBA_ULong& n) { OBMarshalCount(a, n); }, [&](OBWriteCursor& out) { OBMarshal(a, out); },
               [&](OBReadCursor& in, bool swap) { OBUnmarshal(r, in, swap); });
        return r;
    }
};
