/*
 * Makes repeatable sample values, runs the peer process and exchanges values with it. Peer's
 * constructor spawns the program, reads four object references from its standard output and turns
 * them into proxies; the stash helpers reach them through Peer::instance(), so whichever runs
 * first starts the peer. Those helpers marshal by hand: a counting pass, a writing pass in the
 * same order, then invoke(), after which the reply may be read. The expectReceived overloads fetch
 * an any with stashTake and compare both its type and its value.
 */
#include "interop_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the peer this
// process's environment.
extern char** environ;

// --- samples -------------------------------------------------------------------------------------

Sampler::Sampler(unsigned seed) : m_state(seed * 2654435761u ^ 0x5bd1e995u)
{
    // Zero is a fixed point of the shifts and xors in next(): from there the generator would
    // return zero for ever.
    if (m_state == 0)
        m_state = 1;
}

// A 32-bit xorshift step. It is reversible, so a state that is not zero never becomes zero.
CORBA_ULong Sampler::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

// Dividing by a power of two keeps the value exact in a double, for example -96 / 64.0 = -1.5, so
// it can be compared bit for bit after a round trip.
CORBA_Double Sampler::real() { return static_cast<CORBA_Long>(next()) / 64.0; }

// The texts come in a fixed cycle with a counter of its own, whatever the seed; the fifth call
// gives the first text again.
CORBA_WChar* Sampler::text()
{
    static const std::u16string texts[] = {
        u"Grüße aus Köln — ✓ 日本語 \U0001D11E",
        u"",
        u"plain",
        std::u16string(3000, u'é') + u"∎",
    };
    return CORBA_wstring_dup(texts[m_text++ % std::size(texts)].c_str());
}

CORBA_ULong Sampler::length()
{
    static const CORBA_ULong lengths[] = {2, 0, 1, 3, 40};
    return lengths[m_length++ % std::size(lengths)];
}

// Long enough every few values that a reply spans several GIOP fragments.
CORBA_ULong Sampler::octetLength()
{
    static const CORBA_ULong lengths[] = {7, 0, 20000};
    return lengths[m_octets++ % std::size(lengths)];
}

// Five kinds in turn: unsigned long, wide string, double, boolean and empty. The boolean goes
// through from_boolean because the C++ mapping need not make it a type distinct from octet.
void Sampler::any(CORBA_Any& value)
{
    switch (m_any++ % 5) {
    case 0:
        value <<= next();
        break;
    case 1: {
        CORBA_WString_var t = text();
        value <<= t.in();
        break;
    }
    case 2:
        value <<= real();
        break;
    case 3:
        value <<= CORBA_Any::from_boolean(flag());
        break;
    default:
        value = CORBA_Any();  // tk_null
        break;
    }
}

// --- the peer ------------------------------------------------------------------------------------

namespace {

std::string peerPath()
{
    const char* bin = std::getenv("KTLOV_TEST_BIN");
    return std::string(bin ? bin : ".") + "/idl_peer";
}

// Reads one octet at a time so that nothing after the newline is taken from the pipe: the next
// call starts at the next line. The 20 second limit applies to each octet, not to the whole line.
std::string readLine(int fd)
{
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            throw std::runtime_error("the peer did not answer in time");
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("the peer ended before it published its objects");
        if (c == '\n')
            return line;
        line += c;
    }
}

}  // namespace

// If the constructor throws, the static counts as not initialized and the next call tries to start
// the peer again.
Peer& Peer::instance()
{
    static Peer peer;
    return peer;
}

Peer::Peer()
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The peer must not keep the writing end of its own standard input, or it would never see end
    // of file there when this process dies.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = peerPath();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy open, a peer that died early would not show as end of file in readLine, which
    // would wait for its timeout instead.
    close(out[1]);
    m_toPeer = in[1];
    // posix_spawn returns the error number rather than setting errno, so rc is what strerror gets.
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    }
    try {
        // The order is a contract with the peer: JavaServer, stash, forwarder, forward loop. The
        // indexes below rely on it.
        for (int i = 0; i < 4; ++i)
            m_iors.push_back(readLine(out[0]));
    } catch (...) {
        // A constructor that throws gets no destructor call, so this end is closed by hand.
        close(out[0]);
        throw;
    }
    close(out[0]);

    int argc = 0;
    m_orb = CORBA_ORB_init(argc, nullptr);
    CORBA_Object_var object = m_orb->string_to_object(m_iors[0].c_str());
    m_javaServer = ZMA_ZMAjavaserver_JavaServer::_narrow(object);
    m_stash = m_orb->string_to_object(m_iors[1].c_str());
    m_forwarder = m_orb->string_to_object(m_iors[2].c_str());
    m_forwardLoop = m_orb->string_to_object(m_iors[3].c_str());
}

