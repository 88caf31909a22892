// CJavaServer: the process's controller of the Java data server. It configures, starts or reuses the
// server process, waits for its IOR file and connects to it; the process outlives the controller.
//
// States: configured (after readConfiguration or setBuiltInDefaults at the start of every
// startJavaServer); launched (m_process.hProcess set until the next launch or cleanUp). Invariants: the
// members are only changed under g_javaServerLock (every caller also holds g_moduleLock, taken first);
// m_orb is the process's one ORB, counted once by this controller, or null.
#pragma once

#include "divir/registry.h"
#include "divir/wcharstring.h"
#include "win/process.h"
#include "win/types.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

class CORBA_ORB;
class JTCInitialize;
class ZMA_ZMAjavaserver_JavaServer;
class XmlConfigReader;

class CJavaServer
{
public:
    // The process's controller, created on first use; null when it cannot be allocated.
    static CJavaServer* getJavaServer();
    // 1 when out holds a Java server whose session initialisation succeeded, else 0. out's earlier
    // reference is released when it is replaced: callers that call through it hold their own count.
    int startJavaServer(ZMA_ZMAjavaserver_JavaServer*& out, const WCHAR* servantClass, const WCHAR* moduleName,
                        const WCHAR* dllName);
    // Closes the process handles (the Java process goes on) and deletes the controller; returns 1.
    static int cleanUp();

    void removeStaleIorFiles(const WCHAR* servantClass, const WCHAR* moduleName);
    void removeLockFiles();

    void readConfiguration(const WCHAR* dllName);
    void setBuiltInDefaults();

    const WCHAR* getJavaExecutable() const { return textOrNull(m_javaExecutable); }
    const WCHAR* getIorFilePath() const { return textOrNull(m_iorFilePath); }
    const WCHAR* getJavaServerTimeout() const { return textOrNull(m_javaServerTimeout); }
    const WCHAR* getNumberOfThreads() const { return textOrNull(m_numberOfThreads); }
    const WCHAR* getMaxHeap() const { return textOrNull(m_maxHeap); }
    const WCHAR* getMinHeap() const { return textOrNull(m_minHeap); }
    const WCHAR* getClassPath() const { return textOrNull(m_classPath); }
    const WCHAR* getOrbPort() const { return textOrNull(m_orbPort); }
    DWORD getStartupTimeout() const { return m_startupTimeout; }
    void setJavaBitness(DWORD selector) { m_javaBitness = selector; }

    // Releases the controller's ORB reference (the module clean-up does it before cleanUp).
    void releaseOrb();

    // The part of path up to and including its last '\' or '/'; empty when it has neither.
    static SWCharString getDirectoryOfPath(const SWCharString& path);
    // The buffer becomes the path's short form; empty when the path does not exist or the form does
    // not fit capacity.
    static void toShortPath(WCHAR* buffer, size_t capacity);
    // Unquotes, splits at separator, trims, drops empty elements and trailing backslashes, quotes
    // elements with blanks and joins again, leaving out whole elements that would not fit capacity.
    static void normalizePathList(WCHAR* buffer, WCHAR separator, size_t capacity);

    // One JVM argument: its text in the logged command line and the arguments it gives the process.
    struct JvmArgument
    {
        SWCharString text;
        std::vector<std::u16string> argv;
    };

    virtual ~CJavaServer();

private:
    CJavaServer();
    static const WCHAR* textOrNull(const SWCharString& s) { return s.isEmpty() ? nullptr : s.c_str(); }

    // The JVM argument list of a start for the current configuration.
    std::vector<JvmArgument> buildJvmArguments() const;
    // The command line as it is logged: every argument and a blank, password values masked.
    static SWCharString commandLineForLog(const std::vector<JvmArgument>& arguments);
    // The start under g_javaServerLock, from the configuration to the connection.
    int startLocked(ZMA_ZMAjavaserver_JavaServer*& out, const WCHAR* servantClass, const WCHAR* moduleName,
                    const WCHAR* dllName);

    SWCharString m_classPath;
    SWCharString m_javaExecutable;
    SWCharString m_iorFilePath;
    SWCharString m_javaServerTimeout;
    SWCharString m_numberOfThreads;
    SWCharString m_orbPort;
    SWCharString m_maxHeap;
    SWCharString m_minHeap;
    DWORD m_startupTimeout = 0;
    DWORD m_javaBitness = 0;
    CORBA_ORB* m_orb = nullptr;
    PROCESS_INFORMATION m_process{};
};

// The registry context of the ORB configuration helper: the company key "JOV", and a subkey when one
// is given.
class JOVRegistry : public CompanyRegistry
{
public:
    explicit JOVRegistry(const SWCharString& subKey = SWCharString()) : CompanyRegistry(u"JOV", true, subKey) {}
};

// The process-wide state of the controller.
extern std::atomic<CJavaServer*> g_javaServerInstance;
extern JTCInitialize* g_jtcInitialize; // set while a controller exists: a Java server was started
extern int32_t g_lockFileRetries;      // guarded by g_javaServerLock

// True once a controller was created in this process (until cleanUp deletes it).
bool javaServerControllerCreated();
// Releases the controller's ORB reference and clears it.
void releaseControllerOrb();
// Creates the process's JTC initialisation object when there is none.
void ensureJtcInitialized();
// Frees one configuration string member: it holds no text afterwards.
void freeConfigString(SWCharString& member);

// The configuration's keys and the configuration lookups (javaserverconfig.cpp).
SWCharString getConfigString(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                             const SWCharString& defaultValue);
void getConfigNumber(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                     const SWCharString& defaultValue, int32_t minimum, SWCharString& member);
void readConfigField(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                     SWCharString& member, const SWCharString& defaultValue);
void readConfigPairs(XmlConfigReader& reader, const SWCharString& section, const SWCharString& attributeName,
                     std::map<SWCharString, SWCharString>& pairs);
