/*
 * Checks how the XML configuration file is found, parsed and searched by XmlConfigReader, and
 * which settings CJavaServer derives from it. The fixture writes files into the directory of its
 * TestWorld and names them through KTConfig11; some tests use the registry value for the shared
 * files instead. The configuration tests write a file, let the controller read it and compare its
 * getters. Reading can be repeated on the controller, and at least the ORB port outlives a new
 * reading, so the order of calls within a test matters.
 */
#include "javadbdll/common/src/javaserver.h"
#include "javadbdll/common/src/xmlconfigreader.h"

#include "divir/numconv.h"
#include "win/file.h"
#include "win/process.h"
#include "testworld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
SWCharString u16(const std::string& s) { return SWCharString::fromUtf8(s); }

SWCharString tempPath()
{
    WCHAR buffer[4001];
    GetTempPathW(4001, buffer);
    return SWCharString(buffer);
}

// The IOR file carries the process id as its name, so expected paths are built at run time.
SWCharString pidText() { return NeutralString::FromNumber(static_cast<int64_t>(GetCurrentProcessId())); }

// A configuration file of the test's own, named by KTConfig11.
class ConfigWorld : public ::testing::Test
{
protected:
    // The variable belongs to the whole process and would reach later tests if left set. TearDown
    // runs before the members are destroyed, so cleanUp still finds m_world alive.
    void TearDown() override
    {
        unsetenv("KTConfig11");
        CJavaServer::cleanUp();
    }

    // The name may contain folders, as "common/java/KTConfig.xml" does, but they must exist
    // already, since ofstream creates none. The stream is closed before the path is returned, so a
    // reader sees the full content.
    std::filesystem::path writeFile(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = m_world.dir() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The settings of the section DataDriverCommon (and JavaBeans), then the controller reads them.
    CJavaServer& configure(const std::string& common, const std::string& beans = "")
    {
        // Both arguments are inserted unescaped: they are XML fragments, so callers pass whole
        // elements and may nest them.
        const auto path = writeFile("KTConfig.xml", "<?xml version=\"1.0\"?>\n<Configuration><Javaserver-configuration>"
                                                    "<DataDriverCommon>" + common + "</DataDriverCommon><JavaBeans>" +
                                                        beans + "</JavaBeans></Javaserver-configuration></Configuration>");
        setenv("KTConfig11", path.c_str(), 1);
        // A second call in one test reads into the controller that getJavaServer returns, so check
        // the values of one configuration before asking for the next.
        CJavaServer* controller = CJavaServer::getJavaServer();
        controller->readConfiguration(u"ktlov.dll");
        return *controller;
    }

    TestWorld m_world;
};
} // namespace

// --- the reader ---------------------------------------------------------------------------------

TEST_F(ConfigWorld, ReaderTakesTheFileOfTheVariableBeforeTheRegistry)
{
    const auto path = writeFile("mine.xml", "<a><Javaserver-configuration/></a>");
    setenv("KTConfig11", path.c_str(), 1);
    TestWorld::setString(HKEY_LOCAL_MACHINE, kSharedFilesKey, kCommonFilesValue, u"/nonexistent");
    // Braces are needed: with parentheses around SWCharString() this line would declare a
    // function. The empty name leaves the reader to find the file itself.
    XmlConfigReader reader{SWCharString()};
    EXPECT_TRUE(reader.Load());
    // The registry names a folder that does not exist, so a successful load with this path shows
    // that the variable was used.
    EXPECT_EQ(reader.path(), u16(path.string()));
}

TEST_F(ConfigWorld, ReaderFindsTheFileInTheJavaFolderOfTheSharedFiles)
{
    std::filesystem::create_directories(m_world.dir() / "common" / "java");
    writeFile("common/java/KTConfig.xml", "<Javaserver-configuration/>");
    const SWCharString common = u16((m_world.dir() / "common").string());
    TestWorld::setString(HKEY_LOCAL_MACHINE, kSharedFilesKey, kCommonFilesValue, common.str());
    XmlConfigReader reader{SWCharString()};
    EXPECT_TRUE(reader.Load());
    // The path is reported with backslashes, though the file was created with forward slashes.
    EXPECT_EQ(reader.path(), common + u"\\java\\KTConfig.xml");
}

