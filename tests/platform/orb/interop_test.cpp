// Calls through this ORB to an omniORB server built from orbtest.idl: every primitive in, out and
// inout, wide strings, nested and recursive structures, sequences, Anys, fragmented replies,
// exceptions, location forwards, lost connections and concurrent callers.
#include "echo_stub.h"
#include "peer.h"
#include "raw_ior.h"

#include "orb/corba.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// Runs the proxy against a real server process. For a test, the fixture sets the time-outs,
// creates the ORB, starts the server and reads two references from its output; the test then
// resolves one into a proxy and compares what comes back. The server answers eWhatever-style
// operations by moving values between in, out and inout, so a value decoded in the wrong place
// shows up. The tests named OrbNoPeer need no server and cover references that lead nowhere.
struct ProxyRelease {
    void operator()(CORBA_Object* p) const { OBRelease(p); }
};
using EchoRef = std::unique_ptr<EchoProxy, ProxyRelease>;

class OrbPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The properties belong to one shared instance, so they outlast this test. They are set
        // before a reference is resolved, because resolving already makes a remote call.
        OBProperties::instance()->setProperty(OBProperties::connectTimeoutKey, "2000");
        OBProperties::instance()->setProperty(OBProperties::replyTimeoutKey, "20000");
        int argc = 0;
        m_orb = CORBA_ORB_init(argc, nullptr);
        start(0);
    }

    void TearDown() override { OBRelease(m_orb); }

    // Port 0 lets the system choose a free port, which the printed references then carry. The
    // server prints the primary reference first and the secondary second, so the two reads must
    // keep this order.
    void start(int port)
    {
        // The new process is started before the assignment destroys the old one. With a fixed port
        // the old server must therefore be stopped first, or both would want the same port.
        m_server = std::make_unique<PeerProcess>(std::vector<std::string>{
            testBin("orbtest_server"), "giop:tcp:127.0.0.1:" + std::to_string(port), "forward"});
        m_primaryIor = m_server->readLine();
        m_secondaryIor = m_server->readLine();
    }

    // Returns a proxy that owns its one reference, while obj is released here. A failed narrow is
    // reported but does not stop the test, and the caller then gets an empty EchoRef.
    EchoRef resolve(const std::string& ior)
    {
        CORBA_Object_var obj = m_orb->string_to_object(ior.c_str());
        EchoRef echo(EchoProxy::_narrow(obj));
        EXPECT_TRUE(echo);
        return echo;
    }

    CORBA_ORB_ptr m_orb = nullptr;
    std::unique_ptr<PeerProcess> m_server;
    std::string m_primaryIor;
    std::string m_secondaryIor;
};

// a and c should differ, or an exchange of the values would go unseen. With a = -12345 and c =
// 321, the result must be -12345, b must be 321, and cc must change from 321 to -12345.
template <class T>
void expectTriple(EchoProxy& echo, const char* op, T a, T c)
{
    T b{};
    T cc = c;
    T r = echo.triple(op, a, b, cc);
    EXPECT_EQ(r, a) << op;
    EXPECT_EQ(b, c) << op;
    EXPECT_EQ(cc, a) << op;
}

// A null pointer counts as empty text, so comparisons do not tell an unset string from an empty
// one.
std::u16string str(const CORBA_WChar* s)
{
    return s ? std::u16string(s) : std::u16string();
}

}  // namespace

TEST_F(OrbPeer, EveryPrimitiveTravelsInOutAndInout)
{
    EchoRef echo = resolve(m_primaryIor);
    // Several values lie outside the signed range of their width: 65000, 4000000000 and
    // 18000000000000000000 would come back negative if treated as signed. The floating-point
    // values return with the same bits, so exact comparison works.
    expectTriple<CORBA_Short>(*echo, "eShort", -12345, 321);
    expectTriple<CORBA_UShort>(*echo, "eUShort", 65000, 7);
    expectTriple<CORBA_Long>(*echo, "eLong", -2000000000, 99);
    expectTriple<CORBA_ULong>(*echo, "eULong", 4000000000u, 1);
    expectTriple<CORBA_LongLong>(*echo, "eLongLong", -9000000000000000000LL, 5);
    expectTriple<CORBA_ULongLong>(*echo, "eULongLong", 18000000000000000000ULL, 6);
    expectTriple<CORBA_Float>(*echo, "eFloat", 3.25f, -0.5f);
    expectTriple<CORBA_Double>(*echo, "eDouble", 1e300, -2.5e-300);
    expectTriple<CORBA_Octet>(*echo, "eOctet", 0xfe, 0x01);
    expectTriple<CORBA_Char>(*echo, "eChar", 'x', 'Y');
    expectTriple<CORBA_WChar>(*echo, "eWChar", u'\u0416', u'a');
    expectTriple<CORBA_WChar>(*echo, "eWChar", u'\ufeff', u'\ufffe');
    expectTriple<CORBA_Boolean>(*echo, "eBoolean", 1, 0);
}

