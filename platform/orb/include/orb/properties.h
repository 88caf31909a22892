// OBProperties: the ORB's settings, one set per process, read by the ORB at every request so that a
// change applies to later calls. Keys set with setProperty win over the environment, which wins
// over the defaults. The set is guarded by its own lock.
//
//   key                     environment variable              default
//   orb.connect_timeout_ms  KTLOV_ORB_CONNECT_TIMEOUT_MS      10000  (connect, per endpoint address)
//   orb.reply_timeout_ms    KTLOV_ORB_REPLY_TIMEOUT_MS        60000  (from sending to the whole reply)
#pragma once

#include "orb/types.h"

#include <map>
#include <mutex>
#include <string>

class OBProperties {
public:
    static constexpr const char* connectTimeoutKey = "orb.connect_timeout_ms";
    static constexpr const char* replyTimeoutKey = "orb.reply_timeout_ms";
    static constexpr CORBA_ULong defaultConnectTimeoutMs = 10000;
    static constexpr CORBA_ULong defaultReplyTimeoutMs = 60000;

    // The process's properties. Arguments of the form "-ORBproperty key=value" set a property and
    // are removed from argv. `loadEnvironment` reads the environment variables above. The result
    // belongs to the ORB layer.
    static OBProperties* init(int& argc, char** argv, bool loadEnvironment = true);
    static OBProperties* instance();

    void setProperty(const char* key, const char* value);
    // Empty when unset.
    std::string getProperty(const char* key) const;

    CORBA_ULong connectTimeoutMs() const;
    CORBA_ULong replyTimeoutMs() const;

private:
    CORBA_ULong number(const char* key, const char* envName, CORBA_ULong fallback) const;

    mutable std::mutex m_lock;  // guards m_values
    std::map<std::string, std::string> m_values;
    bool m_useEnvironment = true;
};
