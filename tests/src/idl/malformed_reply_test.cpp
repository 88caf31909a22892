// Our stubs against replies made malformed on the wire: a relay between our ORB and the omniORB peer
// hands every request on and changes the peer's reply on its way back (its body cut short, an octet
// of it corrupted, its status turned into a user exception). The GIOP framing stays consistent, so
// what reaches the stubs' decoders is exactly the damaged body: they raise a system exception
// (CORBA_MARSHAL for a body cut short) and never crash. Run under the asan preset to see the reads.
#include "interop_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Message = std::vector<CORBA_Octet>;
using Transform = std::function<Message(const Message& reply)>;

// --- IORs ------------------------------------------------------------------------------------------

struct Endpoint {
    std::string host;
    CORBA_UShort port = 0;
};

// Starts at index 4 to skip the "IOR:" prefix and reads two digits per octet, so "IOR:01ff" gives
// 1 and 255. A lone last digit is ignored, and a pair that does not begin with a hex digit makes
// std::stoi throw.
std::vector<CORBA_Octet> fromHex(const std::string& text)
{
    std::vector<CORBA_Octet> octets;
    for (size_t i = 4; i + 1 < text.size(); i += 2)
        octets.push_back(static_cast<CORBA_Octet>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return octets;
}

// The inverse of fromHex(): it puts the prefix back and writes the high half of each octet first.
std::string toHex(const CORBA_Octet* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "IOR:";
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Rewrites the IIOP profile of `ior` to point at `to`, keeping its key and components; returns the
// endpoint it pointed at before.
std::string redirect(const std::string& ior, const Endpoint& to, Endpoint& from)
{
    const std::vector<CORBA_Octet> octets = fromHex(ior);
    // Reading starts at octet 1 because octet 0 is the byte-order flag. Alignment still counts
    // from octet 0, as CDR requires inside an encapsulation.
    OBReadCursor in(octets.data(), static_cast<CORBA_ULong>(octets.size()), 1);
    // Flag 0 means big endian, so values are swapped only then. This, like the flag 1 written with
    // unswapped values below, takes a little-endian host for granted.
    const bool swap = octets[0] == 0;
    CORBA_String_var typeId;
    OBUnmarshal(typeId, in, swap);
    CORBA_ULong profiles;
    OBUnmarshal(profiles, in, swap);

    OBBuffer buffer(0);
    OBWriteCursor out(buffer, 0);
    OBMarshal(CORBA_Octet(1), out);
    OBMarshal(typeId, out);
    OBMarshal(profiles, out);
    for (CORBA_ULong p = 0; p < profiles; ++p) {
        CORBA_ULong tag;
        OBUnmarshal(tag, in, swap);
        OBFixSeq<CORBA_Octet> data;
        OBUnmarshal(data, in, swap);
        // Tag 0 is the IIOP profile. A profile with another tag is copied through as opaque
        // octets, so its inner byte order does not matter.
        if (tag != 0) {
            OBMarshal(tag, out);
            OBMarshal(data, out);
            continue;
        }
        // The profile body is an encapsulation of its own, with its own byte-order flag and its
        // own alignment origin, hence a second cursor and a second swap flag.
        OBReadCursor pin(data.get_buffer(), data.length(), 1);
        const bool pswap = data[0] == 0;
        CORBA_Octet major, minor;
        OBUnmarshal(major, pin, pswap);
        OBUnmarshal(minor, pin, pswap);
        CORBA_String_var host;
        OBUnmarshal(host, pin, pswap);
        CORBA_UShort port;
        OBUnmarshal(port, pin, pswap);
        // With several IIOP profiles the last one decides `from`, while each of them is rewritten
        // to point at `to`.
        from.host = host.in();
        from.port = port;
        OBFixSeq<CORBA_Octet> key;
        OBUnmarshal(key, pin, pswap);
        OBBuffer profile(0);
        OBWriteCursor pout(profile, 0);
        OBMarshal(CORBA_Octet(1), pout);
        OBMarshal(major, pout);
        OBMarshal(minor, pout);
        OBMarshal(to.host.c_str(), pout);
        OBMarshal(to.port, pout);
        OBMarshal(key, pout);
        // An IIOP 1.0 profile ends after the object key; the list of tagged components exists from
        // minor version 1 on.
        if (minor >= 1) {
            CORBA_ULong components;
            OBUnmarshal(components, pin, pswap);
            OBMarshal(components, pout);
            for (CORBA_ULong c = 0; c < components; ++c) {
                CORBA_ULong ctag;
                OBUnmarshal(ctag, pin, pswap);
                OBFixSeq<CORBA_Octet> cdata;
                OBUnmarshal(cdata, pin, pswap);
                OBMarshal(ctag, pout);
                OBMarshal(cdata, pout);
            }
        }
        // Wraps the octets of `profile` without copying or owning them (release is false), so
        // `profile` has to outlive the marshalling of `rewritten`.
        OBFixSeq<CORBA_Octet> rewritten(pout.offset(), pout.offset(), profile.data(), CORBA_FALSE);
        OBMarshal(tag, out);
        OBMarshal(rewritten, out);
    }
    return toHex(buffer.data(), out.offset());
}

// --- GIOP messages -------------------------------------------------------------------------------

constexpr size_t headerSize = 12;

// Octet 6 of the GIOP header holds the flags, and its lowest bit gives the byte order of the whole
// message.
bool littleEndian(const Message& m) { return (m[6] & 1) != 0; }

// Assembles the value octet by octet in the message's own byte order, so the host's order and
// alignment play no part. The octets 01 02 00 00 read as 513 when little endian and as 16908288
// when big endian. The caller must make sure that at + 3 lies inside the message.
CORBA_ULong readULong(const Message& m, size_t at)
{
    CORBA_ULong v = 0;
    for (int i = 0; i < 4; ++i)
        v |= CORBA_ULong(m[at + i]) << (littleEndian(m) ? 8 * i : 8 * (3 - i));
    return v;
}

// Writes in the order the message's flag announces, so a patched field stays consistent with the
// rest of the header.
void writeULong(Message& m, size_t at, CORBA_ULong v)
{
    for (int i = 0; i < 4; ++i)
        m[at + i] = CORBA_Octet(v >> (littleEndian(m) ? 8 * i : 8 * (3 - i)));
}

// The offset of a GIOP 1.2 reply's body: after the request id, the status and the service contexts,
// aligned to 8.
size_t replyBodyOffset(const Message& m)
{
    // Skips the header, the request id and the status, which puts the count of service contexts at
    // offset 20. Without contexts the body starts at 24. One context with 5 octets of data has its
    // length at 28 and ends at 37, which is padded to 40, and the body starts there.
    size_t at = headerSize + 8;
    CORBA_ULong contexts = readULong(m, at);
    at += 4;
    for (CORBA_ULong i = 0; i < contexts; ++i) {
        at += 4;
        CORBA_ULong length = readULong(m, at);
        at += 4 + length;
        // The next context id is an unsigned long and so begins on a multiple of 4.
        at = (at + 3) & ~size_t(3);
    }
    // A reply without a body may end before the padding does. The limit keeps the offset within
    // the message, so the iterator arithmetic in cutBody() stays in range.
    return std::min((at + 7) & ~size_t(7), m.size());
}

// A stream socket may deliver fewer octets than asked for, so it loops until all have arrived. End
// of stream and an error both give false; a length of 0 succeeds without reading, which covers a
// message with an empty body.
bool readFully(int fd, CORBA_Octet* data, size_t length)
{
    while (length) {
        ssize_t n = ::read(fd, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// The header has to be read first: the size at offset 8 tells how much follows it, and the flag in
// octet 6 tells how to read that size.
bool readMessage(int fd, Message& m)
{
    m.assign(headerSize, 0);
    if (!readFully(fd, m.data(), headerSize))
        return false;
    CORBA_ULong size = readULong(m, 8);
    m.resize(headerSize + size);
    return readFully(fd, m.data() + headerSize, size);
}

// A partial send counts as failure. MSG_NOSIGNAL turns a write to a closed connection into an
// error result, where SIGPIPE would end the whole test process.
bool writeMessage(int fd, const Message& m)
{
    return ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size());
}

// Relays GIOP between our ORB and the peer, one upstream connection per accepted one, and passes
// each reply through the current transform (identity by default).
class Relay {
public:
    explicit Relay(const std::string& peerIor)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one at bind; getsockname then reads back
        // which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        // Fills m_peer as well as m_ior. Both are set before the thread starts, so the thread can
        // read m_peer without a lock.
        m_ior = redirect(peerIor, Endpoint{"127.0.0.1", ntohs(addr.sin_port)}, m_peer);
        m_thread = std::thread([this] { serve(); });
    }

    ~Relay()
    {
        // The flag is set before the shutdown wakes a blocked accept(), so serve() finds it set
        // whichever way it continues. The join also waits for a relay() still in progress, which
        // returns only once one of its two connections fails or closes.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    const std::string& ior() const { return m_ior; }

    // May be called while the relay is running; it takes effect for replies whose transform has
    // not been fetched yet. An empty function restores the unchanged relay.
    void transform(Transform t)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_transform = std::move(t);
    }

private:
    void serve()
    {
        // Connections are served one after another on this thread; a second client waits in the
        // listen queue until relay() returns for the first.
        while (!m_stopping) {
            int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            relay(client);
            ::close(client);
        }
    }

    void relay(int client)
    {
        addrinfo hints{};
        // The address family is left open, so the peer's host may resolve to IPv4 or IPv6. Only
        // the first address found is tried.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(m_peer.port);
        if (::getaddrinfo(m_peer.host.c_str(), port.c_str(), &hints, &found) != 0)
            return;
        int upstream = ::socket(found->ai_family, SOCK_STREAM, 0);
        const bool connected = ::connect(upstream, found->ai_addr, found->ai_addrlen) == 0;
        ::freeaddrinfo(found);
        // Returning makes serve() close the client connection, so our ORB sees a lost connection
        // and not silence.
        if (!connected) {
            ::close(upstream);
            return;
        }
        Message request, reply;
        while (readMessage(client, request)) {
            if (!writeMessage(upstream, request))
                break;
            if (request[7] != 0)  // only a Request (type 0) has a reply
                continue;
            if (!readMessage(upstream, reply))
                break;
            // The transform is copied under the lock and run outside it, so a test can install the
            // next one without waiting for a running one.
            Transform t;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                t = m_transform;
            }
            // Other message types, such as a CloseConnection, pass through undamaged.
            if (reply[7] == 1 && t)  // a Reply
                reply = t(reply);
            if (!writeMessage(client, reply))
                break;
        }
        ::close(upstream);
    }

    int m_listener = -1;
    std::string m_ior;
    Endpoint m_peer;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;  // guards m_transform
    Transform m_transform;
};

// Cuts the message and then corrects the size field, which does not count the 12 header octets.
// For a body at offset 24 and a bodyLength of 10, 34 octets remain and the field says 22.
// bodyLength must not exceed the body's real length.
Message cutBody(const Message& reply, size_t bodyLength)
{
    Message m(reply.begin(), reply.begin() + replyBodyOffset(reply) + bodyLength);
    writeULong(m, 8, CORBA_ULong(m.size() - headerSize));
    return m;
}

// --- the calls -------------------------------------------------------------------------------------

ZMA_ZMAdbdll_RowData sampleRow(Sampler& s)
{
    ZMA_ZMAdbdll_RowData row;
    // One cell for each of the union's 23 branches.
    row.length(23);
    for (CORBA_ULong i = 0; i < 23; ++i) {
        fill(row[i], s);  // cycles through every branch
        // text() also sets the discriminator, so memo cells become string cells. The literal is
        // duplicated, and its non-ASCII characters put octets other than plain ASCII on the wire.
        if (row[i]._d() == ZMA_ZMAdbdll_ct_string || row[i]._d() == ZMA_ZMAdbdll_ct_transientMemo ||
            row[i]._d() == ZMA_ZMAdbdll_ct_persistentMemo)
            row[i].text(u"Köln ✓");
        else if (static_cast<CORBA_ULong>(row[i]._d()) >= 14 && row[i]._d() != ZMA_ZMAdbdll_ct_dateTime &&
                 row[i]._d() != ZMA_ZMAdbdll_ct_unknown && row[i]._d() != ZMA_ZMAdbdll_ct_null) {
            // The remaining octet branches all become a blob of three octets, which keeps the body
            // short; the tests below make at least one call for each damaged position they try.
            ZMA_ZMAdbdll_SeqOctet small;
            small.length(3);
            row[i].blob(small);
        }
    }
    return row;
}

ZMA_ZMAdbdll_DbErrorInfo sampleError()
{
    // Builds a tree three levels deep: the root, two children, and one grandchild under each. The
    // grandchildren set no errmsg, so the reply also carries error records without a message.
    ZMA_ZMAdbdll_DbErrorInfo error;
    error.errCode = ZMA_ZMAdbdll_DbErr_LogonFailed;
    error.errmsg = CORBA_wstring_dup(u"outer — ✓");
    error.nativeCode = -5;
    error.childError.length(2);
    for (CORBA_ULong i = 0; i < 2; ++i) {
        error.childError[i].errCode = ZMA_ZMAdbdll_DbErr_VendorError;
        error.childError[i].errmsg = CORBA_wstring_dup(u"inner");
        error.childError[i].nativeCode = CORBA_Long(i);
        error.childError[i].childError.length(1);
        error.childError[i].childError[0].errCode = ZMA_ZMAdbdll_DbErr_NoError;
        error.childError[i].childError[0].nativeCode = 0;
    }
    return error;
}

class MalformedReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        Peer& peer = Peer::instance();
        CORBA_String_var text = peer.orb()->object_to_string(peer.javaServer());
        m_relay = std::make_unique<Relay>(text.in());
        // The reference comes from the rewritten IOR, so every call through m_server passes the
        // relay, while stashing does not depend on it.
        CORBA_Object_var object = peer.orb()->string_to_object(m_relay->ior().c_str());
        m_server = ZMA::bindProxy<ZMA_ZMAjavaserver_JavaServer>(object);
        // A damaged reply must never leave a call waiting.
        m_server->_OB_timeouts(5000, 5000);

        Sampler s(77);
        ZMA_ZMAdbdll_SeqRowData rows;
        rows.length(2);
        rows[0] = sampleRow(s);
        rows[1] = sampleRow(s);
        // The peer answers each out parameter and the result from these keys and raises BAD_PARAM
        // for a key it does not hold, so all five must be stashed before the first call.
        stash("out:DbReadNRecords.rows", rows);
        stash("out:DbReadNRecords.nRead", CORBA_ULong(2));
        stash("out:DbReadNRecords.atEnd", CORBA_Boolean(1));
        stash("out:DbReadNRecords.error", sampleError());
        stash("out:DbReadNRecords.result", CORBA_ULong(0));
        m_rows = encoded(rows);
    }

    void TearDown() override
    {
        // The reference goes first, because destroying the relay joins a thread that keeps serving
        // while both of its connections stay open.
        m_server = nullptr;
        m_relay.reset();
    }

    // One call of DbReadNRecords; the rows it returns are kept, encoded, in m_lastRows.
    void call()
    {
        ZMA_ZMAdbdll_SeqRowData* rows = nullptr;
        CORBA_ULong nRead = 0;
        CORBA_Boolean atEnd = 0;
        ZMA_ZMAdbdll_DbErrorInfo* error = nullptr;
        try {
            m_server->DbReadNRecords(1, 2, rows, nRead, atEnd, error);
        } catch (...) {
            // The caller owns what the out pointers refer to, also when decoding fails halfway; a
            // pointer still null is harmless to delete. The exception goes on to the test, and
            // m_lastRows keeps the rows of the last successful call.
            delete rows;
            delete error;
            throw;
        }
        m_lastRows = rows ? encoded(*rows) : Message();
        delete rows;
        delete error;
    }

    std::unique_ptr<Relay> m_relay;
    ZMA_ZMAjavaserver_JavaServer_var m_server;
    Message m_rows;
    Message m_lastRows;
};