TEST_F(OrbPeer, StringsAndWideStringsIncludingNonLatinAndEmpty)
{
    EchoRef echo = resolve(m_primaryIor);
    {
        CORBA_String_var b;
        CORBA_String_var c("old");
        // The text holds one octet above 127, which must come back unchanged. The escape ends at
        // the first l, as that is no hexadecimal digit.
        CORBA_String_var r = echo->triple<CORBA_String_var>("eString", CORBA_String_var("h\xe9llo"), b, c);
        EXPECT_STREQ(r.in(), "h\xe9llo");
        EXPECT_STREQ(b.in(), "old");
        EXPECT_STREQ(c.in(), "h\xe9llo");
    }
    struct Case {
        const char16_t* a;
        const char16_t* c;
    };
    const Case cases[] = {
        {u"\u041f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c", u""},
        {u"", u"\u00e9t\u00e9"},
        {u"\U0001F600 surrogate pair", u"x"},
        // A first unit that reads like a byte-order mark arrives as a character.
        {u"\ufeffabc", u"\ufffe"},
        {u"\ufffeabc", u"\ufeff"},
    };
    // The cases also cover an empty string in either direction and a character outside the 16-bit
    // range, which travels as two units.
    for (const Case& k : cases) {
        CORBA_WString_var b;
        CORBA_WString_var c(static_cast<const CORBA_WChar*>(k.c));
        CORBA_WString_var r =
            echo->triple<CORBA_WString_var>("eWString", CORBA_WString_var(static_cast<const CORBA_WChar*>(k.a)), b, c);
        EXPECT_EQ(str(r), k.a);
        EXPECT_EQ(str(b), k.c);
        EXPECT_EQ(str(c), k.a);
    }
}

TEST_F(OrbPeer, NestedStructuresAndSequencesOfStructures)
{
    EchoRef echo = resolve(m_primaryIor);
    Outer o;
    o.head.a = 5;
    // Five units take 10 octets, so a, the byte count and the text end at 18 and the item count
    // behind them needs 2 octets of padding.
    o.head.w = static_cast<const CORBA_WChar*>(u"\u0394elta");
    o.items.length(3);
    for (CORBA_ULong i = 0; i < 3; ++i) {
        o.items[i].a = CORBA_Long(i * 10);
        o.items[i].w = static_cast<const CORBA_WChar*>(i == 1 ? u"" : u"\u00fcber");
    }
    o.d = -1.25;
    o.b = 1;
    Outer* copy = nullptr;
    std::unique_ptr<Outer> r(echo->echoOuter(o, copy));
    // echoOuter hands out two raw pointers. Both get an owner before the checks, since a failed
    // ASSERT returns from the test.
    std::unique_ptr<Outer> copyOwner(copy);
    for (const Outer* got : {r.get(), copy}) {
        EXPECT_EQ(got->head.a, 5);
        EXPECT_EQ(str(got->head.w), u"\u0394elta");
        ASSERT_EQ(got->items.length(), 3u);
        EXPECT_EQ(got->items[2].a, 20);
        EXPECT_EQ(str(got->items[1].w), u"");
        EXPECT_EQ(str(got->items[2].w), u"\u00fcber");
        EXPECT_EQ(got->d, -1.25);
        EXPECT_EQ(got->b, 1);
    }
}

