// Our proxies, TypeCodes and reference handling against the omniORB peer. The per-operation round
// trips are generated (client_ops.cpp); this file holds what concerns the references themselves.
#include "interop_fixture.h"

#include <cstring>
#include <set>

namespace {

using JavaServer = ZMA_ZMAjavaserver_JavaServer;

TEST(IdlTypeCodes, EveryConstantIsEqualToOmniOrbsTypeCode)
{
    Peer::instance();
    // A table that lost entries would otherwise pass with fewer checks.
    ASSERT_EQ(typeCodeTable().size(), 150u);
    // omniidl generates the discriminator of datum_value without its alias col_type_TYPE and names the
    // branch "bool" "_cxx_bool"; ours follow the IDL. The peer reports those differences, and only
    // those, for the TypeCodes that hold the union.
    const std::set<std::string> withUnion = {
        "ZMAdbdll::typeCode_datum_value", "ZMAdbdll::typeCode_datum_value_TYPE", "ZMAdbdll::typeCode_RowData",
        "ZMAdbdll::typeCode_SeqRowData", "ZMAdbdll::typeCode_sequence_datum_value",
        "ZMAdbdll::typeCode_sequence_RowData"};
    for (const TypeCodeEntry& entry : typeCodeTable()) {
        std::string detail;
        EXPECT_TRUE(peerTypeCodeEqual(entry.name, *entry.constant, detail)) << entry.name << ": " << detail;
        // A true answer is not enough: the six TypeCodes with the union must come with exactly
        // this note, the other 144 with none, so a new difference or a vanished one fails the
        // test.
        if (withUnion.count(entry.name))
            EXPECT_EQ(detail, "equal but for omniidl's quirks") << entry.name;
        else
            EXPECT_EQ(detail, "") << entry.name;
    }
}

TEST(IdlNarrow, GenericReferenceNarrowsThroughRemoteIsA)
{
    CORBA_Object_var object = Peer::instance().freshJavaServerObject();
    // The local lookup knows nothing of a generic reference's interface, so the _narrow below
    // cannot be settled by it.
    ASSERT_EQ(object->_OB_narrowHelp(JavaServer::repositoryId), nullptr);
    ZMA_ZMAjavaserver_JavaServer_var server = JavaServer::_narrow(object);
    ASSERT_NE(server.in(), nullptr);
    // Narrowing made a separate proxy rather than casting the generic reference. Its single count
    // belongs to the var, and the ping shows that it is bound to a live object.
    EXPECT_NE(static_cast<CORBA_Object*>(server.in()), object.in());
    EXPECT_EQ(server->_OB_getRef(), 1);
    server->ping();
}

// The stash implements neither JavaServer nor one of its bases. Nil is a normal result of _narrow,
// not an exception, and leaves nothing to release.
TEST(IdlNarrow, ObjectOfAnotherInterfaceNarrowsToNil)
{
    EXPECT_EQ(JavaServer::_narrow(Peer::instance().stash()), nullptr);
    EXPECT_EQ(ZMA_ZMAktlov_ktlov::_narrow(Peer::instance().stash()), nullptr);
    EXPECT_EQ(ZMA_ZMAdbdll_DbDLL::_narrow(Peer::instance().stash()), nullptr);
}

TEST(IdlNarrow, NullNarrowsToNull) { EXPECT_EQ(JavaServer::_narrow(nullptr), nullptr); }

TEST(IdlNarrow, ProxyNarrowsLocallyToItselfAndItsBases)
{
    JavaServer* server = Peer::instance().javaServer();
    // The proxy is shared by the whole process, so its count is compared with this starting value
    // and not with a fixed number.
    const int before = server->_OB_getRef();
    ZMA_ZMAjavaserver_JavaServer_var same = JavaServer::_narrow(server);
    EXPECT_EQ(same.in(), server);
    EXPECT_EQ(server->_OB_getRef(), before + 1);

    // The base parts of a proxy can lie at different addresses, so each result is compared with
    // the pointer static_cast gives for that base.
    EXPECT_EQ(server->_OB_narrowHelp("IDL:ZMA/ZMAktlov/ktlov:1.0"), static_cast<ZMA_ZMAktlov_ktlov*>(server));
    EXPECT_EQ(server->_OB_narrowHelp("IDL:ZMA/ZMAdbdll/DbDLL:1.0"), static_cast<ZMA_ZMAdbdll_DbDLL*>(server));
    EXPECT_EQ(server->_OB_narrowHelp("IDL:omg.org/CORBA/Object:1.0"), static_cast<CORBA_Object*>(server));
    // The version is part of the repository id: 1.1 does not match an interface known as 1.0.
    EXPECT_EQ(server->_OB_narrowHelp("IDL:ZMA/ZMAktlov/ktlov:1.1"), nullptr);
    // Narrowing to a base gives the same object seen through that base, and its type id stays that
    // of JavaServer.
    ZMA_ZMAktlov_ktlov_var servant = ZMA_ZMAktlov_ktlov::_narrow(server);
    EXPECT_EQ(servant.in(), static_cast<ZMA_ZMAktlov_ktlov*>(server));
    EXPECT_STREQ(server->_OB_typeId(), "IDL:ZMA/ZMAjavaserver/JavaServer:1.0");
}

TEST(IdlForward, ForwardedCallIsSentAgainAndLaterCallsGoDirectly)
{
    ZMA_ZMAjavaserver_JavaServer_var server = ZMA::bindProxy<JavaServer>(Peer::instance().forwarder());
    ZMA_ZMAjavaserver_JavaServerErrorInfo want;
    want.errCode = ZMA_ZMAjavaserver_JavaServerErr_CannotInstantiateImpl;
    want.errmsg = CORBA_wstring_dup(u"no servant");
    want.childError.length(1);
    want.childError[0].errCode = ZMA_ZMAjavaserver_JavaServerErr_NoError;
    want.childError[0].errmsg = CORBA_wstring_dup(u"cause");
    stash("out:initSession.error", want);
    stash("out:initSession.result", CORBA_ULong(7));

    // The hit count must read 1 in both rounds: the first call passes through the forwarder, the
    // second goes straight to the object it pointed to.
    for (int call = 0; call < 2; ++call) {
        ZMA_ZMAjavaserver_JavaServerErrorInfo* error = nullptr;
        EXPECT_EQ(server->initSession(u"impl.Class", u"ktlov", error), 7u);
        // The error record belongs to the caller. It is taken over before the ASSERT, which could
        // leave the function.
        std::unique_ptr<ZMA_ZMAjavaserver_JavaServerErrorInfo> owned(error);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(encoded(*error), encoded(want));
        expectReceived("forwarder.hits", CORBA_ULong(1));
        // Puts the 1 back for the next round, which will find it unchanged as long as the second
        // call does not touch the forwarder.
        stash("forwarder.hits", CORBA_ULong(1));
    }
}

TEST(IdlForward, EndlessForwardingFailsWithASystemException)
{
    ZMA_ZMAjavaserver_JavaServer_var server = ZMA::bindProxy<JavaServer>(Peer::instance().forwardLoop());
    EXPECT_THROW(server->ping(), CORBA_TRANSIENT);
    // The bound is per call: the thread's count is back to zero, so an ordinary call works.
    Peer::instance().javaServer()->ping();
}

TEST(IdlStub, UnboundReferenceRaisesNoImplementAndSendsNothing)
{
    // Proxies made with new have no object behind them. They start with a count of one, which the
    // var adopts.
    ZMA_ZMAjavaserver_JavaServer_var server = new JavaServer;
    ZMA_ZMAdbdll_DbDLL_var driver = new ZMA_ZMAdbdll_DbDLL;
    ZMA_ZMAktlov_ktlov_var servant = new ZMA_ZMAktlov_ktlov;
    EXPECT_EQ(server->_OB_getRef(), 1);
    // Caught by hand because the fields matter too: COMPLETED_NO tells a caller that the operation
    // did not run.
    try {
        server->ping();
        FAIL() << "no exception";
    } catch (const CORBA_NO_IMPLEMENT& e) {
        EXPECT_EQ(e.minor(), 0u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_NO);
        EXPECT_STREQ(e.reason(), "");
    }
    ZMA_ZMAdbdll_DbErrorInfo* error = nullptr;
    EXPECT_THROW(driver->DbTerminate(u"x", error), CORBA_NO_IMPLEMENT);
    // The out parameter stays null when the call throws, so there is nothing to free.
    EXPECT_EQ(error, nullptr);
    EXPECT_THROW(servant->termination(1), CORBA_NO_IMPLEMENT);
}

TEST(IdlAny, ReferenceRoundTripsThroughAnAny)
{
    JavaServer* server = Peer::instance().javaServer();
    CORBA_Any any;
    any <<= server;
    JavaServer* out = nullptr;
    ASSERT_TRUE(any >>= out);
    // The same pointer comes back, still owned by the any, so it is not released here.
    EXPECT_EQ(out, server);
    ZMA_ZMAdbdll_DbDLL* wrong = nullptr;
    // Extraction wants the exact interface: DbDLL is a base of JavaServer, yet the any does not
    // widen to it.
    EXPECT_FALSE(any >>= wrong);

    // Through the peer: the Any comes back encoded and extraction makes a new proxy, kept by the Any.
    stashPut("reference", any);
    CORBA_Any back;
    stashTake("reference", back);
    JavaServer* remote = nullptr;
    ASSERT_TRUE(back >>= remote);
    ASSERT_NE(remote, nullptr);
    remote->ping();
    JavaServer* again = nullptr;
    ASSERT_TRUE(back >>= again);
    // The second extraction returns the proxy made by the first instead of decoding another, so
    // both pointers stay valid as long as the any does.
    EXPECT_EQ(again, remote);
}

}  // namespace

