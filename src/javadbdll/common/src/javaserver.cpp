// The Java-server controller's start: ORB set-up, the sweeps of stale IOR and lock files, reuse of a
// server this process started earlier, the JVM launch, the wait for the server's IOR file and the
// connection with ping and initSession.
//
// Locks, in this order: g_moduleLock (held by every caller), then g_javaServerLock (held by a start
// from after its ORB set-up to its return, and taken again by a busy-lock retry).
#include "javadbdll/common/src/javaserver.h"

#include "divir/file.h"
#include "divir/filelock.h"
#include "divir/filesys.h"
#include "divir/env.h"
#include "divir/numconv.h"
#include "divir/paramline.h"
#include "divir/registry.h"
#include "idl/ZMAjavaserver.h"
#include "javadbdll/common/src/pathhelpers.h"
#include "lovcursor/registryoption.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "orb/jtc.h"
#include "orb/orb.h"
#include "orb/zmi_config.h"
#include "win/file.h"
#include "win/handle.h"

#include <memory>
#include <new>

std::atomic<CJavaServer*> g_javaServerInstance{nullptr};
JTCInitialize* g_jtcInitialize = nullptr;
int32_t g_lockFileRetries = 0;

namespace
{
constexpr const char kLogSource[] = "javadbdll/common/src/javaserver";

constexpr const char kOrbVersion[] = "3.3.2.7 - Modified by Brennick Software";
constexpr int kServerType = 1;
constexpr const char16_t kJvmOptionsKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz";
constexpr const char16_t kJvmOptionsValue[] = u"JVMOptions";
constexpr UINT kJvmOptionsCapacity = 4000;
constexpr size_t kArgumentCapacity = 4100;
constexpr const char16_t kMainClass[] = u"com.orvane.data.javaserver.KTDB_JavaServerImpl";
constexpr const char16_t kLockFilePrefix[] = u"ktdb_javaserver_";
constexpr const char16_t kLockFileSuffix[] = u".lck";
constexpr const char16_t kIorFileSuffix[] = u".ior";
constexpr const char16_t kPasswordOption[] = u"password=";
constexpr const char16_t kMaskedValue[] = u"****";

// A published IOR is a few hundred bytes; a file past this is not one.
constexpr int64_t kMaxIorFileBytes = 64 * 1024;
constexpr int32_t kMaxLockFileRetries = 20;
constexpr int kConnectAttempts = 20;
constexpr DWORD kPollMilliseconds = 1000;

void logError(int line, const char16_t* text) { RuntimeInfoToLogfile(kLogSource, line, text, kLevelError); }

// What an IOR file holds when it is looked at.
enum class IorFileState
{
    Missing,    // not there
    Untrusted,  // a link, another user's file, or writable by others: never read
    Unopened,   // there, but it does not open (another opener denies reading it)
    Unreadable, // its length cannot be taken or its read fails
    Invalid,    // empty, or too long to be an IOR
    Text,
};

struct IorFile
{
    IorFileState state = IorFileState::Missing;
    std::string text;
};

IorFile readIorFile(const SWCharString& path)
{
    IorFile file;
    try
    {
        if (!SFileSys::exists(path))
            return file;
    }
    catch (const SFileSysException&)
    {
        file.state = IorFileState::Unopened;
        return file;
    }
    if (!SFileSys::isPrivateFile(path))
    {
        file.state = IorFileState::Untrusted;
        return file;
    }
    SFile in;
    try
    {
        in.open(path, SFile::OpenMode::ReadOnly);
    }
    catch (const SFileException&)
    {
        file.state = IorFileState::Unopened;
        return file;
    }
    try
    {
        const int64_t length = in.length();
        if (length < 0)
        {
            file.state = IorFileState::Unreadable;
            return file;
        }
        if (length == 0 || length > kMaxIorFileBytes)
        {
            file.state = IorFileState::Invalid;
            return file;
        }
        std::vector<uint8_t> bytes = in.readAll();
        file.text.assign(bytes.begin(), bytes.end());
        file.state = file.text.empty() ? IorFileState::Invalid : IorFileState::Text;
    }
    catch (const SFileException&)
    {
        file.state = IorFileState::Unreadable;
    }
    return file;
}

// The object an IOR text names, or null for a text that is not (yet) a whole IOR.
CORBA_Object_ptr objectFromText(CORBA_ORB* orb, const std::string& text)
{
    try
    {
        return orb->string_to_object(text.c_str());
    }
    catch (const CORBA_SystemException&)
    {
        return nullptr;
    }
}

// ping, then initSession; true when the session was initialised. answered tells whether ping returned.
bool pingAndInitSession(ZMA_ZMAjavaserver_JavaServer* server, const WCHAR* servantClass, const WCHAR* moduleName,
                        bool* answered = nullptr)
{
    server->ping();
    if (answered)
        *answered = true;
    ZMA_ZMAjavaserver_JavaServerErrorInfo* raw = nullptr;
    server->initSession(servantClass, moduleName, raw);
    std::unique_ptr<ZMA_ZMAjavaserver_JavaServerErrorInfo> record(raw);
    return record && record->errCode == ZMA_ZMAjavaserver_JavaServerErr_NoError;
}

// Narrows object into out, releasing out's earlier reference.
void storeNarrowed(ZMA_ZMAjavaserver_JavaServer*& out, CORBA_Object_ptr object)
{
    ZMA_ZMAjavaserver_JavaServer* narrowed = ZMA_ZMAjavaserver_JavaServer::_narrow(object);
    OBRelease(out);
    out = narrowed;
}

void deleteFile(const SWCharString& path) { DeleteFileW(path.c_str()); }

SWCharString decimal(DWORD value) { return NeutralString::FromNumber(static_cast<int64_t>(value)); }

// An option list (the registry's JVM options, the SSL options) as the JVM's run-time splits it.
std::vector<std::u16string> splitOptions(const SWCharString& options)
{
    std::vector<std::u16string> parts = win::splitCommandLine((u"java " + options.str()).c_str());
    if (!parts.empty())
        parts.erase(parts.begin());
    return parts;
}

// A path list's quotes exist only for the command line; the argument itself has none.
std::u16string unquoted(const SWCharString& text)
{
    SWCharString plain = text;
    plain.replace(SWCharString(u"\""), SWCharString());
    return plain.str();
}

CJavaServer::JvmArgument single(const SWCharString& text) { return {text, {text.str()}}; }

// Each argument is held within its storage of kArgumentCapacity characters, terminator included.
void cutToStorage(std::vector<CJavaServer::JvmArgument>& arguments)
{
    for (CJavaServer::JvmArgument& argument : arguments)
    {
        argument.text = argument.text.left(kArgumentCapacity - 1);
        for (std::u16string& part : argument.argv)
            part = part.substr(0, kArgumentCapacity - 1);
    }
}

// The value of a password-like option of one blank-separated token replaced by a mask.
SWCharString maskToken(const SWCharString& token)
{
    SWCharString lower = token;
    lower.toLower();
    const size_t at = lower.str().find(kPasswordOption);
    if (at == std::u16string::npos)
        return token;
    const size_t valueAt = at + std::char_traits<char16_t>::length(kPasswordOption);
    if (valueAt >= token.getNChars())
        return token;
    return token.left(valueAt) + kMaskedValue;
}
} // namespace

