// TCP sockets with deadlines. The socket connects without blocking, under a poll bounded by the
// deadline; once connected it blocks, with send and receive time-outs set from each caller's
// deadline, so a peer that neither answers nor closes cannot hold a caller longer than its time-out. SIGPIPE is never raised (MSG_NOSIGNAL): a closed peer becomes CORBA_COMM_FAILURE.
#include "transport.h"

#include "orb/exceptions.h"
#include "orb/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void commFailure(const std::string& what, CORBA_ULong minor, CORBA_CompletionStatus status)
{
    throw CORBA_COMM_FAILURE(CORBA_string_dup(what.c_str()), minor, status);
}

int remainingMs(OBDeadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 0x7fffffff ? 0x7fffffff : int(left.count());
}

}  // namespace

void OBSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_sendTimeoutMs = m_receiveTimeoutMs = 0;
    m_inputBegin = m_inputEnd = 0;
}

bool OBSocket::hasInput()
{
    if (m_inputBegin < m_inputEnd)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool OBSocket::waitFor(short events, OBDeadline deadline)
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        int rc = ::poll(&p, 1, remainingMs(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return true;  // let the following call report the error
    }
}

void OBSocket::connect(const std::string& host, CORBA_UShort port, CORBA_ULong timeoutMs)
{
    close();
    OBDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0)
        commFailure("cannot resolve " + host + ": " + gai_strerror(rc), OBMinorConnectFailed, CORBA_COMPLETED_NO);

    std::string failure = "cannot connect to " + host + ":" + service;
    CORBA_ULong minor = OBMinorConnectFailed;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        m_fd = fd;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                if (!waitFor(POLLOUT, deadline)) {
                    err = ETIMEDOUT;
                    minor = OBMinorConnectTimeout;
                } else {
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
        }
        if (err == 0) {
            ::freeaddrinfo(list);
            // Connected, the socket blocks, bounded by time-outs set from each caller's deadline:
            // a reply is then one read that the arrival wakes, not a wait and a read.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return;
        }
        failure = "cannot connect to " + host + ":" + service + ": " + std::strerror(err);
        close();
        if (remainingMs(deadline) == 0)
            break;
    }
    ::freeaddrinfo(list);
    commFailure(failure, minor, CORBA_COMPLETED_NO);
}

bool OBSocket::armTimeout(int option, OBDeadline deadline, int& currentMs)
{
    int ms = remainingMs(deadline);
    if (ms == 0)
        return false;
    // A setting a little longer than what remains, or shorter (the wait then resumes), serves:
    // calls with the same time-out set it once, not once a call.
    if (currentMs != 0 && currentMs <= ms + 1 && 2 * currentMs >= ms)
        return true;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(m_fd, SOL_SOCKET, option, &tv, sizeof tv);
    currentMs = ms;
    return true;
}

void OBSocket::sendAll(const void* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        if (!armTimeout(SO_SNDTIMEO, deadline, m_sendTimeoutMs))
            throw CORBA_TIMEOUT("time-out while sending a request", 1, status);
        ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;  // the socket's time-out passed: the deadline decides above
        int err = errno;
        close();
        commFailure(std::string("connection lost while sending: ") + std::strerror(err), OBMinorSendFailed, status);
    }
}

size_t OBSocket::receiveSome(char* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status)
{
    for (;;) {
        if (!armTimeout(SO_RCVTIMEO, deadline, m_receiveTimeoutMs))
            throw CORBA_TIMEOUT("time-out while waiting for a reply", 2, status);
        ssize_t n = ::recv(m_fd, data, length, 0);
        if (n > 0)
            return size_t(n);
        if (n == 0) {
            close();
            commFailure("connection closed by the server", OBMinorClosedByPeer, status);
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;  // the socket's time-out passed: the deadline decides above
        int err = errno;
        close();
        commFailure(std::string("connection lost while receiving: ") + std::strerror(err), OBMinorReceiveFailed,
                    status);
    }
}

void OBSocket::receiveAll(void* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status)
{
    char* p = static_cast<char*>(data);
    while (length > 0) {
        if (m_inputBegin < m_inputEnd) {
            size_t n = std::min(length, m_inputEnd - m_inputBegin);
            std::memcpy(p, m_input.get() + m_inputBegin, n);
            m_inputBegin += n;
            p += n;
            length -= n;
            continue;
        }
        if (length >= inputSize) {
            size_t n = receiveSome(p, length, deadline, status);
            p += n;
            length -= n;
            continue;
        }
        if (!m_input)
            m_input = std::make_unique<char[]>(inputSize);
        m_inputBegin = 0;
        m_inputEnd = receiveSome(m_input.get(), inputSize, deadline, status);
    }
}