namespace {

TEST(IdlReference, DecodingReplacesAndReleasesTheTarget)
{
    ZMA_ZMAdbdll_DbDLL_var previous = new ZMA_ZMAdbdll_DbDLL;
    // Two counts on one proxy: target's is the one decoding must release, while previous keeps the
    // object alive so that the drop from 2 to 1 can be read.
    ZMA_ZMAdbdll_DbDLL* target = ZMA_ZMAdbdll_DbDLL::_duplicate(previous);
    ASSERT_EQ(previous->_OB_getRef(), 2);

    const auto nil = encoded(CORBA_Object_ptr(nullptr));
    OBReadCursor in(nil.data(), static_cast<CORBA_ULong>(nil.size()));
    // No byte swap, since the octets come from our own encoder in this process.
    OBUnmarshal(target, in, false);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(previous->_OB_getRef(), 1);

    // A live reference becomes a new DbDLL proxy of its own, bound to the same object.
    const auto live = encoded(static_cast<CORBA_Object_ptr>(Peer::instance().javaServer()));
    OBReadCursor in2(live.data(), static_cast<CORBA_ULong>(live.size()));
    OBUnmarshal(target, in2, false);
    // The var takes over the new reference, and target remains as a plain pointer to it.
    ZMA_ZMAdbdll_DbDLL_var decoded = target;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->_OB_getRef(), 1);
    // The octets describe a JavaServer object, but the declared type of the target decides which
    // proxy is made.
    EXPECT_STREQ(target->_OB_typeId(), "IDL:ZMA/ZMAdbdll/DbDLL:1.0");
    stash("out:DbFreeTableInfo.result", CORBA_ULong(12));
    ZMA_ZMAdbdll_DbTableInfo table;
    Sampler s(1);
    fill(table, s);
    // The 12 stashed above can come back only from the peer, so this shows that the decoded proxy
    // is bound.
    EXPECT_EQ(target->DbFreeTableInfo(table), 12u);
}