CJavaServer::CJavaServer() { ensureJtcInitialized(); }

CJavaServer::~CJavaServer()
{
    {
        JTCAdoptCurrentThread adopt;
        // The controller going away must hold the ORB's last count; a start or the module clean-up
        // that replaces or drops the reference may share it with the ORB's other users.
        if (m_orb && g_assertsEnabled && m_orb->_OB_getRef() != 1)
            AssertToLogfile(kLogSource, __LINE__, "ref_count==1");
        releaseOrb();
    }
    delete g_jtcInitialize;
    g_jtcInitialize = nullptr;
}

void CJavaServer::releaseOrb()
{
    if (!m_orb)
        return;
    OBRelease(m_orb);
    m_orb = nullptr;
}

void ensureJtcInitialized()
{
    if (!g_jtcInitialize)
        g_jtcInitialize = new (std::nothrow) JTCInitialize;
}

void freeConfigString(SWCharString& member) { member.clear(); }

CJavaServer* CJavaServer::getJavaServer()
{
    if (CJavaServer* existing = g_javaServerInstance.load(std::memory_order_acquire))
        return existing;
    CS_Wrapper::Guard guard(g_javaServerLock);
    CJavaServer* controller = g_javaServerInstance.load(std::memory_order_acquire);
    if (!controller)
    {
        controller = new (std::nothrow) CJavaServer;
        g_javaServerInstance.store(controller, std::memory_order_release);
    }
    return controller;
}

