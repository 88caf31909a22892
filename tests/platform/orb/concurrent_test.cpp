// Many threads calling through one reference to a raw socket server that holds the requests until
// eight are waiting and then answers them in the reverse of their order: each caller must get its
// own reply, and a caller whose reply never comes in time must fail alone, its late reply going to
// nobody.
#include "echo_stub.h"
#include "raw_giop.h"
#include "raw_ior.h"

#include "orb/corba.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int callers = 8;
// The argument of the request that the server answers only late, and what it answers then.
constexpr CORBA_Long stuckArgument = -1;
constexpr CORBA_Long lateResult = 999;

// Serves eLong(a, out b, inout c) on any number of connections. Requests are answered in batches
// of `batch`: when that many wait, after `firstBatchDelay` for the first batch, in the reverse of
// their arrival, the request with stuckArgument last of all and with lateResult.
class OutOfOrderServer {
public:
    OutOfOrderServer(size_t batch, std::chrono::milliseconds firstBatchDelay)
        : m_batch(batch), m_firstBatchDelay(firstBatchDelay)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~OutOfOrderServer()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_clients)
            ::close(fd);
        ::close(m_listen);
    }
    int port() const { return m_port; }
    int connections() const { return m_accepted.load(); }

private:
    struct Request {
        int fd;
        CORBA_ULong id;
        CORBA_Long a;
        CORBA_Long c;
    };

    static bool readExact(int fd, CORBA_Octet* p, size_t n)
    {
        while (n > 0) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 2000) <= 0)
                return false;
            ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }

    // One request from `fd`; false when the client closed the connection.
    bool readRequest(int fd)
    {
        CORBA_Octet header[12];
        if (!readExact(fd, header, sizeof header))
            return false;
        CORBA_ULong size;
        std::memcpy(&size, header + 8, 4);
        Bytes body(size);
        if (size < 12 || !readExact(fd, body.data(), size))
            return false;
        // The request is in the client's (little-endian) order; eLong's two in values end it.
        Request r{fd, 0, 0, 0};
        std::memcpy(&r.id, body.data(), 4);
        std::memcpy(&r.a, body.data() + size - 8, 4);
        std::memcpy(&r.c, body.data() + size - 4, 4);
        m_pending.push_back(r);
        return true;
    }

    static void answer(const Request& r, CORBA_Long result)
    {
        Bytes payload;
        put32(payload, CORBA_ULong(result));
        put32(payload, CORBA_ULong(r.c));
        put32(payload, CORBA_ULong(result));
        sendBytes(r.fd, message(1, replyBody(r.id, 0, payload)));
    }

    void answerBatch()
    {
        if (m_batches++ == 0)
            std::this_thread::sleep_for(m_firstBatchDelay);
        const Request* stuck = nullptr;
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            if (it->a == stuckArgument)
                stuck = &*it;
            else
                answer(*it, it->a);
        }
        if (stuck)
            answer(*stuck, lateResult);
        m_pending.clear();
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (int fd : m_clients)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd >= 0) {
                    m_clients.push_back(fd);
                    ++m_accepted;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (!readRequest(fds[i].fd)) {
                    ::close(fds[i].fd);
                    std::erase(m_clients, fds[i].fd);
                    std::erase_if(m_pending, [&](const Request& r) { return r.fd == fds[i].fd; });
                }
            }
            if (m_pending.size() >= m_batch)
                answerBatch();
        }
    }

    const size_t m_batch;
    const std::chrono::milliseconds m_firstBatchDelay;
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_clients;  // the server thread's
    std::vector<Request> m_pending;  // the server thread's, in arrival order
    int m_batches = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct ProxyRelease {
    void operator()(CORBA_Object* p) const { OBRelease(p); }
};
using EchoRef = std::unique_ptr<EchoProxy, ProxyRelease>;

EchoRef proxyFor(const OutOfOrderServer& server, CORBA_ULong replyTimeoutMs)
{
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    CORBA_Object_var obj = orb->string_to_object(makeIor("127.0.0.1", server.port(), "raw").c_str());
    EchoRef echo(new EchoProxy());
    echo->_OB_copyFrom(obj);
    echo->_OB_timeouts(2000, replyTimeoutMs);
    return echo;
}

// One eLong call: true when the result and both out values are the caller's own.
bool ownReply(EchoProxy& echo, CORBA_Long a)
{
    CORBA_Long b = 0, c = -a;
    return echo.triple<CORBA_Long>("eLong", a, b, c) == a && b == -a && c == a;
}

}  // namespace

TEST(ConcurrentCalls, EightThreadsOnOneReferenceEachGetTheirOwnReplyWhenRepliesComeOutOfOrder)
{
    OutOfOrderServer server(callers, std::chrono::milliseconds(0));
    EchoRef echo = proxyFor(server, 2000);
    constexpr int rounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    if (ownReply(*echo, (t + 1) * 1000 + i))
                        continue;
                } catch (const CORBA_SystemException&) {
                }
                ++wrong;
                break;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(server.connections(), callers);
}

TEST(ConcurrentCalls, AReplyTimeOutFailsOnlyItsOwnCallAndItsLateReplyReachesNobody)
{
    // The first batch is held past the stuck caller's time-out, so the other calls are in flight
    // when it fails; its late reply comes after theirs.
    OutOfOrderServer server(callers, std::chrono::milliseconds(700));
    EchoRef shared = proxyFor(server, 5000);
    EchoRef impatient = proxyFor(server, 300);
    constexpr int rounds = 5;
    std::atomic<int> wrong{0};
    std::atomic<bool> timedOut{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers - 1; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    if (ownReply(*shared, (t + 1) * 1000 + i))
                        continue;
                } catch (const CORBA_SystemException&) {
                }
                ++wrong;
                break;
            }
        });
    }
    threads.emplace_back([&] {
        try {
            CORBA_Long b = 0, c = 0;
            impatient->triple<CORBA_Long>("eLong", stuckArgument, b, c);
        } catch (const CORBA_TIMEOUT& e) {
            timedOut = e.completed() == CORBA_COMPLETED_MAYBE;
        } catch (const CORBA_SystemException&) {
        }
        // Then this caller joins the others' rounds (with their patience: the server holds each
        // batch until all eight callers have sent).
        for (int i = 1; i < rounds; ++i) {
            try {
                if (ownReply(*shared, 9000 + i))
                    continue;
            } catch (const CORBA_SystemException&) {
            }
            ++wrong;
            break;
        }
    });
    for (std::thread& th : threads)
        th.join();
    EXPECT_TRUE(timedOut.load());
    EXPECT_EQ(wrong.load(), 0);
}
