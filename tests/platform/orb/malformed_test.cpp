// Replies that no sound server sends, from a raw socket server in the test: lengths past the end,
// huge counts, truncated and broken messages, silence. Each must end the call with CORBA_MARSHAL,
// CORBA_COMM_FAILURE or CORBA_TIMEOUT, never a crash or a read past the buffer (run under asan);
// and the sound oddities (fragments, a stale reply, an orderly close, a permanent forward) must be
// handled. The same raw server shows what goes into the request's CodeSets context.
#include "echo_stub.h"
#include "peer.h"
#include "raw_giop.h"
#include "raw_ior.h"

#include "orb/corba.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Listens on the loopback interface and answers every request through the responder, which gets
// the connection, the request id and how many connections came before this one.
class RawServer {
public:
    using Responder = std::function<void(int fd, CORBA_ULong requestId, int connection)>;
    // Sees the whole request message as well.
    using Inspector = std::function<void(int fd, const Bytes& request, int connection)>;

    // The delegated constructor has already started the thread when the inspector is stored. The
    // thread looks at m_inspector only after a whole request has arrived, and a client learns the
    // port from the finished object. A lambda picks the right constructor because std::function
    // accepts only a callable that fits its signature.
    explicit RawServer(Inspector inspector) : RawServer(Responder())
    {
        m_inspector = std::move(inspector);
    }

    // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads it
    // back. The socket listens before the constructor returns, so a client may connect at once and
    // waits in the backlog until the thread accepts.
    explicit RawServer(Responder responder) : m_responder(std::move(responder))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The flag ends waitReadable within about 20 ms, whichever socket it is waiting on. The
    // listening socket is closed after the join, so the thread is not left polling a closed
    // descriptor.
    ~RawServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    // Waits in slices of 20 ms so that a stop is noticed. A hang-up or error also makes poll
    // return more than zero, and the recv that follows reports it; false therefore means that the
    // server is stopping.
    bool waitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    bool readExact(int fd, CORBA_Octet* p, size_t n)
    {
        while (n > 0) {
            if (!waitReadable(fd))
                return false;
            ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }

    // Serves one connection at a time: the inner loop takes message after message until the stream
    // ends, a message is too short to hold a request id, or the server stops. A second connection
    // waits in the backlog until then, so a test that expects one depends on the first being
    // ended.
    void run()
    {
        int connection = 0;
        while (waitReadable(m_listen)) {
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            for (;;) {
                CORBA_Octet header[12];
                if (!readExact(fd, header, 12))
                    break;
                // The size and the request id are copied without swapping, so they are right only
                // for a client that writes in this machine's byte order. The message type is not
                // looked at.
                CORBA_ULong size;
                std::memcpy(&size, header + 8, 4);
                Bytes body(size);
                if (!readExact(fd, body.data(), size) || size < 4)
                    break;
                CORBA_ULong requestId;
                std::memcpy(&requestId, body.data(), 4);
                if (m_inspector) {
                    Bytes whole(header, header + 12);
                    whole.insert(whole.end(), body.begin(), body.end());
                    m_inspector(fd, whole, connection);
                } else {
                    m_responder(fd, requestId, connection);
                }
            }
            ::close(fd);
            ++connection;
        }
    }

    Responder m_responder;
    Inspector m_inspector;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct ProxyRelease {
    void operator()(CORBA_Object* p) const { OBRelease(p); }
};
using EchoRef = std::unique_ptr<EchoProxy, ProxyRelease>;

EchoRef proxyFor(const std::string& ior)
{
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    CORBA_Object_var obj = orb->string_to_object(ior.c_str());
    EchoRef echo(new EchoProxy());
    echo->_OB_copyFrom(obj);
    echo->_OB_timeouts(2000, 1000);
    return echo;
}

EchoRef proxyFor(const RawServer& server, const IorOptions& options = {})
{
    return proxyFor(makeIor("127.0.0.1", server.port(), "raw", "IDL:OrbTest/Echo:1.0", options));
}

enum class Outcome { ok, marshal, commFailure, timeout };

// Another exception passes through, fails the test in gtest's handler and skips the remaining
// cases, since no Outcome stands for it.
Outcome outcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return Outcome::ok;
    } catch (const CORBA_MARSHAL&) {
        return Outcome::marshal;
    } catch (const CORBA_COMM_FAILURE&) {
        return Outcome::commFailure;
    } catch (const CORBA_TIMEOUT&) {
        return Outcome::timeout;
    }
}

}  // namespace