int CJavaServer::cleanUp()
{
    CJavaServer* controller = g_javaServerInstance.load(std::memory_order_acquire);
    if (!controller)
        return 1;
    if (controller->m_process.hProcess)
    {
        CloseHandle(controller->m_process.hProcess);
        if (controller->m_process.hThread)
            CloseHandle(controller->m_process.hThread);
        controller->m_process = PROCESS_INFORMATION{};
    }
    g_javaServerInstance.store(nullptr, std::memory_order_release);
    delete controller;
    return 1;
}

bool javaServerControllerCreated() { return g_jtcInitialize != nullptr; }

void releaseControllerOrb()
{
    if (CJavaServer* controller = g_javaServerInstance.load(std::memory_order_acquire))
        controller->releaseOrb();
}

std::vector<CJavaServer::JvmArgument> CJavaServer::buildJvmArguments() const
{
    std::vector<JvmArgument> arguments;
    arguments.push_back(single(m_javaExecutable));

    std::u16string options(kJvmOptionsCapacity + 1, u'\0');
    if (ReadRegistryOption(kJvmOptionsKey, nullptr, kJvmOptionsValue, options.data(), kJvmOptionsCapacity + 1))
    {
        SWCharString text(options.c_str());
        text.replace(u';', u' ');
        if (!text.isEmpty())
            arguments.push_back({text, splitOptions(text)});
    }

    arguments.push_back(single(SWCharString(u"-Xms") + m_minHeap));
    arguments.push_back(single(SWCharString(u"-Xmx") + m_maxHeap));
    if (!m_classPath.isEmpty())
    {
        arguments.push_back(single(u"-classpath"));
        arguments.push_back({m_classPath, {unquoted(m_classPath)}});
    }
    arguments.push_back(single(SWCharString(u"-DrefFile=") + m_iorFilePath));
    arguments.push_back(single(SWCharString(u"-DjavaServerTimeout=") + m_javaServerTimeout));
    arguments.push_back(single(SWCharString(u"-DloggingLevel=") + NeutralString::FromNumber(GetLoggingLevel())));

    SWCharString loggingDir;
    if (!SEnv::GetEnv(u"LOGGING_DIR", loggingDir))
    {
        std::u16string temp(kArgumentCapacity + 1, u'\0');
        const DWORD n = GetTempPathW(static_cast<DWORD>(kArgumentCapacity), temp.data());
        loggingDir = (n > 0 && n < kArgumentCapacity) ? SWCharString(temp.c_str()) : SWCharString();
    }
    {
        std::u16string buffer(kArgumentCapacity + 1, u'\0');
        loggingDir.left(kArgumentCapacity).toWChar(buffer.data(), kArgumentCapacity + 1);
        normalizePathList(buffer.data(), u';', kArgumentCapacity);
        loggingDir = SWCharString(buffer.c_str());
        loggingDir.replace(u'\\', u'/');
    }
    const SWCharString loggingArgument = SWCharString(u"-DloggingDir=") + loggingDir;
    arguments.push_back({loggingArgument, {unquoted(loggingArgument)}});

    arguments.push_back(single(SWCharString(u"-DnumberOfThreads=") + m_numberOfThreads));
    if (!m_orbPort.isEmpty())
        arguments.push_back(single(SWCharString(u"-Dtalwyn.derurezovi.orb.port=") + m_orbPort));
    const SWCharString sslOptions = SEnv::GetEnv(u"TWE_SSL_JVMOPTIONS");
    if (!sslOptions.isEmpty())
        arguments.push_back({sslOptions, splitOptions(sslOptions)});
    arguments.push_back(single(kMainClass));
    cutToStorage(arguments);
    return arguments;
}

SWCharString CJavaServer::commandLineForLog(const std::vector<JvmArgument>& arguments)
{
    SWCharString line;
    for (const JvmArgument& argument : arguments)
    {
        SWCharString token;
        for (char16_t c : argument.text.str())
        {
            if (c == u' ')
            {
                line += maskToken(token);
                line += c;
                token.clear();
            }
            else
                token += c;
        }
        line += maskToken(token);
        line += u' ';
    }
    return line;
}

