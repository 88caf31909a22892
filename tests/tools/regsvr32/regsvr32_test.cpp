/*
 * Runs the built regsvr32 as a separate process on server libraries and checks its exit codes, its
 * output and the keys it leaves under HKEY_CLASSES_ROOT. The registry carries the result from the
 * tool to the test: run starts a program and waits for its code, then readKey copies a key into
 * plain containers that are compared with the exact expected set. Where the tool is started by
 * other code that does not wait for it, the test polls the registry until the last expected key
 * appears. Tests that unregister also check that the shared parent key CLSID survives.
 */
#include "greeting.h"
#include "module/ktlovlib.h"
#include "module/registration.h"

#include "testworld.h"
#include "com/activation.h"
#include "win/errors.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace
{
namespace fs = std::filesystem;

// The test's paths and arguments are ASCII.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs a program of the build with these arguments and waits for it; its exit code.
DWORD run(const std::string& program, const std::vector<std::string>& args)
{
    // By convention argv[0] is the program's name; the file to run is given separately, by its
    // full path.
    std::vector<std::u16string> argv{u16(program)};
    for (const std::string& a : args)
        argv.push_back(u16(a));
    HANDLE process = win::spawnProcess(u16((TestWorld::binDir() / program).string()), argv);
    // No test expects this code, so a program that could not be started fails the comparison.
    if (!process)
        return 0xFFFFFFFF;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

std::u16string guidText(REFGUID guid)
{
    // The text form has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminating null
    // makes 39.
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

// A key of HKEY_CLASSES_ROOT as the test reads it: its values (the default under "") and subkeys.
struct Key
{
    // Tells a missing key from one that is there but has no values or subkeys.
    bool exists = false;
    std::map<std::u16string, std::u16string> values;
    std::vector<std::u16string> subkeys;
};

Key readKey(const std::u16string& path)
{
    Key key;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return key;
    key.exists = true;
    for (DWORD i = 0;; ++i)
    {
        // Both sizes are set anew on each pass, because the call overwrites them with the lengths
        // it found. A name has to fit 255 characters and the data 2048 bytes, since any result
        // other than ERROR_SUCCESS ends the loop.
        WCHAR name[256];
        BYTE data[2048];
        DWORD nameChars = 256, dataBytes = sizeof data, type = 0;
        if (RegEnumValueW(h, i, name, &nameChars, nullptr, &type, data, &dataBytes) != ERROR_SUCCESS)
            break;
        key.values[std::u16string(name, nameChars)] = std::u16string(reinterpret_cast<const char16_t*>(data));
    }
    // Subkeys are kept in the order the registry lists them, and expectClassRegistered compares
    // that order too.
    for (DWORD i = 0;; ++i)
    {
        WCHAR name[256];
        DWORD nameChars = 256;
        if (RegEnumKeyExW(h, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        key.subkeys.emplace_back(name, nameChars);
    }
    RegCloseKey(h);
    return key;
}

using Values = std::map<std::u16string, std::u16string>;
using Subkeys = std::vector<std::u16string>;

// The type library's last interface is the last thing a registration writes: waits (up to 10 s) for a
// tool started without waiting to be done.
bool waitForTypeLibrary()
{
    for (int i = 0; i < 100; ++i)
    {
        if (readKey(u"Interface\\" + guidText(IID_ILOVNode) + u"\\TypeLib").values.count(u"Version"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// GoogleTest builds a new fixture for each test, so each one gets its own TestWorld.
class Regsvr32 : public ::testing::Test
{
protected:
    fs::path testServer() const { return TestWorld::binDir() / "regtest" / "libktlov_regtestserver.so"; }
    TestWorld m_world;
};

// Expects exactly the keys and values the registration script writes for one class.
void expectClassRegistered(const std::u16string& clsid, const std::u16string& help, const std::u16string& progId,
                           const std::u16string& viProgId, const std::u16string& module)
{
    // Whole maps and lists are compared, so a value or subkey too many fails as surely as a
    // missing one.
    Key prog = readKey(progId);
    EXPECT_EQ(prog.values, (Values{{u"", help}}));
    EXPECT_EQ(prog.subkeys, (Subkeys{u"CLSID"}));
    EXPECT_EQ(readKey(progId + u"\\CLSID").values, (Values{{u"", clsid}}));

    Key vi = readKey(viProgId);
    EXPECT_EQ(vi.values, (Values{{u"", help}}));
    EXPECT_EQ(vi.subkeys, (Subkeys{u"CurVer", u"CLSID"}));
    EXPECT_EQ(readKey(viProgId + u"\\CurVer").values, (Values{{u"", progId}}));
    EXPECT_EQ(readKey(viProgId + u"\\CLSID").values, (Values{{u"", clsid}}));

    std::u16string key = u"CLSID\\" + clsid;
    Key cls = readKey(key);
    EXPECT_EQ(cls.values, (Values{{u"", help}}));
    EXPECT_EQ(cls.subkeys, (Subkeys{u"ProgID", u"VersionIndependentProgID", u"Programmable", u"InprocServer32",
                                    u"TypeLib", u"Version"}));
    EXPECT_EQ(readKey(key + u"\\ProgID").values, (Values{{u"", progId}}));
    EXPECT_EQ(readKey(key + u"\\VersionIndependentProgID").values, (Values{{u"", viProgId}}));
    // The key's presence is all it has to say. Without the check of exists, a missing key would
    // pass, as its subkeys are empty too.
    Key programmable = readKey(key + u"\\Programmable");
    EXPECT_TRUE(programmable.exists);
    EXPECT_TRUE(programmable.subkeys.empty());
    EXPECT_EQ(readKey(key + u"\\InprocServer32").values, (Values{{u"", module}, {u"ThreadingModel", u"Both"}}));
    EXPECT_EQ(readKey(key + u"\\TypeLib").values, (Values{{u"", guidText(LIBID_KTLOVLib)}}));
    EXPECT_EQ(readKey(key + u"\\Version").values, (Values{{u"", u"13"}}));
}
} // namespace

TEST_F(Regsvr32, ExitCodesOfTheTool)
{
    // The codes tell the causes apart: 1 for bad arguments, 3 for a file that is not there, 4 for
    // the capture library, 0 for success. The last call shows that options may start with a hyphen
    // and be in upper case.
    EXPECT_EQ(run("regsvr32", {}), 1u);
    EXPECT_EQ(run("regsvr32", {"/x", testServer().string()}), 1u);
    EXPECT_EQ(run("regsvr32", {"/s", (m_world.dir() / "missing.so").string()}), 3u);
    EXPECT_EQ(run("regsvr32", {"/s", (TestWorld::binDir() / "capture" / "libktlogger.so").string()}), 4u);
    EXPECT_EQ(run("regsvr32", {"/s", testServer().string()}), 0u);
    EXPECT_EQ(run("regsvr32", {"-U", "-S", testServer().string()}), 0u);
}

TEST_F(Regsvr32, SilentMeansNoOutputEvenForBadArguments)
{
    // What the tool writes to either stream, and its exit code.
    auto outputOf = [](const std::string& args, int& code) {
        // The shell splits this line, so the paths must not contain blanks. Joining the error
        // stream to the output lets one pipe catch both.
        std::string command = (TestWorld::binDir() / "regsvr32").string() + " " + args + " 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return std::string("<popen failed>");
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // pclose returns a wait status, not the exit code. A tool ended by a signal has no code
        // and is given -1, which no test expects.
        int status = pclose(pipe);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return output;
    };
    int code = 0;
    EXPECT_EQ(outputOf("/s /x", code), "");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(outputOf("/s " + (m_world.dir() / "missing.so").string(), code), "");
    EXPECT_EQ(code, 3);
    EXPECT_NE(outputOf("/x", code), "") << "without /s the usage is shown";
    EXPECT_EQ(code, 1);
}

TEST_F(Regsvr32, RegistersEachClassAndTheTypeLibraryAndUnregistersThem)
{
    ASSERT_EQ(run("regsvr32", {"/s", testServer().string()}), 0u);
    const std::u16string clsid = guidText(CLSID_TestGreeting);
    expectClassRegistered(clsid, u"KTLOV TestGreeting 1.5", kTestGreetingProgId, kTestGreetingViProgId,
                          u16(testServer().string()));
    Key typeLib = readKey(u"TypeLib\\" + guidText(LIBID_KTLOVLib) + u"\\1.5");
    EXPECT_EQ(typeLib.values[u""], u"ktlov Type Library 1.5");

    ASSERT_EQ(run("regsvr32", {"/u", "/s", testServer().string()}), 0u);
    EXPECT_FALSE(readKey(kTestGreetingProgId).exists);
    EXPECT_FALSE(readKey(kTestGreetingViProgId).exists);
    EXPECT_FALSE(readKey(u"CLSID\\" + clsid).exists);
    // The type library's key goes whole, not just its 1.5 subkey, while CLSID, which other classes
    // share, has to stay.
    EXPECT_FALSE(readKey(u"TypeLib\\" + guidText(LIBID_KTLOVLib)).exists);
    EXPECT_TRUE(readKey(u"CLSID").exists);
}

TEST_F(Regsvr32, RegisteredClassIsCreatedFromItsProgIdInAFreshProcess)
{
    ASSERT_EQ(run("regsvr32", {"/s", testServer().string()}), 0u);
    // The probe is a process of its own, so it can find the class only through the registry. Both
    // the versioned and the version-independent ProgID must work, and after unregistration the
    // same call ends with 2.
    EXPECT_EQ(run("ktlov_cocreate_probe", {"KTLOV.TestGreeting.1.5"}), 0u);
    EXPECT_EQ(run("ktlov_cocreate_probe", {"KTLOV.TestGreeting"}), 0u);
    ASSERT_EQ(run("regsvr32", {"/u", "/s", testServer().string()}), 0u);
    EXPECT_EQ(run("ktlov_cocreate_probe", {"KTLOV.TestGreeting"}), 2u);
}

TEST_F(Regsvr32, RemainingServerIsRegisteredAgainWithItsPathAsOneArgument)
{
    // Another server registered for the report source's class, in a directory whose name a command
    // line would split or extend. Its own registration is what shows that it was run, with its path
    // as one argument.
    fs::path otherDir = m_world.dir() / "other \"build\" dir";
    fs::create_directories(otherDir);
    fs::path other = otherDir / "libktlov_regtestserver.so";
    fs::copy_file(testServer(), other);
    const std::u16string otherPath = u16(other.string());
    const std::u16string reportServerKey = u"CLSID\\" + guidText(CLSID_ReportLOVDataSource) + u"\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, reportServerKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null: a path of n characters takes (n + 1)
    // * 2.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(otherPath.c_str()),
                             static_cast<DWORD>((otherPath.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // What the module's unregistration runs last.
    ASSERT_EQ(reregisterRemainingServer(CLSID_ReportLOVDataSource), 1);

    // Nothing waits for the tool it started.
    const std::u16string greetingServerKey = u"CLSID\\" + guidText(CLSID_TestGreeting) + u"\\InprocServer32";
    std::u16string registered;
    // A missing key reads as an empty string, so the loop goes on until the tool has written the
    // path, for 100 rounds of 100 ms at most.
    for (int i = 0; i < 100 && registered != otherPath; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        registered = readKey(greetingServerKey).values[u""];
    }
    EXPECT_EQ(registered, otherPath);
    // The class's key is written before the type library, so the tool may still be at work when
    // the loop ends.
    EXPECT_TRUE(waitForTypeLibrary());
    EXPECT_EQ(readKey(reportServerKey).values[u""], otherPath);
}

TEST_F(Regsvr32, TheModuleRegistersTheReportSourceAndItsTypeLibrary)
{
    fs::path module = TestWorld::binDir() / "libktlov.so";
    ASSERT_EQ(run("regsvr32", {"/s", module.string()}), 0u);
    const std::u16string clsid = guidText(CLSID_ReportLOVDataSource);
    // The real module has to leave the same set of keys as the test server, with its own class,
    // names and path.
    expectClassRegistered(clsid, u"KTLOV ReportLOVDataSource 1.5", u"KTLOV.ReportLOVDataSource.1.5",
                          u"KTLOV.ReportLOVDataSource", u16(module.string()));
    Key typeLib = readKey(u"TypeLib\\" + guidText(LIBID_KTLOVLib) + u"\\1.5");
    EXPECT_EQ(typeLib.values[u""], u"ktlov Type Library 1.5");

    // With one registry view the class's key goes whole: no other server is left to register again.
    ASSERT_EQ(run("regsvr32", {"/u", "/s", module.string()}), 0u);
    EXPECT_FALSE(readKey(u"CLSID\\" + clsid).exists);
    EXPECT_FALSE(readKey(u"KTLOV.ReportLOVDataSource").exists);
    EXPECT_FALSE(readKey(u"KTLOV.ReportLOVDataSource.1.5").exists);
    EXPECT_FALSE(readKey(u"TypeLib\\" + guidText(LIBID_KTLOVLib)).exists);
    EXPECT_TRUE(readKey(u"CLSID").exists);
}

TEST_F(Regsvr32, ShellExecuteOfTheWindowsNameRunsTheTool)
{
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const char* saved = std::getenv("PATH");
    std::string savedPath = saved ? saved : "";
    setenv("PATH", (TestWorld::binDir().string() + ":" + savedPath).c_str(), 1);
    std::u16string parameters = u"/s \"" + u16(testServer().string()) + u"\"";
    // The upper-case Windows name with its extension has to find the build's regsvr32, through the
    // directory just put first in PATH. A result above 32 means success, but the call does not
    // wait for the tool, hence the polling below.
    HINSTANCE started = ShellExecuteW(nullptr, nullptr, u"REGSVR32.EXE", parameters.c_str(), nullptr, SW_HIDE);
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_GT(reinterpret_cast<intptr_t>(started), 32);

    EXPECT_TRUE(waitForTypeLibrary());
    EXPECT_TRUE(readKey(kTestGreetingProgId).exists);
}

TEST_F(Regsvr32, ARegistryFileThatDoesNotReadIsNamedWithItsLineAndReason)
{
    std::string hive = win::registryFilePath(HKEY_LOCAL_MACHINE);
    {
        // The inner scope closes the stream, so the file is complete before the tool reads it.
        std::ofstream out(hive, std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"x\"=hex:0g\r\n";
    }
    // Run without /s, as the silent option would suppress the message.
    std::string command = (TestWorld::binDir() / "regsvr32").string() + " " + testServer().string() + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 5);
    EXPECT_NE(output.find("The registry file " + hive + ": line 4: bad hex byte\n"), std::string::npos) << output;
}