// The expected outcome depends on where the damage is. A message that arrives whole under a good
// GIOP header but can't be decoded ends the call with CORBA_MARSHAL. If the header or the stream
// is broken, or the server answers with a message error, the result is CORBA_COMM_FAILURE. Silence
// gives CORBA_TIMEOUT.
TEST(MalformedReply, EveryBrokenReplyEndsTheCallWithASystemException)
{
    using Respond = std::function<void(int, CORBA_ULong)>;
    using Call = std::function<void(EchoProxy&)>;
    Call hits = [](EchoProxy& e) { e.hits(); };
    Call items = [](EchoProxy& e) { delete e.echo<OBVarSeq<Item>>("makeItems", CORBA_ULong(1)); };
    Call wstring = [](EchoProxy& e) {
        CORBA_WString_var b, c;
        e.triple<CORBA_WString_var>("eWString", CORBA_WString_var(static_cast<const CORBA_WChar*>(u"x")), b, c);
    };
    Call any = [](EchoProxy& e) { delete e.makeAny(0); };
    Call node = [](EchoProxy& e) { delete e.echo<Node>("echoNode", Node()); };

    struct Case {
        const char* name;
        Respond respond;
        Call call;
        Outcome expected;
    };
    const Case cases[] = {
        {"huge sequence count",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             // Over two billion items are announced and four octets follow. A decoder that
             // reserved memory by the count alone would fail before it found the data missing.
             put32(p, 0x7fffffff);
             put32(p, 1);
             sendBytes(fd, message(1, replyBody(id, 0, p)));
         },
         items, Outcome::marshal},
        {"wide string length past the end",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 1000);
             p.insert(p.end(), {0, 'a', 0, 'b'});
             sendBytes(fd, message(1, replyBody(id, 0, p)));
         },
         wstring, Outcome::marshal},
        {"reply body shorter than the result", [](int fd, CORBA_ULong id) { sendBytes(fd, message(1, replyBody(id, 0, {1, 2}))); },
         hits, Outcome::marshal},
        {"service context count past the end",
         [](int fd, CORBA_ULong id) {
             // Built by hand because the list of service contexts, which comes before the result,
             // is what is broken. An entry takes at least eight octets, so 0x10000000 of them
             // would need 2 GB.
             Bytes b;
             put32(b, id);
             put32(b, 0);
             put32(b, 0x10000000);
             sendBytes(fd, message(1, b));
         },
         hits, Outcome::marshal},
        {"system exception with a cut body",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 40);
             p.insert(p.end(), {'I', 'D', 'L'});
             sendBytes(fd, message(1, replyBody(id, 2, p)));
         },
         hits, Outcome::marshal},
        {"location forward to garbage",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 3);
             p.insert(p.end(), {'x', 0, 0});
             put32(p, 0x40000000);
             sendBytes(fd, message(1, replyBody(id, 3, p)));
         },
         hits, Outcome::marshal},
        {"unknown reply status", [](int fd, CORBA_ULong id) { sendBytes(fd, message(1, replyBody(id, 9, {}))); }, hits,
         Outcome::marshal},
        {"Any whose TypeCode indirection points nowhere",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 19);  // sequence
             // The encapsulation holds 12 octets: byte order and padding (4), the indirection
             // marker 0xffffffff (4) and its offset (4). The offset counts from its own position,
             // and 400 octets back lies before the start of this short message.
             put32(p, 12);
             p.insert(p.end(), {1, 0, 0, 0});
             put32(p, 0xffffffff);
             put32(p, CORBA_ULong(-400));
             sendBytes(fd, message(1, replyBody(id, 0, p)));
         },
         any, Outcome::marshal},
        {"Any of a struct with a huge member count",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 15);
             put32(p, 16);
             p.insert(p.end(), {1, 0, 0, 0});
             put32(p, 1);
             p.insert(p.end(), {0, 0, 0, 0});
             put32(p, 1);
             put32(p, 0);  // name ""
             put32(p, 0x7ffffff0);
             sendBytes(fd, message(1, replyBody(id, 0, p)));
         },
         any, Outcome::marshal},
        {"recursion deeper than the decoder follows",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             // 5000 levels take 20000 octets on the wire, but a recursive decoder without a depth
             // limit would nest 5000 calls for them.
             for (int i = 0; i < 5000; ++i)
                 put32(p, 1);  // each node: one child, then the child
             sendBytes(fd, message(1, replyBody(id, 0, p)));
         },
         node, Outcome::marshal},
        {"truncated message, then close",
         [](int fd, CORBA_ULong id) {
             Bytes m = message(1, replyBody(id, 0, Bytes(200)));
             // The header still announces the full body while 40 octets go out, 12 of them the
             // header. The shutdown makes the missing rest an end of stream; without it the call
             // would time out. It is not a close, because run() owns the descriptor and closes it.
             m.resize(40);
             sendBytes(fd, m);
             ::shutdown(fd, SHUT_RDWR);
         },
         hits, Outcome::commFailure},
        {"not GIOP",
         [](int fd, CORBA_ULong id) {
             Bytes m = okULong(id, 1);
             m[3] = 'X';
             sendBytes(fd, m);
         },
         hits, Outcome::commFailure},
        {"GIOP 1.0 reply",
         [](int fd, CORBA_ULong id) {
             Bytes m = okULong(id, 1);
             m[5] = 0;
             sendBytes(fd, m);
         },
         hits, Outcome::commFailure},
        {"message size of 4 GB", [](int fd, CORBA_ULong id) { sendBytes(fd, message(1, replyBody(id, 0, {}), 1, 0xfffffff0)); },
         hits, Outcome::commFailure},
        {"more fragments announced, none sent",
         [](int fd, CORBA_ULong id) {
             Bytes p;
             put32(p, 7);
             // Flags 3 are little-endian (1) plus more fragments to follow (2). The result 7 is
             // already complete here, yet the call must not return it before the last fragment has
             // come.
             sendBytes(fd, message(1, replyBody(id, 0, p), 3));
             ::shutdown(fd, SHUT_RDWR);
         },
         hits, Outcome::commFailure},
        {"connection closed at once", [](int fd, CORBA_ULong) { ::shutdown(fd, SHUT_RDWR); }, hits, Outcome::commFailure},
        {"message error", [](int fd, CORBA_ULong) { sendBytes(fd, message(6, {})); }, hits, Outcome::commFailure},
        {"no reply at all", [](int, CORBA_ULong) {}, hits, Outcome::timeout},
    };
    for (const Case& c : cases) {
        RawServer server([&](int fd, CORBA_ULong id, int) { c.respond(fd, id); });
        EchoRef echo = proxyFor(server);
        EXPECT_EQ(outcomeOf([&] { c.call(*echo); }), c.expected) << c.name;
    }
}

