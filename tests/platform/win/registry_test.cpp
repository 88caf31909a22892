/*
 * Runs the registry calls against hive files in a temporary directory and checks return codes,
 * buffers and the files themselves. SetUp names the files in environment variables before the
 * first registry call, and helper processes inherit them, so this process and its helpers work on
 * the same hives. Results are checked in three ways: through the calls in this process, in the
 * file's text, and by a helper that dumps a hive without sharing this process's memory. Some tests
 * change the files behind the registry's back or run other writers alongside, to show that loaded
 * data and open handles keep up with the disk.
 */
#include "test_support.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/registry.h"
#include "win/wide.h"

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::runHelper;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{
// A hive file's text in UTF-8 with '\n' line ends, whichever form it was written in.
std::string hiveText(const std::string& path)
{
    std::string bytes = readFile(path);
    // Without the UTF-16 mark the bytes are returned just as they are.
    if (bytes.rfind("\xff\xfe", 0) != 0)
        return bytes;
    std::u16string wide;
    // Starts after the two bytes of the mark, and an odd byte at the end is left out. The casts
    // matter for bytes from 80 up: where char is signed, the E9 of "é" would otherwise widen to
    // FFE9.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    std::string text = win::toUtf8(wide), out;
    // Drops a '\r' only where a '\n' follows it; a '\r' standing alone is kept, so it can still be
    // noticed.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

// repeated("\\k", 3) gives \k\k\k; a count of zero gives an empty string.
std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Each test gets its own two hive files.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The paths are only named here. The files come into being when a test writes them or the
        // registry saves for the first time.
        m_hklm = m_dir.file("hklm.reg");
        m_hkcu = m_dir.file("hkcu.reg");
        setenv("KTLOV_REGISTRY_HKLM", m_hklm.c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", m_hkcu.c_str(), 1);
    }
    void TearDown() override
    {
        // Keeps this test's paths from staying in the process's environment afterwards.
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
    }

    // Creates the key or opens it if it exists, with full access; the caller closes the handle.
    // EXPECT is used because ASSERT needs a function that returns nothing, so after a failure the
    // test goes on with what may be a null handle.
    static HKEY create(HKEY root, const char16_t* path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        return key;
    }
    // The size is in bytes and includes the terminator: "abc" is (3 + 1) * 2 = 8. The text ends at
    // its first null, so data with nulls inside has to go to RegSetValueExW directly.
    static void setString(HKEY key, const char16_t* name, const char16_t* text, DWORD type = REG_SZ)
    {
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>((wcslen(text) + 1) * 2)),
                  ERROR_SUCCESS);
    }
    // Looks the path up anew on each call. A failure gives an empty string, just like an empty
    // value; a caller that must tell them apart passes rcOut.
    static std::u16string getString(HKEY root, const char16_t* path, const char16_t* name, LONG* rcOut = nullptr)
    {
        HKEY key;
        LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
        std::u16string result;
        if (rc == ERROR_SUCCESS)
        {
            // Zeroed so that data stored without a terminator still ends as a string, as long as
            // it is shorter than the buffer.
            char16_t buf[512] = {};
            DWORD cb = sizeof buf;
            rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
            if (rc == ERROR_SUCCESS)
                result = buf;
            RegCloseKey(key);
        }
        if (rcOut)
            *rcOut = rc;
        return result;
    }

    TempDir m_dir;
    std::string m_hklm;
    std::string m_hkcu;
};
} // namespace