int CJavaServer::startJavaServer(ZMA_ZMAjavaserver_JavaServer*& out, const WCHAR* servantClass,
                                 const WCHAR* moduleName, const WCHAR* dllName)
{
    try
    {
        CParamLineArgs args;
        JOVRegistry registry;
        int argc = 0;
        OBProperties::init(argc, nullptr, true);
        ZMI_Config::Initialize_BeforeORBInit(args, registry, kServerType);
        CORBA_ORB* orb = CORBA_ORB_init(argc, nullptr, "", kOrbVersion);
        releaseOrb();
        m_orb = orb;
        ZMI_Config::Initialize_BeforeBOAInit(args, registry);
        CORBA_BOA_var boa = m_orb->BOA_init(argc, nullptr, "");
        m_orb->conc_model(CORBA_ORB::ConcModelThreaded);
        boa->conc_model(CORBA_BOA::ConcModelThreadPool);
        ZMI_Config::Initialize_AfterORBBOAInit(args, registry, CORBA_ORB::_duplicate(m_orb),
                                               CORBA_BOA::_duplicate(boa.in()), false);

        CS_Wrapper::Guard guard(g_javaServerLock);
        return startLocked(out, servantClass, moduleName, dllName);
    }
    catch (...)
    {
        // A start that fails in the ORB or for memory is a failed start; the caller reports it.
        return 0;
    }
}

int CJavaServer::startLocked(ZMA_ZMAjavaserver_JavaServer*& out, const WCHAR* servantClass,
                             const WCHAR* moduleName, const WCHAR* dllName)
{
    readConfiguration(dllName);
    removeStaleIorFiles(servantClass, moduleName);
    removeLockFiles();

    const std::vector<JvmArgument> arguments = buildJvmArguments();

    // Reuse: the server that an earlier start of this process left running answers at this path.
    IorFile published = readIorFile(m_iorFilePath);
    if (published.state == IorFileState::Text)
    {
        try
        {
            CORBA_Object_var object = m_orb->string_to_object(published.text.c_str());
            if (object.in())
            {
                storeNarrowed(out, object.in());
                if (out)
                    return pingAndInitSession(out, servantClass, moduleName) ? 1 : 0;
            }
        }
        catch (...)
        {
            // Not a live server: a new one is started.
        }
    }
    deleteFile(m_iorFilePath);

    const SWCharString lockPath = getDirectoryOfPath(m_iorFilePath) + kLockFilePrefix +
                                  decimal(GetCurrentProcessId()) + kLockFileSuffix;
    SFileLock lock(lockPath, 1, 1, true);
    if (lock.lock() != 0)
    {
        if (g_lockFileRetries >= kMaxLockFileRetries)
        {
            g_lockFileRetries = 0;
            return 0;
        }
        Sleep(kPollMilliseconds);
        ++g_lockFileRetries;
        return startJavaServer(out, servantClass, moduleName, dllName);
    }
    g_lockFileRetries = 0;

    RuntimeInfoToLogfile(kLogSource, __LINE__, (SWCharString(u"Command Line: ") + commandLineForLog(arguments)).c_str(),
                         kLevelDetail);

    if (m_process.hProcess)
    {
        CloseHandle(m_process.hProcess);
        if (m_process.hThread)
            CloseHandle(m_process.hThread);
        m_process = PROCESS_INFORMATION{};
    }
    // The JVM gets its arguments as a vector: a blank in a path never splits it.
    std::vector<std::u16string> argv;
    for (const JvmArgument& argument : arguments)
        argv.insert(argv.end(), argument.argv.begin(), argument.argv.end());
    HANDLE process = win::spawnProcess(m_javaExecutable.str(), argv);
    if (!process)
    {
        logError(__LINE__, u"Failed to create java process");
        return 0;
    }
    m_process.hProcess = process;
    m_process.dwProcessId = GetProcessId(process);

    // The wait goes on until the file holds a whole IOR: a file the server is still writing is left
    // alone. A process that ends before it published ends the wait at once.
    const uint64_t limit = static_cast<uint64_t>(m_startupTimeout) * 1000;
    uint64_t waited = 0;
    IorFile ior;
    bool complete = false;
    while (waited < limit)
    {
        const bool ended = WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0;
        waited += kPollMilliseconds;
        ior = readIorFile(m_iorFilePath);
        if (ior.state == IorFileState::Text)
        {
            CORBA_Object_var object = objectFromText(m_orb, ior.text);
            if (object.in())
            {
                complete = true;
                break;
            }
        }
        if (ended)
            break;
    }
    if (!complete)
    {
        switch (ior.state)
        {
        case IorFileState::Missing:
        case IorFileState::Untrusted:
        case IorFileState::Unopened:
            logError(__LINE__, u"Failed to start java server - cannot locate IOR file.");
            break;
        case IorFileState::Unreadable:
            deleteFile(m_iorFilePath);
            logError(__LINE__, u"Failed to start java server - unable to read IOR file.");
            break;
        case IorFileState::Invalid:
        case IorFileState::Text:
            deleteFile(m_iorFilePath);
            logError(__LINE__, u"Failed to start java server - invalid IOR file.");
            break;
        }
        return 0;
    }

    // Each attempt reads the file again: a server that rewrote it is found at its new address.
    bool answered = false;
    bool connected = false;
    for (int attempt = 0; attempt < kConnectAttempts && !connected; ++attempt)
    {
        if (attempt > 0)
            Sleep(kPollMilliseconds);
        try
        {
            ior = readIorFile(m_iorFilePath);
            if (ior.state != IorFileState::Text)
                continue;
            CORBA_Object_var object = objectFromText(m_orb, ior.text);
            if (!object.in())
                continue;
            storeNarrowed(out, object.in());
            if (out)
                connected = pingAndInitSession(out, servantClass, moduleName, &answered);
        }
        catch (...)
        {
            // The attempt failed; the next one tries again.
        }
    }
    if (!answered)
    {
        deleteFile(m_iorFilePath);
        logError(__LINE__, u"Failed to create Java process");
        return 0;
    }
    return connected ? 1 : 0;
}