// The peer is ended also when this process dies without running this: it ends itself when the
// pipe to its standard input closes.
Peer::~Peer()
{
    OBRelease(m_javaServer);
    OBRelease(m_stash);
    OBRelease(m_forwarder);
    OBRelease(m_forwardLoop);
    OBRelease(m_orb);
    if (m_toPeer >= 0)
        close(m_toPeer);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        // Collects the ended child so that no zombie remains; a wait interrupted by a signal is
        // taken up again.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

CORBA_Object_ptr Peer::freshJavaServerObject() const { return m_orb->string_to_object(m_iors[0].c_str()); }

// --- the stash -----------------------------------------------------------------------------------

void stashPut(const char* key, const CORBA_Any& value)
{
    ZMA::StubRequest request(*Peer::instance().stash(), "put");
    // CDR padding depends on the position in the message, so arguments are counted in the same
    // order in which they are marshalled below.
    OBMarshalCount(key, request.count());
    OBMarshalCount(value, request.count());
    OBWriteCursor& out = request.body();
    OBMarshal(key, out);
    OBMarshal(value, out);
    if (request.invoke())
        stashPut(key, value);
}

void stashTake(const char* key, CORBA_Any& value)
{
    ZMA::StubRequest request(*Peer::instance().stash(), "take");
    OBMarshalCount(key, request.count());
    OBWriteCursor& out = request.body();
    OBMarshal(key, out);
    if (request.invoke())
        return stashTake(key, value);
    OBUnmarshal(value, request.reply(), request.swap());
}

bool peerTypeCodeEqual(const char* name, CORBA_TypeCode_ptr tc, std::string& detail)
{
    ZMA::StubRequest request(*Peer::instance().stash(), "checkTypeCode");
    OBMarshalCount(name, request.count());
    OBMarshalCount(tc, request.count());
    OBWriteCursor& out = request.body();
    OBMarshal(name, out);
    OBMarshal(tc, out);
    // A true result from invoke() means the call has to be made again, and the recursion builds a
    // fresh request for it.
    if (request.invoke())
        return peerTypeCodeEqual(name, tc, detail);
    CORBA_Boolean equal;
    OBUnmarshal(equal, request.reply(), request.swap());
    CORBA_String_var text;
    OBUnmarshal(text, request.reply(), request.swap());
    // detail can carry a note even when the result is true, so callers may need to check both.
    detail = text.in() ? text.in() : "";
    return equal != 0;
}

void toAny(CORBA_Any& any, CORBA_ULong v) { any <<= v; }
void toAny(CORBA_Any& any, CORBA_Long v) { any <<= v; }
void toAny(CORBA_Any& any, CORBA_Short v) { any <<= v; }
void toAny(CORBA_Any& any, CORBA_Boolean v) { any <<= CORBA_Any::from_boolean(v); }
void toAny(CORBA_Any& any, const CORBA_WString_var& v) { any <<= v.in(); }

namespace {

template <class T>
void expectBasic(const char* key, T sent)
{
    CORBA_Any any;
    stashTake(key, any);
    T got{};
    ASSERT_TRUE(any >>= got) << key;
    EXPECT_EQ(got, sent) << key;
}

}  // namespace

void expectReceived(const char* key, CORBA_ULong sent) { expectBasic(key, sent); }
void expectReceived(const char* key, CORBA_Long sent) { expectBasic(key, sent); }
void expectReceived(const char* key, CORBA_Short sent) { expectBasic(key, sent); }

void expectReceived(const char* key, CORBA_Boolean sent)
{
    CORBA_Any any;
    stashTake(key, any);
    // Neither 0 nor 1, so an extraction that reports success without writing the value cannot
    // pass.
    CORBA_Boolean got = 2;
    ASSERT_TRUE(any >>= CORBA_Any::to_boolean(got)) << key;
    EXPECT_EQ(got, sent) << key;
}

// Null and the empty text count as equal here, on either side.
void expectReceived(const char* key, const CORBA_WChar* sent)
{
    CORBA_Any any;
    stashTake(key, any);
    const CORBA_WChar* got = nullptr;
    ASSERT_TRUE(any >>= got) << key;
    EXPECT_EQ(std::u16string(got ? got : u""), std::u16string(sent ? sent : u"")) << key;
}