// Covers both hives, the default value and the usual types, then looks at them from another
// process and in the file's text, so that nothing can pass merely because it is still in memory.
TEST_F(Registry, WhatIsWrittenIsReadBackByAFreshProcess)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App");
    setString(key, nullptr, u"default");
    setString(key, u"Path", u"C:\\dir\\\"quoted\"");
    setString(key, u"Expand", u"%TEMP%\\x", REG_EXPAND_SZ);
    DWORD d = 10;
    EXPECT_EQ(RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4), ERROR_SUCCESS);
    // Holds a null and bytes above 7F, which a detour through text would damage.
    const BYTE bin[] = {0, 1, 0xfe, 0xff};
    EXPECT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, bin, 4), ERROR_SUCCESS);
    // The literal's own terminator is the second null at the end, the one that closes the list.
    const char16_t multi[] = u"a\0bc\0";
    EXPECT_EQ(RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    setString(key, u"Line", u"one\ntwo");
    RegCloseKey(key);
    // HKEY_CLASSES_ROOT has no file of its own: its keys land in the machine hive under
    // Software\Classes, as the dump below shows.
    RegCloseKey(create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32"));
    key = create(HKEY_CURRENT_USER, u"Software\\Vendor");
    // The second character lies outside the 16-bit range and is stored as the pair D83D DE00,
    // dumped low byte first as 3dd800de.
    setString(key, u"User", u"\u00e9\U0001F600");
    RegCloseKey(key);

    // A line with '|' is a value: key, name, type and data in hex, with an empty name for the
    // default value. A key's values come before its subkeys, and both keep the order of their
    // creation, so Vendor precedes Classes.
    EXPECT_EQ(runHelper({"regdump", "hklm"}, m_dir),
              "\\Software\n"
              "\\Software\\Vendor\n"
              "\\Software\\Vendor\\App\n"
              "\\Software\\Vendor\\App||1|640065006600610075006c0074000000\n"
              "\\Software\\Vendor\\App|Path|1|43003a005c006400690072005c002200710075006f007400650064002200"
              "0000\n"
              "\\Software\\Vendor\\App|Expand|2|2500540045004d00500025005c0078000000\n"
              "\\Software\\Vendor\\App|Count|4|0a000000\n"
              "\\Software\\Vendor\\App|Blob|3|0001feff\n"
              "\\Software\\Vendor\\App|Multi|7|610000006200630000000000\n"
              "\\Software\\Vendor\\App|Line|1|6f006e0065000a00740077006f000000\n"
              "\\Software\\Classes\n"
              "\\Software\\Classes\\CLSID\n"
              "\\Software\\Classes\\CLSID\\{1}\n"
              "\\Software\\Classes\\CLSID\\{1}\\InprocServer32\n");
    EXPECT_EQ(runHelper({"regdump", "hkcu"}, m_dir),
              "\\Software\n\\Software\\Vendor\n\\Software\\Vendor|User|1|e9003dd800de0000\n");
    std::string text = hiveText(m_hklm);
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    // In the file backslashes are doubled and quotes get a backslash, so C:\dir\"quoted" is
    // written as C:\\dir\\\"quoted\".
    EXPECT_NE(text.find("\"Path\"=\"C:\\\\dir\\\\\\\"quoted\\\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Count\"=dword:0000000a\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
}

// Uses what a person may write and the registry itself does not: UTF-8 with CRLF, a comment,
// SOFTWARE in capitals and a section under HKEY_CLASSES_ROOT inside the machine hive's file.
TEST_F(Registry, ReadsAHandWrittenFileInTheStandardFormat)
{
    const std::string text = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "; written by hand\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"
                             "@=\"The default\"\r\n"
                             "\"Dir\"=\"C:\\\\Program Files\\\\App\"\r\n"
                             "\"Level\"=dword:0000002a\r\n"
                             "\"Data\"=hex:01,02,\\\r\n"
                             "  03,04\r\n"
                             "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                             "\r\n"
                             "[HKEY_CLASSES_ROOT\\App.Thing\\CLSID]\r\n"
                             "@=\"{00000000-0000-0000-0000-000000000001}\"\r\n";
    writeFile(m_hklm, text);
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", nullptr), u"The default");
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", u"Dir"), u"C:\\Program Files\\App");
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", u"Expand"), u"%A%");
    // An empty name means the default value, just as a null one does.
    EXPECT_EQ(getString(HKEY_CLASSES_ROOT, u"App.Thing\\CLSID", u""), u"{00000000-0000-0000-0000-000000000001}");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Level", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 42u);
    BYTE data[8];
    // cb was set to 4 by the DWORD query and has to state the new buffer's room before it is used
    // again.
    cb = sizeof data;
    EXPECT_EQ(RegQueryValueExW(key, u"Data", nullptr, &type, data, &cb), ERROR_SUCCESS);
    // Two bytes before the trailing backslash and two on the next line make one value of four.
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(data[3], 4);
    RegCloseKey(key);

    // The registry editor's own export is UTF-16LE with a byte-order mark.
    std::u16string wide = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\W]\r\n"
                          u"\"Name\"=\"\u00e9t\u00e9\"\r\n";
    std::string bytes = "\xff\xfe";
    for (char16_t c : wide)
    {
        bytes.push_back(static_cast<char>(c & 0xff));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    writeFile(m_hkcu, bytes);
    EXPECT_EQ(getString(HKEY_CURRENT_USER, u"Software\\W", u"Name"), u"\u00e9t\u00e9");
}

// The spellings must all lead to one key, and the spelling used first is the one that is stored
// and shown.
TEST_F(Registry, NamesIgnoreCaseAndTheWowNodeAndATrailingBackslash)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App");
    setString(key, u"Name", u"v");
    RegCloseKey(key);
    // They vary the case, end in a backslash, or go through Wow6432Node, which stands for Software
    // itself here and is no key of its own.
    const char16_t* spellings[] = {u"SOFTWARE\\vendor\\APP", u"Software\\Vendor\\App\\",
                                   u"Software\\Wow6432Node\\Vendor\\App", u"software\\WOW6432NODE\\vendor\\app\\"};
    for (const char16_t* path : spellings)
        EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, path, u"NAME"), u"v") << win::toUtf8(path);
    HKEY wow;
    // Asking for the 32-bit view gives the same tree, so App is found without naming the node.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ | KEY_WOW64_32KEY, &wow),
              ERROR_SUCCESS);
    char16_t name[16];
    DWORD cch = 16;
    EXPECT_EQ(RegEnumKeyExW(wow, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"App"); // the first spelling is kept
    RegCloseKey(wow);
    // Reaches existing keys by another spelling and adds one below them, which forces a save. The
    // check after it shows that the save did not take over the new capitals.
    key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VENDOR\\APP\\Sub");
    RegCloseKey(key);
    EXPECT_EQ(hiveText(m_hklm).find("SOFTWARE"), std::string::npos);
}

