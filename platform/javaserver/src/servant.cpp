#include "servant.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
long long now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::u16string text(const CORBA::WChar* w)
{
    std::u16string s;
    for (; w && *w; ++w)
        s += static_cast<char16_t>(*w);
    return s;
}

CORBA::WChar* wide(const std::u16string& s)
{
    CORBA::WChar* w = CORBA::wstring_alloc(static_cast<CORBA::ULong>(s.size()));
    for (size_t i = 0; i < s.size(); ++i)
        w[i] = s[i];
    w[s.size()] = 0;
    return w;
}

ZMA::ZMAjavaserver::JavaServerErrorInfo* errorRecord(ZMA::ZMAjavaserver::JavaServerError code,
                                                     const std::u16string& message)
{
    auto* record = new ZMA::ZMAjavaserver::JavaServerErrorInfo;
    record->errCode = code;
    record->errmsg = wide(message);
    return record;
}
} // namespace

JavaServerServant::JavaServerServant(CORBA::ORB_ptr orb, const Knobs& knobs, std::function<void()> withdraw)
    : m_orb(orb), m_knobs(knobs), m_withdraw(std::move(withdraw)), m_lastActivity(now())
{
}

void JavaServerServant::request()
{
    if (m_shutdown)
        throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    const long call = ++m_calls;
    if (m_knobs.dieAfterCalls >= 0 && call > m_knobs.dieAfterCalls)
        _exit(9); // as a server that crashed: no reply, no clean-up
    m_lastActivity = now();
}

long long JavaServerServant::idleSeconds() const { return now() - m_lastActivity.load(); }

void JavaServerServant::ping() { request(); }

CORBA::ULong JavaServerServant::initSession(const CORBA::WChar* servantClass, const CORBA::WChar* moduleName,
                                            ZMA::ZMAjavaserver::JavaServerErrorInfo_out error)
{
    request();
    (void)moduleName;
    if (m_knobs.errorRecords)
    {
        error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_CannotInstantiateImpl, u"error records asked for");
        return 1;
    }
    if (text(servantClass) != kLovServantClass)
    {
        error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_CannotInstantiateImpl,
                            u"Cannot instantiate the servant class " + text(servantClass));
        return 1;
    }
    error = errorRecord(ZMA::ZMAjavaserver::JavaServerErr_NoError, u"");
    return 0;
}

void JavaServerServant::shutdownServer()
{
    request();
    // The IOR file goes before the answer: a client that reads it after the answer must not find a
    // server that is about to end.
    if (!m_shutdown.exchange(true) && m_withdraw)
        m_withdraw();
    // Without waiting: the reply to this request goes out before the ORB stops.
    try
    {
        m_orb->shutdown(false);
    }
    catch (const CORBA::BAD_INV_ORDER&)
    {
        // Already shutting down (idle time-out or client gone).
    }
}