TEST_F(ConfigWorld, ReaderFailsWithoutAFileOrWithABadOne)
{
    XmlConfigReader none{SWCharString()};
    EXPECT_FALSE(none.Load()) << "neither the variable nor the registry names a file";
    // A search without a loaded document gives null.
    EXPECT_EQ(none.FindElement(nullptr, u"a"), nullptr);

    // In turn: tags that do not match, an empty file, an entity never declared, and text without
    // markup. After each failure GetDocument must be null, so no partly built tree is left to
    // callers.
    const char* bad[] = {"<a><b></a>", "", "<a>&undefined;</a>", "not xml at all"};
    for (const char* content : bad)
    {
        XmlConfigReader reader(u16(writeFile("bad.xml", content).string()));
        EXPECT_FALSE(reader.Load()) << content;
        EXPECT_EQ(reader.GetDocument(), nullptr);
    }
    XmlConfigReader missing(u16((m_world.dir() / "missing.xml").string()));
    EXPECT_FALSE(missing.Load());
}

TEST_F(ConfigWorld, ReaderFindsNamesWithoutCaseAnywhereBelowInDocumentOrder)
{
    // The first Key lies a level deeper than the second but opens earlier in the text, so the
    // search must return it. Its value also shows that surrounding blanks are trimmed.
    const auto path = writeFile("c.xml", "<root><Javaserver-configuration><S><x><Key>  first </Key></x><Key>second</Key>"
                                         "<Empty/><Mixed><i/>text</Mixed></S></Javaserver-configuration></root>");
    XmlConfigReader reader(u16(path.string()));
    ASSERT_TRUE(reader.Load());
    xercesc::DOMNode* root = reader.FindElement(nullptr, u"JAVASERVER-CONFIGURATION");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(reader.GetElementName(root), u"Javaserver-configuration");
    xercesc::DOMNode* section = reader.FindElement(root, u"s");
    EXPECT_EQ(reader.GetElementText(reader.FindElement(section, u"key")), u"first");
    EXPECT_EQ(reader.GetElementText(reader.FindElement(section, u"Empty")), u"");
    // The first child of Mixed is the element i, so the text after it is not seen.
    EXPECT_EQ(reader.GetElementText(reader.FindElement(section, u"Mixed")), u"") << "only the first child counts";
    EXPECT_EQ(reader.FindElement(section, u"none"), nullptr);
    EXPECT_EQ(reader.GetElementText(nullptr), u"");
    // These two calls move among direct children only: from x the next sibling is the second Key,
    // not the Key inside x.
    xercesc::DOMNode* first = reader.GetFirstChildElement(section);
    EXPECT_EQ(reader.GetElementName(first), u"x");
    EXPECT_EQ(reader.GetElementName(reader.GetNextSiblingElement(first)), u"Key");
}

TEST_F(ConfigWorld, ReaderFetchesNoExternalEntity)
{
    const auto secret = writeFile("secret.txt", "SECRET");
    // The entity points at a real file with a known content, so that content would appear in Key
    // if the parser fetched it.
    XmlConfigReader reader(u16(writeFile("x.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                                                  secret.string() + "\">]><a><Key>&e;</Key></a>")
                                   .string()));
    if (!reader.Load())
        return; // refused outright: nothing was read from the file either
    xercesc::DOMNode* key = reader.FindElement(nullptr, u"Key");
    ASSERT_NE(key, nullptr);
    // getTextContent gathers the text of all descendants, while GetElementText looks at the first
    // child only and could miss text that sits deeper.
    const std::u16string content(reinterpret_cast<const char16_t*>(key->getTextContent()));
    EXPECT_EQ(content.find(u"SECRET"), std::u16string::npos);
}

TEST_F(ConfigWorld, ReaderSurvivesDeepNesting)
{
    // The Key sits below 20000 open elements, so the search must go all the way down. A walk that
    // calls itself for each level would need as many stack frames.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<n>";
    deep += "<Key>v</Key>";
    for (int i = 0; i < 20000; ++i)
        deep += "</n>";
    XmlConfigReader reader(u16(writeFile("deep.xml", deep).string()));
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(reader.GetElementText(reader.FindElement(nullptr, u"key")), u"v");
}

// --- the configuration ----------------------------------------------------------------------------

