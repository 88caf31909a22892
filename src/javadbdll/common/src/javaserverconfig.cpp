// The configuration step of the Java-server controller: the settings from KTConfig.xml, each with its
// default and its clamp, or the built-in defaults when no file can be read.
#include "javadbdll/common/src/javaserver.h"

#include "javadbdll/common/src/pathhelpers.h"
#include "javadbdll/common/src/xmlconfigreader.h"

#include "divir/env.h"
#include "divir/filesys.h"
#include "divir/numconv.h"
#include "divir/pathutil.h"
#include "divir/registry.h"
#include "module/ktlogger.h"
#include "win/file.h"

#include <memory>
#include <new>

namespace
{
constexpr const char kLogSource[] = "javadbdll/common/src/javaserver";

// Every path-like value is worked on in this many characters.
constexpr size_t kPathCapacity = 4000;

constexpr const char16_t kRootElement[] = u"Javaserver-configuration";
constexpr const char16_t kCommonSection[] = u"DataDriverCommon";
constexpr const char16_t kBeansSection[] = u"JavaBeans";
constexpr const char16_t kJavaExecutableName[] = u"java";
constexpr const char16_t kMovedJar[] = u"KTDBXMLExternal.jar";
constexpr const char16_t kClassPathReference[] = u"${CLASSPATH}";

constexpr const char16_t kDefaultThreads[] = u"100";
constexpr const char16_t kDefaultServerTimeout[] = u"1800";
constexpr const char16_t kShortestServerTimeout[] = u"60";
constexpr const char16_t kDefaultMinHeap[] = u"32000000";
constexpr const char16_t kDefaultMaxHeap[] = u"64000000";
constexpr int64_t kDefaultMinHeapBytes = 32000000;
constexpr int64_t kDefaultMaxHeapBytes = 64000000;
constexpr DWORD kDefaultStartupTimeout = 30;
constexpr int32_t kLongestStartupTimeout = 600;

// The jars of an installation, in class-path order, under the Java directory's "lib".
constexpr const char16_t* kInstalledJars[] = {
    u"ktlovexternal.jar",     u"KTDBJavaServerCommon.jar", u"KTDBJavaServer.jar",       u"KTDBJDBCServer.jar",
    u"KTDBXMLServer.jar",     u"KTDBJavabeansServer.jar",  u"external\\KTDBXMLExternal.jar",
};

void logDetail(int line, const SWCharString& text) { RuntimeInfoToLogfile(kLogSource, line, text.c_str(), kLevelDetail); }

// Text that does not parse gives 0, so callers treat a missing, a malformed and a zero setting
// alike.
int32_t number32(const SWCharString& text)
{
    int32_t value = 0;
    return NeutralString::ToNumber(text, value) ? value : 0;
}

// Heap sizes are byte counts past 2 GiB on any machine of today: they are compared in 64 bits.
int64_t number64(const SWCharString& text)
{
    int64_t value = 0;
    return NeutralString::ToNumber(text, value) ? value : 0;
}

// The text cut to the working storage, its ${VAR} references expanded and, when asked, in short form.
SWCharString processPath(const SWCharString& text, bool shortForm)
{
    // The extra character holds the terminator. The text is cut to the capacity before it is
    // copied, and the expansion cuts its result to the same capacity, so a long variable value
    // cannot outgrow the buffer.
    std::u16string buffer(kPathCapacity + 1, u'\0');
    text.left(kPathCapacity).toWChar(buffer.data(), kPathCapacity + 1);
    expandEnvironmentReferences(buffer.data(), u"${", u"}", kPathCapacity);
    // The short form is empty for a path that does not exist. Callers that ask for it therefore
    // also learn whether the path is there, and use an empty result as the signal to try their
    // next choice.
    if (shortForm)
        CJavaServer::toShortPath(buffer.data(), kPathCapacity);
    return SWCharString(buffer.c_str());
}

// Works in a buffer because normalizePathList rewrites its text in place. Elements that would take
// the list past kPathCapacity are missing from the result.
SWCharString normalizedList(const SWCharString& text)
{
    std::u16string buffer(kPathCapacity + 1, u'\0');
    text.left(kPathCapacity).toWChar(buffer.data(), kPathCapacity + 1);
    CJavaServer::normalizePathList(buffer.data(), u';', kPathCapacity);
    return SWCharString(buffer.c_str());
}

SWCharString tempPath()
{
    std::u16string buffer(kPathCapacity + 1, u'\0');
    const DWORD n = GetTempPathW(static_cast<DWORD>(kPathCapacity + 1), buffer.data());
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small. Both
    // end as an empty string, which callers must handle.
    if (n == 0 || n > kPathCapacity)
        return {};
    return SWCharString(buffer.c_str());
}

// A file-system error counts as "not found", so the caller goes on to its next fallback instead of
// failing the start.
bool directoryFound(const SWCharString& directory)
{
    try
    {
        return !directory.isEmpty() && SFileSys::isDir(directory);
    }
    catch (const SFileSysException&)
    {
        return false;
    }
}

// The process id keeps processes that run at the same time and share a directory from using one
// file. Process 4242 gets "\4242.IOR"; the leading backslash is part of the name.
SWCharString iorFileName() { return SWCharString(u"\\") + NeutralString::FromNumber(static_cast<int64_t>(GetCurrentProcessId())) + u".IOR"; }
} // namespace