TEST_F(Registry, QueryFollowsWindowsSizeRules)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Sizes");
    setString(key, u"s", u"abc");
    DWORD type = 0, cb = 0;
    // A null buffer asks for the size alone, and that counts as success.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 8u); // the terminator counts, in bytes
    BYTE small[4];
    cb = sizeof small;
    // Four bytes cannot hold the eight. The call fails but still reports the size needed, so that
    // a caller can allocate and try again.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 8u);
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    // The key has a value, but its default value was never set, and that is reported as missing,
    // not as empty.
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);

    // Three units are too few for "long-name", so index 0 gives ERROR_MORE_DATA. Index 1 is past
    // the only subkey, and that is what is reported, however small the buffer is.
    char16_t name[3];
    DWORD cch = 3;
    RegCloseKey(create(key, u"long-name"));
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    DWORD subkeys = 0, values = 0, maxValue = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(values, 1u);
    // The longest data in bytes, terminator included: "abc" again counts 8.
    EXPECT_EQ(maxValue, 8u);

    // RegGetValueW expands the variable, so %KTLOV_T_REG%! arrives as "here!". What comes out is a
    // plain text, which is why the type reads REG_SZ although REG_EXPAND_SZ was stored.
    setenv("KTLOV_T_REG", "here", 1);
    setString(key, u"e", u"%KTLOV_T_REG%!", REG_EXPAND_SZ);
    char16_t buf[32];
    cb = sizeof buf;
    EXPECT_EQ(RegGetValueW(key, nullptr, u"e", RRF_RT_REG_SZ, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"here!");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The same value is refused when the flags allow only a DWORD; the data is not converted.
    EXPECT_EQ(RegGetValueW(key, nullptr, u"e", RRF_RT_REG_DWORD, &type, buf, &cb), ERROR_UNSUPPORTED_TYPE);

    HKEY bad = nullptr;
    // Control characters are refused in the names of keys and of values alike. In a value's data
    // they are allowed, as the "Line" value of an earlier test shows.
    EXPECT_EQ(RegCreateKeyExW(key, u"line\nbreak", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"tab\tname", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2),
              ERROR_INVALID_PARAMETER);

    HKEY readOnly;
    // The right to write belongs to the handle: the key is writable through the other handle, yet
    // not through this one.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Sizes", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(readOnly, u"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
    RegCloseKey(key);
    // Closing twice has to be answered with an error, so a closed handle must be recognisable as
    // such.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // The narrow forms speak UTF-8, the ANSI code page here.
    key = create(HKEY_CURRENT_USER, u"Software\\Narrow");
    setString(key, u"Dir", u"C:\\caf\u00e9");
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Narrow", 0, KEY_READ, &key), ERROR_SUCCESS);
    char narrow[16];
    cb = 0;
    EXPECT_EQ(RegQueryValueExA(key, "dir", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    // Counted in UTF-8 bytes: six for "C:\caf", two for "é" and one for the terminator. The name
    // "dir" finds "Dir", so case is ignored in the narrow calls as well.
    EXPECT_EQ(cb, 9u);
    cb = sizeof narrow;
    EXPECT_EQ(RegQueryValueExA(key, "dir", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &cb), ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "C:\\caf\xc3\xa9");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);
}

// Keeps handles to keys that are then deleted, to show what a deletion does to a handle that is
// still open.
TEST_F(Registry, DeleteKeyRefusesSubkeysAndDeleteTreeTakesThem)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B");
    HKEY a;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A", 0, KEY_READ, &a), ERROR_SUCCESS);
    // A still holds B, and a plain delete never takes subkeys along. Once B is gone, asking for it
    // again gives "not found".
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\B"), ERROR_FILE_NOT_FOUND);
    DWORD v = 1;
    // This handle was opened on B before the deletion. The write must fail and not bring the key
    // back.
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_KEY_DELETED);
    RegCloseKey(key);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A\\C\\D"));
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\A"), ERROR_SUCCESS);
    // Nothing is asked for here, yet the call still has to find that the key is gone: its handle
    // came from before the tree was deleted.
    EXPECT_EQ(RegQueryInfoKeyW(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_KEY_DELETED);
    RegCloseKey(a);
    HKEY tree;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree", 0, KEY_READ, &tree), ERROR_SUCCESS);
    // Starts at 9 so that the 0 checked below must have been written by the call.
    DWORD subkeys = 9;
    RegQueryInfoKeyW(tree, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(subkeys, 0u);
    RegCloseKey(tree);
    EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"none"), ERROR_FILE_NOT_FOUND);
}

