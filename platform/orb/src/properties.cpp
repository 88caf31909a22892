// The process's ORB settings.
#include "orb/properties.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The environment variables are consulted only when the matching property is unset or empty.
constexpr const char* connectTimeoutEnv = "KTLOV_ORB_CONNECT_TIMEOUT_MS";
constexpr const char* replyTimeoutEnv = "KTLOV_ORB_REPLY_TIMEOUT_MS";

// Set once, never freed: references may outlive every ORB and still read their settings.
OBProperties* g_properties = new OBProperties();

}  // namespace

// Takes each "-ORBproperty key=value" pair out of argv, closing the gaps in place. From {"app",
// "-ORBproperty", "a=1", "x"} it stores a as "1" and leaves {"app", "x"} with argc 2.
OBProperties* OBProperties::init(int& argc, char** argv, bool loadEnvironment)
{
    OBProperties* props = instance();
    {
        // The lock is confined to this block because setProperty below takes it again, and a
        // std::mutex locked twice by one thread deadlocks.
        std::lock_guard<std::mutex> guard(props->m_lock);
        props->m_useEnvironment = loadEnvironment;
    }
    if (!argv)
        return props;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        // A flag that is the last argument has no value to take and stays in argv.
        if (std::strcmp(argv[i], "-ORBproperty") == 0 && i + 1 < argc) {
            const char* pair = argv[++i];
            // Only the first '=' separates, so a value may contain more. A pair without any '=' is
            // dropped together with its flag.
            const char* eq = std::strchr(pair, '=');
            if (eq) {
                std::string key(pair, eq);
                props->setProperty(key.c_str(), eq + 1);
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return props;
}

OBProperties* OBProperties::instance()
{
    return g_properties;
}

void OBProperties::setProperty(const char* key, const char* value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null value is stored as an empty string, which number() treats as not set.
    m_values[key] = value ? value : "";
}

// Returns a copy, which stays valid once the lock is released. A missing key and an empty value
// look the same to the caller.
std::string OBProperties::getProperty(const char* key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

// Looks in the property first, then in the environment if init enabled it, then uses `fallback`.
CORBA_ULong OBProperties::number(const char* key, const char* envName, CORBA_ULong fallback) const
{
    std::string text = getProperty(key);
    bool useEnvironment;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        useEnvironment = m_useEnvironment;
    }
    if (text.empty() && useEnvironment) {
        const char* env = std::getenv(envName);
        if (env)
            text = env;
    }
    CORBA_ULong value = 0;
    // The whole text must be a number: "5000" gives 5000, while "5000ms", "-1", "0" and a value
    // too large for CORBA_ULong all give the fallback.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An unreadable setting falls back to the default rather than to "wait for ever".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
        return fallback;
    return value;
}

CORBA_ULong OBProperties::connectTimeoutMs() const
{
    return number(connectTimeoutKey, connectTimeoutEnv, defaultConnectTimeoutMs);
}

CORBA_ULong OBProperties::replyTimeoutMs() const
{
    return number(replyTimeoutKey, replyTimeoutEnv, defaultReplyTimeoutMs);
}
