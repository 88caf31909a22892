// The server's one object: JavaServer with its ktlov and DbDLL bases. It answers ping, initSession
// and shutdownServer; the operations it does not implement raise CORBA::NO_IMPLEMENT. Every request
// counts as activity for the idle time-out. Called on omniORB's threads: the members are atomics.
#pragma once

#include "ZMAjavaserver.hh"
#include "knobs.h"

#include <atomic>
#include <chrono>
#include <functional>

class JavaServerServant : public POA_ZMA::ZMAjavaserver::JavaServer
{
public:
    // withdraw takes the published IOR back; shutdownServer runs it before it answers.
    JavaServerServant(CORBA::ORB_ptr orb, const Knobs& knobs, std::function<void()> withdraw);

    void ping() override;
    CORBA::ULong initSession(const CORBA::WChar* servantClass, const CORBA::WChar* moduleName,
                             ZMA::ZMAjavaserver::JavaServerErrorInfo_out error) override;
    void shutdownServer() override;

#include "unimplemented.inc"

    // Seconds since the last request (or since the server started).
    long long idleSeconds() const;
    bool shutdownRequested() const { return m_shutdown.load(); }

private:
    // Counts the request; ends the process when the knob says this one is not to be answered. A server
    // that is ending answers nothing more (CORBA::TRANSIENT), so no client takes it up again.
    void request();

    CORBA::ORB_ptr m_orb; // not owned
    const Knobs m_knobs;
    const std::function<void()> m_withdraw;
    std::atomic<long> m_calls{0};
    std::atomic<long long> m_lastActivity;
    std::atomic<bool> m_shutdown{false};
};

// The servant class that initSession can instantiate.
inline constexpr char16_t kLovServantClass[] = u"com.orvane.ktlovServant.ZMAktlovImpl";