// Two helpers and this process add keys to one file at the same time. A writer that saved without
// taking in the others' latest changes would wipe out some of their keys.
TEST_F(Registry, TwoProcessesWritingOneFileLoseNothing)
{
    RegCloseKey(create(HKEY_CURRENT_USER, u"Software\\Start"));
    const int count = 25;
    // The helpers inherit the variable set in SetUp and so open the same file. They are only
    // started here, not waited for, so that their writes fall among those of the loop below.
    pid_t a = testsupport::startHelper({"regset", "hkcu", "Software\\A", std::to_string(count)});
    pid_t b = testsupport::startHelper({"regset", "hkcu", "Software\\B", std::to_string(count)});
    for (int i = 0; i < count; ++i)
    {
        std::u16string path = u"Software\\Here\\k" + win::fromUtf8(std::to_string(i));
        RegCloseKey(create(HKEY_CURRENT_USER, path.c_str()));
    }
    // Both have to be finished before anything is counted; a zero exit code also means that none
    // of their calls failed.
    EXPECT_EQ(testsupport::waitHelper(a), 0);
    EXPECT_EQ(testsupport::waitHelper(b), 0);
    for (const char16_t* base : {u"Software\\A", u"Software\\B", u"Software\\Here"})
    {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, base, 0, KEY_READ, &key), ERROR_SUCCESS) << win::toUtf8(base);
        DWORD subkeys = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        // One lost update would leave a base key with fewer than 25 subkeys.
        EXPECT_EQ(subkeys, static_cast<DWORD>(count)) << win::toUtf8(base);
        RegCloseKey(key);
    }
    HKEY start;
    // The key from before the race must survive it as well.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Start", 0, KEY_READ, &start), ERROR_SUCCESS);
    RegCloseKey(start);
}