void CJavaServer::removeStaleIorFiles(const WCHAR* servantClass, const WCHAR* moduleName)
{
    const SWCharString directory = getDirectoryOfPath(m_iorFilePath);
    SIArray<FileProp> files;
    try
    {
        files = SFileSys::listing(directory, SWCharString(u"*") + kIorFileSuffix);
    }
    catch (const SFileSysException&)
    {
        return;
    }
    for (const FileProp& file : files)
    {
        // Only this system's files: a process id in decimal and the ending, nothing else.
        const SWCharString stem = file.name.left(file.name.getNChars() - 4);
        if (stem.isEmpty() || stem.str().find_first_not_of(u"0123456789") != std::u16string::npos)
            continue;
        const SWCharString path = directory + file.name;
        IorFile ior = readIorFile(path);
        // A file that does not open is held by another process: it is left to its holder.
        if (ior.state == IorFileState::Untrusted || ior.state == IorFileState::Missing ||
            ior.state == IorFileState::Unopened)
            continue;
        if (ior.state != IorFileState::Text)
        {
            deleteFile(path);
            continue;
        }
        try
        {
            CORBA_Object_var object = m_orb->string_to_object(ior.text.c_str());
            OBObjVar<ZMA_ZMAjavaserver_JavaServer> server(ZMA_ZMAjavaserver_JavaServer::_narrow(object.in()));
            if (server.in())
                pingAndInitSession(server.in(), servantClass, moduleName);
        }
        catch (...)
        {
            deleteFile(path);
        }
    }
}

void CJavaServer::removeLockFiles()
{
    const SWCharString directory = getDirectoryOfPath(m_iorFilePath);
    SIArray<FileProp> files;
    try
    {
        files = SFileSys::listing(directory, SWCharString(kLockFilePrefix) + u"*" + kLockFileSuffix);
    }
    catch (const SFileSysException&)
    {
        return;
    }
    // A lock file that a live start holds cannot be deleted and stays; another user's is left alone.
    for (const FileProp& file : files)
    {
        const SWCharString path = directory + file.name;
        if (SFileSys::isPrivateFile(path))
            deleteFile(path);
    }
}