TEST(MalformedReply, SoundOdditiesAreHandled)
{
    struct Case {
        const char* name;
        RawServer::Responder respond;
    };
    const Case cases[] = {
        {"a stale reply before the real one",
         [](int fd, CORBA_ULong id, int) {
             sendBytes(fd, okULong(id + 1000, 5));
             sendBytes(fd, okULong(id, 42));
         }},
        {"the reply in three fragments",
         [](int fd, CORBA_ULong id, int) {
             Bytes whole = replyBody(id, 0, {});
             Bytes p;
             put32(p, 42);
             // first message: header and request id part, a multiple of 8 with the GIOP header
             sendBytes(fd, message(1, whole, 3));
             // The four octets of 42 are split two and two, and each fragment begins with the
             // request id again. The client has to strip the ids and join the pieces before it can
             // read the number; flags 1 on the last fragment end the message.
             Bytes f1;
             put32(f1, id);
             f1.insert(f1.end(), p.begin(), p.begin() + 2);
             sendBytes(fd, message(7, f1, 3));
             Bytes f2;
             put32(f2, id);
             f2.insert(f2.end(), p.begin() + 2, p.end());
             sendBytes(fd, message(7, f2, 1));
         }},
        {"a big-endian reply",
         [](int fd, CORBA_ULong id, int) {
             auto be = [](Bytes& b, CORBA_ULong v) {
                 for (int i = 3; i >= 0; --i)
                     b.push_back(CORBA_Octet(v >> (8 * i)));
             };
             Bytes body;
             be(body, id);
             be(body, 0);  // NO_EXCEPTION
             be(body, 1);  // one service context the client does not know
             be(body, 99);
             be(body, 3);
             // Five words make 20 octets, the data 3 more, and 5 of padding bring the body to 28.
             // With the GIOP header's 12 the result starts at 40, a multiple of 8 as GIOP 1.2
             // requires.
             body.insert(body.end(), {1, 2, 3, 0, 0, 0, 0, 0});  // its data, then padding to 8
             be(body, 42);
             Bytes m = {'G', 'I', 'O', 'P', 1, 2, 0, 1};
             be(m, CORBA_ULong(body.size()));
             m.insert(m.end(), body.begin(), body.end());
             sendBytes(fd, m);
         }},
        {"an orderly close before the reply, then the reply on a new connection",
         [](int fd, CORBA_ULong id, int connection) {
             // CloseConnection tells the client that the pending request was not processed, so
             // sending it again can't run it twice. The socket is left open here: run() gets to
             // the second connection only when the client has closed the first.
             if (connection == 0)
                 sendBytes(fd, message(5, {}));
             else
                 sendBytes(fd, okULong(id, 42));
         }},
    };
    for (const Case& c : cases) {
        RawServer server(c.respond);
        EchoRef echo = proxyFor(server);
        EXPECT_EQ(echo->hits(), 42u) << c.name;
    }
}