TEST_F(ConfigWorld, NumbersAreClampedAndKeptAsWritten)
{
    // For the timeout, zero, an empty value or a word gives the default 1800, while another number
    // below 60 is raised to 60, as 30 and -5 show. A value that passes is returned as written:
    // "007" stays "007". 4000000000 does not fit a signed 32-bit integer and must still pass as
    // larger than the minimum heap.
    struct Case { const char* key; const char* value; const char16_t* expected; };
    const Case cases[] = {
        {"JavaServerTimeout", "30", u"60"},        {"JavaServerTimeout", "0", u"1800"},
        {"JavaServerTimeout", "soon", u"1800"},    {"JavaServerTimeout", "-5", u"60"},
        {"JavaServerTimeout", "2400", u"2400"},    {"JavaServerTimeout", "", u"1800"},
        {"NumberOfThreads", "0", u"100"},          {"NumberOfThreads", "-1", u"100"},
        {"NumberOfThreads", "007", u"007"},        {"JVMMinHeap", "16000000", u"32000000"},
        {"JVMMinHeap", "4000000000", u"4000000000"},
    };
    for (const Case& c : cases)
    {
        CJavaServer& server = configure(std::string("<") + c.key + ">" + c.value + "</" + c.key + ">");
        // A key other than the first two falls through to getMinHeap, so a new key in the table
        // needs its own branch here.
        const WCHAR* got = std::string(c.key) == "JavaServerTimeout" ? server.getJavaServerTimeout()
                           : std::string(c.key) == "NumberOfThreads" ? server.getNumberOfThreads()
                                                                     : server.getMinHeap();
        EXPECT_EQ(SWCharString(got), c.expected) << c.key << "=" << c.value;
    }
}

TEST_F(ConfigWorld, StartupTimeoutAndHeapsFollowTheirRules)
{
    struct Startup { const char* value; DWORD expected; };
    // 1 to 600 is accepted. Outside it the value is not clamped to the nearer end: 601 becomes 30,
    // not 600.
    const Startup startups[] = {{"0", 30}, {"601", 30}, {"x", 30}, {"600", 600}, {"1", 1}};
    for (const Startup& c : startups)
        EXPECT_EQ(configure(std::string("<JavaServerStartupTimeout>") + c.value + "</JavaServerStartupTimeout>")
                      .getStartupTimeout(),
                  c.expected)
            << c.value;

    struct Heap { const char* min; const char* max; const char16_t* expectedMax; };
    // The maximum never ends below the minimum: 50000000 against 80000000 becomes 80000000, and an
    // empty maximum beside 3000000000 becomes 3000000000. A maximum of 1 gives the default
    // 64000000, yet 50000000 is kept, so the default is not itself a lower limit.
    const Heap heaps[] = {
        {"80000000", "50000000", u"80000000"}, {"", "50000000", u"50000000"}, {"", "1", u"64000000"},
        // Past 2 GiB the sizes still compare as numbers.
        {"3000000000", "5000000000", u"5000000000"}, {"3000000000", "", u"3000000000"},
    };
    for (const Heap& c : heaps)
    {
        CJavaServer& server = configure(std::string("<JVMMinHeap>") + c.min + "</JVMMinHeap><JVMMaxHeap>" + c.max + "</JVMMaxHeap>");
        EXPECT_EQ(SWCharString(server.getMaxHeap()), c.expectedMax) << c.min << " " << c.max;
    }
}

TEST_F(ConfigWorld, ClassPathMovesTheExternalJarAndTakesInTheEnvironment)
{
    setenv("CLASSPATH", "/env/x.jar", 1);
    CJavaServer& server = configure("<Classpath>a.jar;C:\\x\\KTDBXMLExternal.jar;b.jar;${CLASSPATH};c.jar</Classpath>");
    // The external jar moves from second place to just before the spot of ${CLASSPATH}, which is
    // replaced where it stands, so c.jar remains last.
    EXPECT_EQ(SWCharString(server.getClassPath()), u"a.jar;b.jar;C:\\x\\KTDBXMLExternal.jar;/env/x.jar;c.jar");
    // Without the placeholder the environment's class path is left out, although the variable is
    // still set. The beans path is found below another element, loses its final backslash and is
    // quoted because of its blank.
    CJavaServer& beans = configure("<Classpath>a.jar</Classpath>", "<Deeper><JavaBeansClassPath>beans dir\\</JavaBeansClassPath></Deeper>");
    EXPECT_EQ(SWCharString(beans.getClassPath()), u"a.jar;\"beans dir\"");
    // TearDown does not reset this variable, so the test does it.
    unsetenv("CLASSPATH");
}