// A hive that cannot be parsed must not be taken for an empty one: the next save would then
// replace the user's whole file with a single new key.
TEST_F(Registry, ACorruptFileIsAnErrorAndIsLeftAlone)
{
    // In order: no header, a bad number, a name whose closing quote is followed by 'a' instead of
    // '=', a root that belongs to the other hive, a value before the first key, and a path of
    // 100,000 levels, which must be refused without exhausting the stack.
    const std::string corrupt[] = {
        "not a registry file\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"x\"=dword:zz\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"unterminated=\"a\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n",
        "Windows Registry Editor Version 5.00\n\"v\"=\"before any key\"\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE" + repeated("\\k", 100000) + "]\n",
    };
    for (const std::string& text : corrupt)
    {
        writeFile(m_hklm, text);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB) << text;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_BADDB);
        // Writes to the root handle, which needs no open beforehand, so the error has to come from
        // the write itself.
        EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4),
                  ERROR_BADDB);
        // Compared byte for byte after the failed create and the failed write.
        EXPECT_EQ(readFile(m_hklm), text);
    }
    // Mended on disk, it is read again.
    writeFile(m_hklm, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Ok]\n\"v\"=\"1\"\n");
    // The earlier failure is not remembered: the next call looks at the file again and needs no
    // restart.
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Ok", u"v"), u"1");
}