TEST(MalformedReply, AfterAReplyTimeOutTheNextCallUsesAFreshConnection)
{
    RawServer server([](int fd, CORBA_ULong id, int connection) {
        // The first connection stays silent. If the second call went out on it again, the number
        // would still be 0 and that call would time out too.
        if (connection > 0)
            sendBytes(fd, okULong(id, 42));
    });
    EchoRef echo = proxyFor(server);
    echo->_OB_timeouts(2000, 300);
    EXPECT_THROW(echo->hits(), CORBA_TIMEOUT);
    EXPECT_EQ(echo->hits(), 42u);
}

TEST(MalformedReply, AnIdleConnectionTheServerClosedIsOpenedAgainForTheNextCall)
{
    struct Case {
        const char* name;
        bool closeConnectionFirst;
    };
    const Case cases[] = {{"end of stream", false}, {"CloseConnection, then end of stream", true}};
    for (const Case& c : cases) {
        RawServer server([&](int fd, CORBA_ULong id, int connection) {
            // The answer carries the connection number, so 40 and then 41 prove that the second
            // call was served by the second connection.
            sendBytes(fd, okULong(id, 40 + CORBA_ULong(connection)));
            if (c.closeConnectionFirst)
                sendBytes(fd, message(5, {}));
            ::shutdown(fd, SHUT_RDWR);
        });
        EchoRef echo = proxyFor(server);
        EXPECT_EQ(echo->hits(), 40u) << c.name;
        // The server has closed the connection by now; the call goes out on a new one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(echo->hits(), 41u) << c.name;
    }
}