TEST_F(ConfigWorld, JavaDirectoryFallsBackAndIorFileGoesToTheTemporaryDirectory)
{
    // Only the 32-bit directory exists, so the reader has to pass over the 64-bit one. The IOR
    // folder does not exist either, which sends the file to the temporary directory.
    const std::string java32 = (m_world.dir() / "jre32").string();
    std::filesystem::create_directories(java32);
    CJavaServer& server = configure("<JavaDir64>/nonexistent/jre64</JavaDir64><JavaDir32>" + java32 +
                                    "</JavaDir32><IORFileLocation>/nonexistent/ior</IORFileLocation><TWEOrbPort>4711</TWEOrbPort>");
    EXPECT_EQ(SWCharString(server.getJavaExecutable()), u16(java32) + u"/java");
    SWCharString temp = tempPath();
    // Drops the separator that GetTempPathW puts at the end, because the expected path adds its
    // own.
    temp = temp.left(temp.getNChars() - 1);
    EXPECT_EQ(SWCharString(server.getIorFilePath()), temp + u"\\" + pidText() + u".IOR");
    EXPECT_EQ(SWCharString(server.getOrbPort()), u"4711");

    // With no Java directory the executable is the bare name "java". The final '/' of the IOR
    // folder must not be doubled by the separator before the file name.
    CJavaServer& none = configure("<IORFileLocation>" + m_world.dir().string() + "/</IORFileLocation>");
    EXPECT_EQ(SWCharString(none.getJavaExecutable()), u"java");
    EXPECT_EQ(SWCharString(none.getIorFilePath()), u16(m_world.dir().string()) + u"\\" + pidText() + u".IOR");
    EXPECT_EQ(SWCharString(none.getOrbPort()), u"4711") << "an ORB port stays until another is configured";
}

TEST_F(ConfigWorld, BuiltInDefaultsWithoutAFile)
{
    // The folder holds no configuration file, but its path is still the base of the default class
    // path.
    TestWorld::setString(HKEY_LOCAL_MACHINE, kSharedFilesKey, kCommonFilesValue, u"C:\\Common Files");
    CJavaServer* server = CJavaServer::getJavaServer();
    server->readConfiguration(u"ktlov.dll");
    // The first jar takes its name from the argument, "ktlov.dll" giving "ktlovexternal.jar". Each
    // entry is quoted because "Common Files" contains a blank.
    EXPECT_EQ(SWCharString(server->getClassPath()),
              u"\"C:\\Common Files\\java\\lib\\ktlovexternal.jar\";\"C:\\Common Files\\java\\lib\\KTDBJavaServerCommon.jar\";"
              u"\"C:\\Common Files\\java\\lib\\KTDBJavaServer.jar\";\"C:\\Common Files\\java\\lib\\KTDBJDBCServer.jar\";"
              u"\"C:\\Common Files\\java\\lib\\KTDBXMLServer.jar\";\"C:\\Common Files\\java\\lib\\KTDBJavabeansServer.jar\";"
              u"\"C:\\Common Files\\java\\lib\\external\\KTDBXMLExternal.jar\"");
    EXPECT_EQ(server->getStartupTimeout(), 30u);
    EXPECT_EQ(SWCharString(server->getJavaExecutable()), u"java");
    EXPECT_EQ(SWCharString(server->getJavaServerTimeout()), u"1800");
    EXPECT_EQ(SWCharString(server->getMinHeap()), u"32000000");
    EXPECT_EQ(SWCharString(server->getMaxHeap()), u"64000000");
    // Here the temporary path keeps its final separator, unlike in the test with a configured
    // folder, so the expected text has two in a row.
    EXPECT_EQ(SWCharString(server->getIorFilePath()), tempPath() + u"\\" + pidText() + u".IOR");
    const auto perms = std::filesystem::status(tempPath().toUtf8()).permissions();
    // Masks out the owner's bits; no right may remain for group or others.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none)
        << "the default IOR directory is private";

    // A variable that names a file that cannot be read: the Java directory is the file's.
    setenv("KTConfig11", "/opt/kt/java/KTConfig.xml", 1);
    server->readConfiguration(u"ktlov.dll");
    // The registry still names the other folder, so this prefix shows that the variable comes
    // first even when its file cannot be read. Without a blank in the path there are no quotes.
    EXPECT_TRUE(SWCharString(server->getClassPath()).startsWith(u"/opt/kt/java\\lib\\ktlovexternal.jar;"));
}
