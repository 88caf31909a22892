// TCP transport: connecting with a time-out (IPv4 and IPv6, every address a name resolves to) and
// sending and receiving whole blocks before a deadline. Failures are raised as system exceptions:
// CORBA_COMM_FAILURE for a refused, reset or closed connection and for a connect time-out,
// CORBA_TIMEOUT when a deadline passes while waiting for data. The socket is owned by OBSocket.
#pragma once

#include "orb/types.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

using OBDeadline = std::chrono::steady_clock::time_point;

// Minor codes of the CORBA_COMM_FAILURE raised here.
enum OBCommFailureMinor : CORBA_ULong {
    OBMinorConnectFailed = 1,  // refused, unreachable, unresolvable
    OBMinorConnectTimeout = 2,
    OBMinorSendFailed = 3,
    OBMinorReceiveFailed = 4,  // reset
    OBMinorClosedByPeer = 5,
    OBMinorProtocolError = 6,  // the peer broke GIOP's framing; the connection was dropped
    OBMinorOrderlyClose = 7,  // CloseConnection before the reply: nothing was processed
    OBMinorMessageError = 8,  // the peer answered MessageError
};

class OBSocket {
public:
    OBSocket() = default;
    OBSocket(const OBSocket&) = delete;
    OBSocket& operator=(const OBSocket&) = delete;
    ~OBSocket() { close(); }

    // CORBA_COMM_FAILURE (completed no) when no address of host accepts within timeoutMs.
    void connect(const std::string& host, CORBA_UShort port, CORBA_ULong timeoutMs);
    bool isOpen() const { return m_fd >= 0; }
    // Whether octets, an end of stream or an error wait to be read, without waiting.
    bool hasInput();
    void close();

    // The completion status goes into the exceptions raised: "no" while nothing reached the peer.
    void sendAll(const void* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status);
    // Reads exactly `length` octets. Small reads are served from a buffer filled by large ones,
    // so a reply in many fragments costs few system calls.
    void receiveAll(void* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status);

private:
    // One recv into `data`, waiting for readiness until the deadline; returns the octets read.
    size_t receiveSome(char* data, size_t length, OBDeadline deadline, CORBA_CompletionStatus status);

    // Waits until the socket is ready for `events` or the deadline passes (false).
    bool waitFor(short events, OBDeadline deadline);
    // Sets the socket's send or receive time-out (`option`) for a wait that must end by the
    // deadline, unless the setting in currentMs serves; false when the deadline has passed.
    bool armTimeout(int option, OBDeadline deadline, int& currentMs);

    int m_fd = -1;
    int m_sendTimeoutMs = 0;  // the socket's time-outs as last set; 0 while unset
    int m_receiveTimeoutMs = 0;
    static constexpr size_t inputSize = 64 * 1024;
    std::unique_ptr<char[]> m_input;  // octets received and not yet read: [m_inputBegin, m_inputEnd)
    size_t m_inputBegin = 0;
    size_t m_inputEnd = 0;
};