TEST_F(OrbPeer, RecursiveStructureRoundTrips)
{
    EchoRef echo = resolve(m_primaryIor);
    Node root;
    root.value = 1;
    root.label = static_cast<const CORBA_WChar*>(u"root");
    // The first child keeps its defaults: value 0, no children and a null label, which must be
    // encodable too. The second gets a child of its own, so the tree is three levels deep.
    root.children.length(2);
    root.children[1].value = 3;
    root.children[1].children.length(1);
    root.children[1].children[0].value = 4;
    root.children[1].children[0].label = static_cast<const CORBA_WChar*>(u"\u043b\u0438\u0441\u0442");
    std::unique_ptr<Node> r(echo->echo<Node>("echoNode", root));
    EXPECT_EQ(r->value, 1);
    ASSERT_EQ(r->children.length(), 2u);
    EXPECT_EQ(r->children[0].children.length(), 0u);
    ASSERT_EQ(r->children[1].children.length(), 1u);
    EXPECT_EQ(r->children[1].children[0].value, 4);
    EXPECT_EQ(str(r->children[1].children[0].label), u"\u043b\u0438\u0441\u0442");
}

TEST_F(OrbPeer, AnyArrivesEncodedDecodesOnceAndTravelsBack)
{
    EchoRef echo = resolve(m_primaryIor);
    std::unique_ptr<CORBA_Any> any(echo->makeAny(0));
    CORBA_TypeCode_ptr tc = any->type();
    ASSERT_EQ(tc->kind(), CORBA_tk_struct);
    EXPECT_STREQ(tc->id(), "IDL:OrbTest/Outer:1.0");
    EXPECT_EQ(tc->member_count(), 4u);
    // A received structure stays in its encoded form until somebody extracts it. The decoding
    // below reads these octets, so a null here must end the test.
    ASSERT_NE(any->_OB_encoded(), nullptr);

    // A typed extraction as generated code does it: decode the held octets once, then adopt.
    static OBInfo<Outer> outerInfo;
    auto outer = std::make_unique<Outer>();
    OBReadCursor in(*any->_OB_encoded(), 0);
    // Read from offset 0 without swapping, because the held octets form an encoding of their own
    // with its own origin for alignment.
    OBUnmarshal(*outer, in, false);
    EXPECT_EQ(outer->head.a, 41);
    EXPECT_EQ(str(outer->head.w), u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(outer->items.length(), 2u);
    EXPECT_EQ(str(outer->items[1].w), u"two");
    // The changed value tells the new object from the old octets: if the server returned 41, the
    // replaced content would not have been sent.
    outer->head.a = 42;
    // tc is only borrowed from the Any whose content is about to be replaced. The extra reference
    // keeps the TypeCode usable for the comparison further down.
    CORBA_TypeCode_var keep(CORBA_TypeCode::_duplicate(tc));
    // CORBA_TRUE passes ownership of the released Outer to the Any. From here on there are no
    // encoded octets, and sending the Any depends on outerInfo, which is static and so outlives
    // it.
    any->replace(keep, outer.release(), CORBA_TRUE, &outerInfo);
    EXPECT_EQ(any->_OB_encoded(), nullptr);

    // Sent back with its descriptor, the value returns encoded again, equal in type and content.
    std::unique_ptr<CORBA_Any> back(echo->echo<CORBA_Any>("echoAny", *any));
    EXPECT_TRUE(back->type()->equal(keep));
    Outer again;
    OBReadCursor in2(*back->_OB_encoded(), 0);
    OBUnmarshal(again, in2, false);
    EXPECT_EQ(again.head.a, 42);

    // A received recursive TypeCode refers to itself, and an encoded Any passes through unchanged.
    std::unique_ptr<CORBA_Any> node(echo->makeAny(1));
    CORBA_TypeCode_ptr nodeTc = node->type();
    // Member 0 is the sequence of children, and its content type must be the Node type again.
    EXPECT_TRUE(nodeTc->member_type(0)->content_type()->equal(nodeTc));
    std::unique_ptr<CORBA_Any> nodeBack(echo->echo<CORBA_Any>("echoAny", *node));
    EXPECT_TRUE(nodeBack->type()->equal(nodeTc));
    Node tree;
    OBReadCursor in3(*nodeBack->_OB_encoded(), 0);
    OBUnmarshal(tree, in3, false);
    ASSERT_EQ(tree.children.length(), 1u);
    EXPECT_EQ(str(tree.children[0].label), u"child");

    // Basic values: inserted here and read by the server, made there and extracted here.
    CORBA_Any mine;
    mine <<= CORBA_Long(1234);
    EXPECT_EQ(echo->anyLong(mine), 1234);
    std::unique_ptr<CORBA_Any> theirs(echo->makeAny(2));
    CORBA_Long v = 0;
    EXPECT_TRUE(*theirs >>= v);
    EXPECT_EQ(v, -77);
    CORBA_Double d;
    // The Any holds a long, so extracting a double must report false. d is never set and must not
    // be read.
    EXPECT_FALSE(*theirs >>= d);
}

TEST_F(OrbPeer, LargeReplyArrivesInFragmentsAndIsJoined)
{
    EchoRef echo = resolve(m_primaryIor);
    const CORBA_ULong n = 20000;  // some 600 KB
    // An item takes 32 octets: id 4, value 8, byte count 4, seven units of text 14, and 2 of
    // padding before the next id. For 20000 items that makes 640000 octets.
    std::unique_ptr<OBVarSeq<Item>> items(echo->echo<OBVarSeq<Item>>("makeItems", n));
    ASSERT_EQ(items->length(), n);
    // Steps of 997 check 21 items, from 0 to 19940, across the whole reply. A fragment joined at
    // the wrong place would shift what follows it.
    for (CORBA_ULong i = 0; i < n; i += 997) {
        EXPECT_EQ((*items)[i].id, CORBA_Long(i));
        EXPECT_EQ((*items)[i].value, i * 1.5);
        EXPECT_EQ(str((*items)[i].name), u"\u00e9l\u00e9ment");
    }
    // Sending the sequence back makes the request as large as the reply was, and the last item
    // shows that nothing was cut off.
    std::unique_ptr<OBVarSeq<Item>> back(echo->echo<OBVarSeq<Item>>("echoItems", *items));
    ASSERT_EQ(back->length(), n);
    EXPECT_EQ((*back)[n - 1].id, CORBA_Long(n - 1));
}

TEST_F(OrbPeer, UserExceptionBecomesUnknownAndSystemExceptionsKeepTheirClass)
{
    EchoRef echo = resolve(m_primaryIor);
    // A try block in place of EXPECT_THROW gives access to the minor code and the completion
    // status. These values come from invoke, which does not decode the user exception.
    try {
        echo->noArgs("raiseUser");
        FAIL();
    } catch (const CORBA_UNKNOWN& e) {
        EXPECT_EQ(e.minor(), 0u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_NO);
    }
    // The argument selects which system exception the server raises. The proxy has to raise the
    // class that matches, not a general one.
    EXPECT_THROW(echo->oneIn("raiseSystem", CORBA_ULong(0)), CORBA_BAD_PARAM);
    try {
        echo->oneIn("raiseSystem", CORBA_ULong(1));
        FAIL();
    } catch (const CORBA_NO_PERMISSION& e) {
        EXPECT_EQ(e.minor(), 3u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_YES);
    }
    EXPECT_THROW(echo->oneIn("raiseSystem", CORBA_ULong(2)), CORBA_OBJECT_NOT_EXIST);
    EXPECT_THROW(echo->oneIn("raiseSystem", CORBA_ULong(3)), CORBA_TIMEOUT);
    EXPECT_THROW(echo->noArgs("noSuchOperation"), CORBA_BAD_OPERATION);
}

TEST_F(OrbPeer, LocationForwardRebindsTheReferenceForLaterCalls)
{
    EchoRef echo = resolve(m_primaryIor);
    // The primary answers the first call with a forward, so invoke rebinds the proxy and repeats
    // the call at the secondary, which answers 2. The second call goes there directly.
    EXPECT_EQ(echo->whoAmI(), 2);
    EXPECT_EQ(echo->whoAmI(), 2);
    // Fresh references are needed, as echo now leads to the secondary. The expected numbers leave
    // out the type questions that resolve sends and the hits call itself.
    EchoRef primary = resolve(m_primaryIor);
    EchoRef secondary = resolve(m_secondaryIor);
    EXPECT_EQ(primary->hits(), 1u);  // only the first call went to the primary
    EXPECT_EQ(secondary->hits(), 2u);
}

TEST_F(OrbPeer, IsAAnswersTrueAndFalseAndNonExistentIsFalse)
{
    CORBA_Object_var obj = m_orb->string_to_object(m_primaryIor.c_str());
    EXPECT_TRUE(obj->_OB_remoteIsA("IDL:OrbTest/Echo:1.0"));
    EXPECT_FALSE(obj->_OB_remoteIsA("IDL:OrbTest/Other:1.0"));
    EXPECT_FALSE(obj->_non_existent());
    // obj is no EchoProxy, so _narrow asks the server and builds a second object. Both counts are
    // 1, so the two are released independently.
    EchoRef narrowed(EchoProxy::_narrow(obj));
    EXPECT_EQ(narrowed->_OB_getRef(), 1);  // a new proxy, counted once
    EXPECT_EQ(obj->_OB_getRef(), 1);
}

TEST_F(OrbPeer, KilledServerGivesCommFailureAndARestartIsReachedOnANewConnection)
{
    int port = unusedPort();
    // The fixture's server listens on a port chosen by the system. It is replaced by one on a port
    // known in advance, so that a restart can be found under the same reference.
    m_server.reset();
    start(port);
    EchoRef echo = resolve(m_primaryIor);
    EXPECT_EQ(echo->hits(), 0u);
    m_server->stop();
    // Called twice, since the first call can still meet the connection that died with the server,
    // while a later one finds nothing listening. Both must end in the same exception.
    EXPECT_THROW(echo->hits(), CORBA_COMM_FAILURE);
    EXPECT_THROW(echo->hits(), CORBA_COMM_FAILURE);
    // The persistent POA gives the restarted server the same object key on the same port.
    start(port);
    // The old proxy is used on purpose, without resolving again. The answer is 2 because the
    // restarted primary forwards as before.
    EXPECT_EQ(echo->whoAmI(), 2);
}

TEST_F(OrbPeer, ServerOnIPv6IsReached)
{
    int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // Creating an IPv6 socket can succeed where no loopback address is configured, so only a
    // successful bind to ::1 counts as support.
    bool haveIPv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!haveIPv6)
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    // Started without the forward argument, this server answers whoAmI itself with 1. It is
    // declared before echo, so the proxy is released before the process object goes.
    PeerProcess v6({testBin("orbtest_server"), "giop:tcp:[::1]:0"});
    EchoRef echo = resolve(v6.readLine());
    EXPECT_EQ(echo->whoAmI(), 1);
}