// The limit is 512 levels below the root. It is approached once from the root in one call and once
// from an open key at the limit.
TEST_F(Registry, KeysNestAsDeepAsWindowsAllowsAndNoDeeper)
{
    // Each "\k" is one level, and substr(1) drops the leading backslash, which leaves 512 names in
    // 1,023 characters.
    std::string deepest = repeated("\\k", 512).substr(1);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, win::fromUtf8(deepest).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(key, u"one\\more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY tooDeep = nullptr;
    // A single level more is refused: the depth of the open key counts, not just the path passed
    // in.
    EXPECT_EQ(RegCreateKeyExW(key, u"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tooDeep, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The deepest key also has to be in the file, not just in memory.
    EXPECT_NE(hiveText(m_hkcu).find("[HKEY_CURRENT_USER\\" + deepest + "]"), std::string::npos);
}

// The handle stays open while the file is replaced from outside, so there is loaded data that
// could wrongly be used again.
TEST_F(Registry, AChangeOnDiskIsSeenByTheNextCall)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Live");
    setString(key, u"v", u"old");
    // The new text has another length, so the file's size differs as well. A change that leaves
    // the size alone has a test of its own below.
    writeFile(m_hklm, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Live]\n"
                      "\"v\"=\"changed by someone else, and longer\"\n");
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Live", u"v"), u"changed by someone else, and longer");
    RegCloseKey(key);
    EXPECT_EQ(win::registryFilePath(HKEY_LOCAL_MACHINE), m_hklm);
}

// A save that renamed a new file over the hive's path would put a plain file in the link's place
// and leave the real file with its old content.
TEST_F(Registry, AWriteKeepsALinkedFileAndItsPermissions)
{
    std::string real = m_dir.file("real.reg");
    writeFile(real, "Windows Registry Editor Version 5.00\n");
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(real.c_str(), m_hklm.c_str()), 0);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Software\\Linked"));
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the file.
    ASSERT_EQ(::lstat(m_hklm.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // A save through a new file gives that file a mode of its own, so the old mode has to be
    // carried over.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(hiveText(real).find("[HKEY_LOCAL_MACHINE\\Software\\Linked]"), std::string::npos);
}

// Names and data are treated differently: a malformed name is an error, while malformed data is
// kept unit for unit.
TEST_F(Registry, NamesWithAnUnpairedSurrogateAreRefusedAndSuchDataIsKeptWhole)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Units");
    // A lead unit with nothing after it, a trail unit with nothing before it, and both in the
    // wrong order. The letters after the escapes are not hex digits, so each escape ends where it
    // should.
    const std::u16string badNames[] = {u"lead\xD800", u"\xDC00trail", u"swapped\xDC00\xD800"};
    for (const std::u16string& name : badNames)
    {
        HKEY sub = nullptr;
        EXPECT_EQ(RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4),
                  ERROR_INVALID_PARAMETER);
    }
    // A proper pair is a valid name, so the check has to look at pairs and cannot simply refuse
    // surrogates.
    HKEY paired = create(key, u"pair\U0001F600");
    RegCloseKey(paired);
    setString(key, u"Lone", u"a\xD800z");
    RegCloseKey(key);
    // Another process reads back the very units, not U+FFFD.
    EXPECT_EQ(runHelper({"regdump", "hkcu"}, m_dir),
              "\\Software\n\\Software\\Units\n\\Software\\Units|Lone|1|610000d87a000000\n"
              "\\Software\\Units\\pair\xF0\x9F\x98\x80\n");
}

// Wow6432Node resolves to Software, so a deletion that just followed the path would take the whole
// of Software with it.
TEST_F(Registry, DeletingTheViewAliasNeverDeletesTheKeyItStandsIn)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App");
    setString(key, u"v", u"kept");
    RegCloseKey(key);
    HKEY software = create(HKEY_LOCAL_MACHINE, u"Software");
    EXPECT_EQ(RegDeleteTreeW(software, u"Wow6432Node"), ERROR_ACCESS_DENIED);
    // Neither other capitals nor a trailing backslash may get past the refusal.
    EXPECT_EQ(RegDeleteKeyW(software, u"WOW6432NODE\\"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node", KEY_WOW64_32KEY, 0), ERROR_ACCESS_DENIED);
    HKEY alias = nullptr;
    // Opening the alias is allowed. Deleting through the handle is still refused, whether the
    // subkey is null or empty, both of which mean the opened key itself.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node", 0, KEY_ALL_ACCESS, &alias), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(alias, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(alias, u""), ERROR_ACCESS_DENIED);
    RegCloseKey(alias);
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", u"v"), u"kept");
    // A key below the alias is a key like any other.
    EXPECT_EQ(RegDeleteTreeW(software, u"Wow6432Node\\Vendor"), ERROR_SUCCESS);
    // The subtree deleted through the alias is gone under its plain path too, since both lead to
    // the same key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(software);
}

// Key names and value names follow the same rule, so both calls run through the same steps.
TEST_F(Registry, EnumeratingIntoABufferWithNoRoomForTheTerminatorWritesNothing)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Enum");
    RegCloseKey(create(key, u"abc"));
    setString(key, u"xyz", u"v");
    for (bool values : {false, true})
    {
        // The marks show which units a call has written; the fifth lies beyond even the larger
        // size given below.
        char16_t name[5] = {u'#', u'#', u'#', u'#', u'#'};
        // Three units would hold the name but not its terminator, and a cut or unterminated name
        // must not be handed out.
        DWORD cch = 3;
        LONG rc = values ? RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, ERROR_MORE_DATA) << values;
        EXPECT_EQ(std::u16string(name, 5), u"#####") << values;
        // Set again because the call also writes through cch. Four units are just enough.
        cch = 4;
        rc = values ? RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr)
                    : RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, ERROR_SUCCESS) << values;
        // On success the length excludes the terminator, unlike the size passed in.
        EXPECT_EQ(cch, 3u);
        // Name, terminator and the untouched fifth mark. The length is spelled out because the
        // literal has a null inside.
        EXPECT_EQ(std::u16string(name, 5), values ? std::u16string(u"xyz\0#", 5) : std::u16string(u"abc\0#", 5));
    }
    RegCloseKey(key);
}