SWCharString getConfigString(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                             const SWCharString& defaultValue)
{
    // The lookup narrows from the root element to the section to the key, so equal key names in
    // two sections stay apart. The null checks matter: FindElement takes a null parent as the
    // whole document, and a missing section would otherwise let the key be found in another one.
    xercesc::DOMNode* root = reader.FindElement(nullptr, kRootElement);
    xercesc::DOMNode* sectionNode = root ? reader.FindElement(root, section) : nullptr;
    xercesc::DOMNode* keyNode = sectionNode ? reader.FindElement(sectionNode, key) : nullptr;
    SWCharString value = reader.GetElementText(keyNode);
    // A missing element and an element without text both end here as an empty value and give the
    // default.
    return value.isEmpty() ? defaultValue : value;
}

void getConfigNumber(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                     const SWCharString& defaultValue, int32_t minimum, SWCharString& member)
{
    const SWCharString text = getConfigString(reader, section, key, defaultValue);
    // The comparison is strict, and the setting stays text. With minimum 0 and default "100", the
    // values "0", "-5" and "abc" give "100", while "1" is kept.
    member = number32(text) > minimum ? text : defaultValue;
}

// When the file and the default both give nothing, member keeps the value it had.
void readConfigField(XmlConfigReader& reader, const SWCharString& section, const SWCharString& key,
                     SWCharString& member, const SWCharString& defaultValue)
{
    const SWCharString value = getConfigString(reader, section, key, defaultValue);
    if (!value.isEmpty())
        member = value;
}

void readConfigPairs(XmlConfigReader& reader, const SWCharString& section, const SWCharString& attributeName,
                     std::map<SWCharString, SWCharString>& pairs)
{
    // The section is searched in the whole document, not below the configuration's root element as
    // getConfigString does.
    xercesc::DOMNode* sectionNode = reader.FindElement(nullptr, section);
    if (!sectionNode)
        return;
    // This copy has to outlive the loop, because getNamedItem is handed a pointer into it on each
    // pass.
    const std::u16string name = attributeName.str();
    for (xercesc::DOMNode* child = sectionNode->getFirstChild(); child; child = child->getNextSibling())
    {
        xercesc::DOMNamedNodeMap* attributes = child->getAttributes();
        // Text and comment nodes between the elements have no attribute map, so they are passed
        // over here.
        if (!attributes || attributes->getLength() == 0)
            continue;
        SWCharString text = reader.GetElementText(child);
        xercesc::DOMNode* attribute = attributes->getNamedItem(reinterpret_cast<const XMLCh*>(name.c_str()));
        SWCharString key = attribute ? SWCharString(reinterpret_cast<const char16_t*>(attribute->getNodeValue()))
                                     : SWCharString();
        key.trim();
        if (!text.isEmpty() && !key.isEmpty())
            pairs.emplace(key, text); // a key already present keeps its first value
    }
}