TEST_F(MalformedReplies, RelayedReplyDecodesUnchanged)
{
    call();
    EXPECT_EQ(m_lastRows, m_rows);
}

TEST_F(MalformedReplies, BodyCutShortRaisesMarshal)
{
    Message valid;
    // Runs on the relay's thread, but before the reply is sent on, so `valid` is filled by the
    // time call() returns.
    m_relay->transform([&](const Message& reply) {
        valid = reply;
        return reply;
    });
    call();
    const size_t body = valid.size() - replyBodyOffset(valid);
    // Makes sure the loop below has a real body to cut; with an empty one it would pass without a
    // single call.
    ASSERT_GT(body, 100u);
    // Tries each length up to 300 and then every seventh (307, 314 and so on). It stays below
    // `body`, so the complete reply is never among the cases.
    for (size_t length = 0; length < body; length += (length < 300 ? 1 : 7)) {
        m_relay->transform([length](const Message& reply) { return cutBody(reply, length); });
        EXPECT_THROW(call(), CORBA_MARSHAL) << "body cut to " << length << " of " << body;
    }
}

TEST_F(MalformedReplies, CorruptedBodyRaisesASystemExceptionOrDecodes)
{
    Message valid;
    m_relay->transform([&](const Message& reply) {
        valid = reply;
        return reply;
    });
    call();
    const size_t start = replyBodyOffset(valid);
    size_t decodedCount = 0, failed = 0;
    // Tries each of the first 301 octets of the body, then every fifth. Header and service
    // contexts are left alone, so the framing stays valid.
    for (size_t at = start; at < valid.size(); at += (at - start < 300 ? 1 : 5)) {
        for (CORBA_Octet bad : {CORBA_Octet(0xff), CORBA_Octet(0x80), CORBA_Octet(0x17)}) {
            m_relay->transform([at, bad](const Message& reply) {
                Message m = reply;
                if (at < m.size())
                    m[at] = bad;
                return m;
            });
            // Damage to padding or to character data may well decode, so both outcomes are
            // accepted. An exception of another type leaves the test body and fails the test.
            try {
                call();
                ++decodedCount;
            } catch (const CORBA_SystemException&) {
                ++failed;
            }
        }
    }
    // Needing at least one of each outcome shows that the damage reaches the decoders and that
    // they do not simply refuse every reply.
    EXPECT_GT(failed, 0u);
    EXPECT_GT(decodedCount, 0u);
    // The reference still works afterwards.
    m_relay->transform(nullptr);
    call();
    EXPECT_EQ(m_lastRows, m_rows);
}

TEST_F(MalformedReplies, UserExceptionReplyRaisesUnknownAndLeavesOutValuesAlone)
{
    m_relay->transform([](const Message& reply) {
        Message m = reply;
        // The status follows the four octets of the request id, at offset 16. The body stays that
        // of a normal reply.
        writeULong(m, headerSize + 4, 1);  // USER_EXCEPTION
        return m;
    });
    ZMA_ZMAdbdll_SeqRowData* rows = nullptr;
    // 99 and 7 differ from the stashed answers (2 and 1) and from zero, so a stub that stored or
    // cleared an out value before raising would show up below.
    CORBA_ULong nRead = 99;
    CORBA_Boolean atEnd = 7;
    ZMA_ZMAdbdll_DbErrorInfo* error = nullptr;
    try {
        m_server->DbReadNRecords(1, 2, rows, nRead, atEnd, error);
        FAIL() << "no exception";
    } catch (const CORBA_UNKNOWN& e) {
        EXPECT_EQ(e.minor(), 0u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_NO);
    }
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(nRead, 99u);
    EXPECT_EQ(atEnd, 7);
    EXPECT_EQ(error, nullptr);
}

}  // namespace