// The sample values of one call hold only a few unions; here every branch of datum_value crosses to
// omniORB and back, as a reply of DbReadNRecords and through its own C++ type on the peer.
TEST_F(Interop, EveryUnionBranchRoundTrips)
{
    Sampler s(71);
    ZMA_ZMAdbdll_SeqRowData rows;
    rows.length(2);
    // One value for each of the 23 branches; rows[0] stays empty, so an empty row is covered as
    // well.
    rows[1].length(23);
    std::set<CORBA_ULong> labels;
    for (CORBA_ULong i = 0; i < rows[1].length(); ++i) {
        fill(rows[1][i], s);
        labels.insert(rows[1][i]._d());
    }
    // Successive fills step through the branches in turn. A repeated label would shrink the set
    // below 23 and mean that some branch was not tried.
    ASSERT_EQ(labels.size(), 23u);
    expectRetyped("ZMAdbdll::typeCode_sequence_datum_value", rows[1]);

    // The peer answers from these entries, one for each out parameter and one for the result, so
    // they must all be in place before the call.
    stash("out:DbReadNRecords.rows", rows);
    stash("out:DbReadNRecords.nRead", CORBA_ULong(23));
    stash("out:DbReadNRecords.atEnd", CORBA_Boolean(1));
    ZMA_ZMAdbdll_DbErrorInfo error;
    fill(error, s);
    stash("out:DbReadNRecords.error", error);
    stash("out:DbReadNRecords.result", CORBA_ULong(0));
    ZMA_ZMAdbdll_SeqRowData* got = nullptr;
    ZMA_ZMAdbdll_DbErrorInfo* gotError = nullptr;
    CORBA_ULong nRead = 0;
    CORBA_Boolean atEnd = 0;
    EXPECT_EQ(server()->DbReadNRecords(1, 23, got, nRead, atEnd, gotError), 0u);
    // Both records were allocated for the caller; they are owned from here on, before an ASSERT
    // can leave the test.
    std::unique_ptr<ZMA_ZMAdbdll_SeqRowData> ownedRows(got);
    std::unique_ptr<ZMA_ZMAdbdll_DbErrorInfo> ownedError(gotError);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(encoded(*got), encoded(rows));
    EXPECT_EQ(nRead, 23u);
    EXPECT_EQ(atEnd, 1);
}

}  // namespace