void CJavaServer::readConfiguration(const WCHAR* /*dllName*/)
{
    // The empty path makes the reader find the file itself, first by the environment variable and
    // then by the registry.
    std::unique_ptr<XmlConfigReader> reader(new (std::nothrow) XmlConfigReader(SWCharString()));
    if (!reader || !reader->Load())
    {
        // The defaults replace the whole configuration step; no setting is read from a file that
        // failed to load.
        setBuiltInDefaults();
        return;
    }

    // The Java directory, by the bitness selector; the 64-bit one first unless told otherwise.
    SWCharString javaDirectory;
    // Selector 1 looks only at the 32-bit directory and 2 only at the 64-bit one. Any other value
    // tries 64-bit first and falls back to 32-bit when that setting is missing or its directory
    // does not exist, since processPath returns empty for both.
    if (m_javaBitness == 1)
        javaDirectory = processPath(getConfigString(*reader, kCommonSection, u"JavaDir32", {}), true);
    else
    {
        javaDirectory = processPath(getConfigString(*reader, kCommonSection, u"JavaDir64", {}), true);
        if (javaDirectory.isEmpty() && m_javaBitness != 2)
            javaDirectory = processPath(getConfigString(*reader, kCommonSection, u"JavaDir32", {}), true);
    }
    // Without a directory the bare name "java" remains. Otherwise the name is joined with a
    // forward slash, so "C:\jdk\bin" gives "C:\jdk\bin/java".
    m_javaExecutable =
        javaDirectory.isEmpty() ? SWCharString(kJavaExecutableName) : javaDirectory + u"/" + kJavaExecutableName;
    logDetail(__LINE__, SWCharString(u"XML config file - JavaDir = ") + m_javaExecutable);

    // The entry has to be moved before processPath runs: the text "${CLASSPATH}" marks the target
    // position and is gone once it is expanded.
    SWCharString classPath = moveClasspathEntry(getConfigString(*reader, kCommonSection, u"Classpath", {}), kMovedJar,
                                                u';', kClassPathReference);
    // The separator is added even when one of the two lists is empty; normalizedList drops the
    // empty elements this leaves.
    classPath += u';';
    classPath += getConfigString(*reader, kBeansSection, u"JavaBeansClassPath", {});
    // Expansion comes first because a variable's value can itself be a list with quotes, blanks
    // and empty elements, which the normalisation then treats like the rest.
    classPath = normalizedList(processPath(classPath, false));
    if (!classPath.isEmpty())
        m_classPath = classPath;
    logDetail(__LINE__, SWCharString(u"XML config file - CLASSPATH = ") + m_classPath);

    SWCharString iorDirectory = processPath(getConfigString(*reader, kCommonSection, u"IORFileLocation", {}), true);
    if (iorDirectory.isEmpty())
        iorDirectory = tempPath();
    // The file name brings its own backslash, so one at the end of the directory is taken off.
    if (!iorDirectory.isEmpty() && (iorDirectory.last() == u'\\' || iorDirectory.last() == u'/'))
        iorDirectory = iorDirectory.left(iorDirectory.getNChars() - 1);
    // A configured path can exist and still be a file, and the temporary path can be empty or
    // unusable. The temporary directory is then tried once more, and the last resort "C:" puts the
    // file in the root of that drive.
    if (!directoryFound(iorDirectory))
    {
        iorDirectory = tempPath();
        StripSlashOffDirEnd(iorDirectory);
        if (!directoryFound(iorDirectory))
            iorDirectory = u"C:";
    }
    m_iorFilePath = iorDirectory + iorFileName();
    logDetail(__LINE__, SWCharString(u"XML config file - IORFileLocation = ") + m_iorFilePath);

    getConfigNumber(*reader, kCommonSection, u"NumberOfThreads", kDefaultThreads, 0, m_numberOfThreads);
    logDetail(__LINE__, SWCharString(u"XML config file - NumberOfThreads = ") + m_numberOfThreads);

    // The port has no default: without a setting m_orbPort is left as it is.
    const SWCharString orbPort = getConfigString(*reader, kCommonSection, u"TWEOrbPort", {});
    if (!orbPort.isEmpty() && assignConfigString(orbPort, m_orbPort))
        logDetail(__LINE__, SWCharString(u"XML config file - TWE Orb Port = ") + m_orbPort);

    const SWCharString serverTimeout = getConfigString(*reader, kCommonSection, u"JavaServerTimeout", {});
    const int32_t serverSeconds = number32(serverTimeout);
    // Zero, missing or malformed text gives "1800", any other value up to 60 gives "60", and a
    // larger one is kept as written. So "45" becomes "60" and "61" stays.
    m_javaServerTimeout = serverSeconds == 0 ? SWCharString(kDefaultServerTimeout)
                          : serverSeconds <= 60 ? SWCharString(kShortestServerTimeout)
                                                : serverTimeout;

    const SWCharString minHeap = getConfigString(*reader, kCommonSection, u"JVMMinHeap", {});
    // The minimum is settled before the maximum, which is measured against it. A configured value
    // counts only above 32000000.
    m_minHeap = number64(minHeap) > kDefaultMinHeapBytes ? minHeap : SWCharString(kDefaultMinHeap);
    const int64_t minHeapBytes = number64(m_minHeap);
    const SWCharString maxHeap = getConfigString(*reader, kCommonSection, u"JVMMaxHeap", {});
    // The maximum never ends below the minimum. With a minimum of 80000000 and a configured
    // maximum of 70000000, neither that value nor the default of 64000000 is larger, so both
    // become 80000000. With both set to 50000000 the maximum becomes the default 64000000.
    if (number64(maxHeap) > minHeapBytes)
        m_maxHeap = maxHeap;
    else if (kDefaultMaxHeapBytes > minHeapBytes)
        m_maxHeap = kDefaultMaxHeap;
    else
        m_maxHeap = m_minHeap;

    const int32_t startup = number32(getConfigString(*reader, kCommonSection, u"JavaServerStartupTimeout", {}));
    // A value outside 1 to 600 is replaced by the default and not moved to the nearest limit: 700
    // gives 30, not 600.
    m_startupTimeout = (startup < 1 || startup > kLongestStartupTimeout) ? kDefaultStartupTimeout
                                                                         : static_cast<DWORD>(startup);
}