// The file is applied from top to bottom, so the deletion removes what the sections above it
// built. Its path is in lower case and still matches, the value under it goes nowhere, and
// deleting the view alias must leave Software alone.
TEST_F(Registry, ADeletionLineInAFileRemovesTheKeyAndItsSubtree)
{
    writeFile(m_hklm, "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"a\"=\"1\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"b\"=\"2\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\A\\B\\C]\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\A\\Other]\n\n"
                      "[-HKEY_LOCAL_MACHINE\\Software\\a\\b]\n\"ignored\"=\"x\"\n\n"
                      "[-HKEY_LOCAL_MACHINE\\Software\\Wow6432Node]\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\B\\C", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // The parent and the sibling stay. This also shows that the last line of the file did not
    // remove Software.
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\A", u"a"), u"1");
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\Other", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A writer that dies halfway leaves its temporary file behind. The process number in the name
// tells such leftovers from files still in use.
TEST_F(Registry, ASaveSweepsTheTemporaryFilesOfWritersThatDied)
{
    // Once it has been waited for, this number no longer belongs to a running process.
    pid_t dead = testsupport::startHelper({"exit", "0"});
    ASSERT_EQ(testsupport::waitHelper(dead), 0);
    // Has to be running during the save below, which is why it is killed only afterwards.
    pid_t alive = testsupport::startHelper({"sleep", "10000"});
    // The pattern is the hive's path, ".tmp.", the process number and one more number.
    std::string deadTemp = m_hkcu + ".tmp." + std::to_string(dead) + ".17";
    std::string aliveTemp = m_hkcu + ".tmp." + std::to_string(alive) + ".18";
    // Has the dead process's number but belongs to another file, so the sweep must not touch it.
    std::string otherFile = m_dir.file("other.reg.tmp." + std::to_string(dead) + ".19");
    for (const std::string& f : {deadTemp, aliveTemp, otherFile})
        writeFile(f, "half a file");
    // The save that does the sweeping; a single new key is enough to cause one.
    RegCloseKey(create(HKEY_CURRENT_USER, u"Software\\Saved"));
    ::kill(alive, SIGKILL);
    // Collects the killed helper so that no zombie remains; its exit code says nothing here.
    testsupport::waitHelper(alive);
    EXPECT_NE(::access(deadTemp.c_str(), F_OK), 0);
    EXPECT_EQ(::access(aliveTemp.c_str(), F_OK), 0);
    EXPECT_EQ(::access(otherFile.c_str(), F_OK), 0);
}

// Handles stay open while a helper changes and then deletes their key. They have to follow the key
// itself, not the path it was opened by.
TEST_F(Registry, AnOpenHandleFollowsAnotherProcessesWritesAndDeletions)
{
    HKEY shared = create(HKEY_CURRENT_USER, u"Software\\Shared\\Key");
    setString(shared, u"v", u"old");
    HKEY sibling = create(HKEY_CURRENT_USER, u"Software\\Shared\\Sibling");
    // Lies inside the subtree that is deleted later, so its handle must go dead together with its
    // parent's.
    HKEY below = create(shared, u"Below");
    // runHelper returns the helper's output, so the write is over before the query below runs.
    ASSERT_EQ(runHelper({"regsz", "hkcu", "Software\\Shared\\Key", "v", "new"}, m_dir), "");
    char16_t buf[16] = {};
    DWORD cb = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(shared, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"new");

    ASSERT_EQ(runHelper({"regdeltree", "hkcu", "Software\\Shared\\Key"}, m_dir), "");
    // The query before left the size of "new" in cb, so the full room is stated again.
    cb = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(shared, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(shared, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4), ERROR_KEY_DELETED);
    HKEY deeper = nullptr;
    // Creating below a deleted key must fail; otherwise it would bring back the path that another
    // process removed.
    EXPECT_EQ(RegCreateKeyExW(below, u"Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteTreeW(shared, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(hiveText(m_hkcu).find("Software\\Shared\\Key"), std::string::npos);
    // The key's siblings are untouched, and the same name created again is a key of its own.
    setString(sibling, u"s", u"still here");
    EXPECT_EQ(getString(HKEY_CURRENT_USER, u"Software\\Shared\\Sibling", u"s"), u"still here");
    RegCloseKey(create(HKEY_CURRENT_USER, u"Software\\Shared\\Key"));
    // A new key now has the old name, yet the old handle must not attach itself to it.
    EXPECT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    // A handle to a deleted key is still a handle: it has to be closed, and closing it succeeds.
    for (HKEY k : {shared, sibling, below})
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

// Inode, size and time alone cannot reveal this change. The count kept in the lock file has to
// give it away.
TEST_F(Registry, AWriterThatLeavesInodeSizeAndTimeAsTheyWereIsSeenByItsGeneration)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Same");
    setString(key, u"v", u"aaa");
    // Reads the value once, so that the old text is loaded before the file is changed underneath.
    EXPECT_EQ(getString(HKEY_CURRENT_USER, u"Software\\Same", u"v"), u"aaa");
    // What another process's write can look like on a busy disk: the same inode, size and time, another text.
    struct stat before;
    ASSERT_EQ(::stat(m_hkcu.c_str(), &before), 0);
    std::string bytes = readFile(m_hkcu);
    // "aaa" and "bbb" as UTF-16LE bytes. The length 6 is given because a plain literal would end
    // at its first null.
    const std::string old("a\0a\0a\0", 6), changed("b\0b\0b\0", 6);
    size_t at = bytes.find(old);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, old.size(), changed);
    // Opened without O_TRUNC and written in place, so the inode and the size stay as they were.
    int fd = ::open(m_hkcu.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    // Puts back the access and modification times that the write has just moved.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_hkcu.c_str(), times, 0), 0);
    // Such a writer counts its change in the lock file, as every writer does; the lock file may even have
    // been made anew meanwhile.
    std::string lock = readFile(m_hkcu + ".lock");
    // The count takes up the whole file, so changing one of its bytes changes the count.
    ASSERT_EQ(lock.size(), 8u);
    lock[0] = static_cast<char>(lock[0] + 1);
    // Renaming a new file into place gives the lock file another inode. A process that kept the
    // old one open would go on reading the old count, so the path has to be looked at again.
    writeFile(m_hkcu + ".lock.new", lock);
    ASSERT_EQ(::rename((m_hkcu + ".lock.new").c_str(), (m_hkcu + ".lock").c_str()), 0);
    EXPECT_EQ(getString(HKEY_CURRENT_USER, u"Software\\Same", u"v"), u"bbb");
    RegCloseKey(key);
}