TEST(RawPeer, PermanentForwardRebindsToTheNewTarget)
{
    std::atomic<int> secondCalls{0};
    RawServer second([&](int fd, CORBA_ULong id, int) {
        ++secondCalls;
        sendBytes(fd, okULong(id, 42));
    });
    std::string target = makeIor("127.0.0.1", second.port(), "second");
    std::atomic<int> firstCalls{0};
    RawServer first([&](int fd, CORBA_ULong id, int) {
        ++firstCalls;
        // The forward's body is the target's IOR, taken from its text (the octets after the
        // encapsulation's byte-order octet and padding, which here are 4).
        Bytes ior;
        // Starting at 12 skips "IOR:" and the eight hex digits of those 4 octets. Dropping them
        // keeps the alignment, as an IOR's outer fields need no more than 4. The text must have
        // the same byte order as the reply.
        for (size_t i = 4 + 8; i + 1 < target.size(); i += 2)
            ior.push_back(CORBA_Octet(std::stoi(target.substr(i, 2), nullptr, 16)));
        sendBytes(fd, message(1, replyBody(id, 4, ior)));
    });
    EchoRef echo = proxyFor(first);
    EXPECT_EQ(echo->hits(), 42u);
    EXPECT_EQ(echo->hits(), 42u);
    // The first call reaches the first server and is sent again to the second; the next call goes
    // straight to the second.
    EXPECT_EQ(firstCalls.load(), 1);
    EXPECT_EQ(secondCalls.load(), 2);
}

TEST(RawPeer, CodeSetsContextCarriesTheNegotiatedSets)
{
    constexpr CORBA_ULong latin1 = 0x00010001, utf8 = 0x05010001, utf16 = 0x00010109, other = 0x00020001;
    struct Case {
        std::vector<CORBA_ULong> declared;
        CORBA_ULong expectedChar;
    };
    // The rows with a component follow one rule: the first declared set that is Latin-1 or UTF-8
    // wins, and UTF-8 is used if neither is declared. For {other, utf8, latin1}, other is passed
    // over and utf8 taken.
    const Case cases[] = {
        {{}, latin1},  // no CODE_SETS component: the defaults
        {{utf8}, utf8},
        {{latin1, utf8}, latin1},
        {{other, latin1}, latin1},
        {{other, utf8, latin1}, utf8},
        {{other}, utf8},
    };
    for (const Case& c : cases) {
        RawServer server([](int fd, const Bytes& request, int) {
            // Find the CodeSets context (id 1, length 12) and answer with its narrow set; the
            // wide set must be UTF-16.
            CORBA_ULong charSet = 0, wcharSet = 0;
            // Scanning in steps of 4 finds the context without parsing the request header. It
            // starts after the GIOP header (12) and the request id (4), and the bound i + 20
            // covers the furthest read, the wide set at i + 16.
            for (size_t i = 16; i + 20 <= request.size(); i += 4) {
                CORBA_ULong id, len;
                std::memcpy(&id, &request[i], 4);
                std::memcpy(&len, &request[i + 4], 4);
                if (id == 1 && len == 12 && request[i + 8] == 1) {
                    std::memcpy(&charSet, &request[i + 12], 4);
                    std::memcpy(&wcharSet, &request[i + 16], 4);
                }
            }
            CORBA_ULong requestId;
            std::memcpy(&requestId, &request[12], 4);
            // No row expects 0, so a missing context or a wrong wide set fails the test.
            sendBytes(fd, okULong(requestId, wcharSet == utf16 ? charSet : 0));
        });
        IorOptions options;
        options.charSets = c.declared;
        EchoRef echo = proxyFor(server, options);
        EXPECT_EQ(echo->hits(), c.expectedChar) << c.declared.size();
    }
}

TEST(RawPeer, UnreachableAddressGivesWayToTheAlternateAndOldProfilesWork)
{
    RawServer server([](int fd, CORBA_ULong id, int) { sendBytes(fd, okULong(id, 42)); });
    IorOptions alternate;
    alternate.alternates = {{"127.0.0.1", server.port()}};
    // The main address has no listener, so the call must move on to the alternate, which names the
    // raw server.
    EchoRef viaAlternate = proxyFor(makeIor("127.0.0.1", unusedPort(), "raw", "IDL:OrbTest/Echo:1.0", alternate));
    EXPECT_EQ(viaAlternate->hits(), 42u);
    EXPECT_EQ(viaAlternate->hits(), 42u);

    IorOptions iiop10;
    iiop10.minor = 0;
    EchoRef old = proxyFor(server, iiop10);
    EXPECT_EQ(old->hits(), 42u);
}