TEST_F(OrbPeer, EightThreadsShareOneReference)
{
    EchoRef echo = resolve(m_primaryIor);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // a is unique to one thread and round: thread 3 in round 7 sends 3000007 and must
                // get b = -3000007 and c = 3000007. Another caller's reply would not match.
                CORBA_LongLong a = CORBA_LongLong(t) * 1000000 + i, b = 0, c = -a;
                try {
                    // The call stands first in the condition, so b and c are compared only after
                    // the reply has filled them.
                    if (echo->triple<CORBA_LongLong>("eLongLong", a, b, c) != a || b != -a || c != a)
                        ++mismatches;
                } catch (const CORBA_SystemException&) {
                    // The exception is caught inside the thread, because one that escaped a thread
                    // function would end the whole program.
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(OrbNoPeer, PortWithNothingListeningGivesCommFailureWithoutSending)
{
    OBProperties::instance()->setProperty(OBProperties::connectTimeoutKey, "2000");
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    for (const char* host : {"127.0.0.1", "::1"}) {
        CORBA_Object_var obj = orb->string_to_object(makeIor(host, unusedPort(), "key").c_str());
        try {
            obj->_OB_remoteIsA("IDL:X:1.0");
            FAIL() << host;
        } catch (const CORBA_COMM_FAILURE& e) {
            // No connection means no request was sent, so the operation cannot have run and the
            // caller may repeat it.
            EXPECT_EQ(e.completed(), CORBA_COMPLETED_NO) << host;
        }
    }
}

TEST(OrbNoPeer, ReferenceWithoutClientRaisesNoImplement)
{
    // The proxy is never bound with _OB_copyFrom, so it has no client and invoke throws before
    // counting or sending anything. The new object starts with one reference, which EchoRef gives
    // back.
    EchoRef echo(new EchoProxy());
    EXPECT_EQ(echo->_OB_getRef(), 1);
    try {
        echo->hits();
        FAIL();
    } catch (const CORBA_NO_IMPLEMENT& e) {
        EXPECT_EQ(e.minor(), 0u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_NO);
    }
}
