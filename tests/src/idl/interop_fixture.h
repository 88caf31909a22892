// The world of the interoperability tests: an omniORB peer process built from the .idl files (see
// peer/peer_main.cc), started once per test process and ended at exit or when this process dies
// (the peer ends itself when its standard input closes). The peer's stash object keeps what the
// servant received and hands out what it is to answer; these helpers speak to it through our ORB.
#pragma once

#include "client_ops.h"
#include "idl/ZMAjavaserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Deterministic sample values: every call gives the next value of a sequence fixed by the seed.
// Texts include non-ASCII characters (a surrogate pair too), the empty text and a long one;
// lengths include empty and long sequences; nested error records go three levels deep.
class Sampler {
public:
    explicit Sampler(unsigned seed);

    CORBA_ULong next();
    template <class T>
    T number()
    {
        return static_cast<T>(next());
    }
    CORBA_Double real();
    CORBA_Boolean flag() { return next() & 1; }
    CORBA_ULong below(CORBA_ULong n) { return next() % n; }
    // A new string, adopted by the CORBA_WString_var it is assigned to.
    CORBA_WChar* text();
    CORBA_ULong length();
    CORBA_ULong octetLength();
    CORBA_ULong childCount() const { return m_depth < 3 ? 3 - m_depth : 0; }
    // Cycles through every branch of a union in turn.
    CORBA_ULong branch(CORBA_ULong branches) { return m_branch++ % branches; }
    void any(CORBA_Any& value);

    class Level {
    public:
        explicit Level(Sampler& s) : m_s(s) { ++m_s.m_depth; }
        ~Level() { --m_s.m_depth; }

    private:
        Sampler& m_s;
    };

private:
    CORBA_ULong m_state;
    unsigned m_depth = 0;
    CORBA_ULong m_branch = 0;
    unsigned m_text = 0;
    unsigned m_length = 0;
    unsigned m_octets = 0;
    unsigned m_any = 0;
};

// A value's CDR bytes from our encoder: two values are equal when their encodings are.
template <class T>
std::vector<CORBA_Octet> encoded(const T& value)
{
    OBBuffer buffer(0);
    OBWriteCursor out(buffer, 0);
    OBMarshal(value, out);
    return std::vector<CORBA_Octet>(buffer.data(), buffer.data() + out.offset());
}

// The peer process and our references to its objects.
class Peer {
public:
    static Peer& instance();
    ~Peer();

    ZMA_ZMAjavaserver_JavaServer* javaServer() const { return m_javaServer; }
    CORBA_Object_ptr stash() const { return m_stash; }
    CORBA_Object_ptr forwarder() const { return m_forwarder; }
    CORBA_Object_ptr forwardLoop() const { return m_forwardLoop; }
    // A fresh generic reference from the IOR text of the JavaServer object.
    CORBA_Object_ptr freshJavaServerObject() const;
    CORBA_ORB_ptr orb() const { return m_orb; }

private:
    Peer();

    int m_pid = -1;
    int m_toPeer = -1;
    CORBA_ORB_ptr m_orb = nullptr;
    std::vector<std::string> m_iors;
    ZMA_ZMAjavaserver_JavaServer* m_javaServer = nullptr;
    CORBA_Object_ptr m_stash = nullptr;
    CORBA_Object_ptr m_forwarder = nullptr;
    CORBA_Object_ptr m_forwardLoop = nullptr;
};

// The stash's operations, through hand-written stubs on a generic reference.
void stashPut(const char* key, const CORBA_Any& value);
// Raises CORBA_BAD_PARAM (from the peer) when nothing is kept under key.
void stashTake(const char* key, CORBA_Any& value);
// Whether the peer's omniORB finds tc equal() to the TypeCode it generated for `name`.
bool peerTypeCodeEqual(const char* name, CORBA_TypeCode_ptr tc, std::string& detail);

void toAny(CORBA_Any& any, CORBA_ULong v);
void toAny(CORBA_Any& any, CORBA_Long v);
void toAny(CORBA_Any& any, CORBA_Short v);
void toAny(CORBA_Any& any, CORBA_Boolean v);
void toAny(CORBA_Any& any, const CORBA_WString_var& v);

template <class T>
void stash(const char* key, const T& value)
{
    CORBA_Any any;
    toAny(any, value);
    stashPut(key, any);
}

void expectReceived(const char* key, CORBA_ULong sent);
void expectReceived(const char* key, CORBA_Long sent);
void expectReceived(const char* key, CORBA_Short sent);
void expectReceived(const char* key, CORBA_Boolean sent);
void expectReceived(const char* key, const CORBA_WChar* sent);

template <class T>
void expectReceived(const char* key, const T& sent)
{
    CORBA_Any any;
    stashTake(key, any);
    if constexpr (std::is_enum_v<T>) {
        T got{};
        ASSERT_TRUE(any >>= got) << key;
        EXPECT_EQ(got, sent) << key;
    } else {
        T* got = nullptr;
        ASSERT_TRUE(fromAny(any, got)) << key;
        EXPECT_EQ(encoded(*got), encoded(sent)) << key;
    }
}

// Through the peer's stash as an Any that omniORB decodes into its own C++ type for the constant
// `name` and encodes again: what comes back is the value sent.
template <class T>
void expectRetyped(const char* name, const T& value)
{
    const std::string key = std::string("typed:") + name;
    CORBA_Any any;
    any <<= value;
    CORBA_Any back;
    try {
        stashPut(key.c_str(), any);
        stashTake(key.c_str(), back);
    } catch (const CORBA_SystemException& e) {
        FAIL() << name << ": " << e._name() << " minor " << e.minor() << " " << e.reason();
    }
    T* got = nullptr;
    ASSERT_TRUE(back >>= got) << name;
    EXPECT_EQ(encoded(*got), encoded(value)) << name;
}

class Interop : public ::testing::Test {
protected:
    ZMA_ZMAjavaserver_JavaServer* server() { return Peer::instance().javaServer(); }
};

struct TypeCodeEntry {
    const char* name;
    OBTypeCodeConst* constant;
    const char* text;
};
const std::vector<TypeCodeEntry>& typeCodeTable();