void CJavaServer::setBuiltInDefaults()
{
    SWCharString temp = tempPath();
    m_iorFilePath = (temp.isEmpty() ? SWCharString(u"C:") : temp) + iorFileName();

    SWCharString javaDirectory;
    // The Java directory is the one that holds the configuration file named by the variable. The
    // registry is asked only when the variable is empty.
    const SWCharString configPath = SEnv::GetEnv(kConfigPathVariable);
    if (!configPath.isEmpty())
    {
        javaDirectory = getDirectoryOfPath(configPath);
        StripSlashOffDirEnd(javaDirectory);
    }
    else
    {
        RuntimeInfoToLogfile(kLogSource, __LINE__, u"The environment variable KTConfig11 is not defined", kLevelNotice);
        Registry key(SWCharString(), kSharedFilesKey, HKEY_LOCAL_MACHINE, true);
        if (key.KeyExists())
        {
            javaDirectory = key.ReadValue(kCommonFilesValue, SWCharString());
            if (!javaDirectory.isEmpty())
            {
                // The registry value names the shared-files directory; the Java directory is its
                // "java" subfolder.
                AppendSlashToDir(javaDirectory, u'\\');
                javaDirectory += u"java";
            }
        }
    }

    // Cleared first, so that a class path from an earlier start does not survive when no Java
    // directory is found.
    m_classPath.clear();
    if (!javaDirectory.isEmpty())
    {
        SWCharString lib = javaDirectory;
        AppendSlashToDir(lib, u'\\');
        lib += u"lib";
        AppendSlashToDir(lib, u'\\');
        SWCharString classPath;
        for (const char16_t* jar : kInstalledJars)
        {
            if (!classPath.isEmpty())
                classPath += u';';
            // For the directory "D:\KT\java" the first element is
            // "D:\KT\java\lib\ktlovexternal.jar".
            classPath += lib + jar;
        }
        // Normalising puts quotes around each jar path that contains a blank.
        m_classPath = normalizedList(classPath);
    }

    m_javaExecutable = kJavaExecutableName;
    m_javaServerTimeout = kDefaultServerTimeout;
    m_numberOfThreads = kDefaultThreads;
    m_maxHeap = kDefaultMaxHeap;
    m_minHeap = kDefaultMinHeap;
    m_startupTimeout = kDefaultStartupTimeout;
}
