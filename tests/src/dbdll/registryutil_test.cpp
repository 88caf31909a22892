/*
 * Exercises registry lookups, database options, path combining and file-system queries. The
 * registry tests plant values with TestWorld::setString in the user's or the machine's hive, then
 * read them back, so the order of the writes decides which hive should answer. Option lookups
 * build on the same two hives, with a resource text as the default. The path tests are tables of
 * input and expected text, except for the directory test, which works on real files below the
 * directory TestWorld supplies.
 */
#include "dbdll/registryutil.h"

#include "module/moduleglobals.h"
#include "testworld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
constexpr const char16_t kBase[] = u"Software\\KtlovTest\\Driver";
constexpr const char16_t kDatabaseKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Database";
} // namespace

// The two kinds of lookup fall back differently: a single value is sought in both hives, while an
// enumeration settles on one key.
TEST(DriverRegistry, CurrentUserBeforeLocalMachineNeverMerged)
{
    TestWorld world;
    TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\KtlovTest\\Driver\\Sub", u"Host", u"machine");
    TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\KtlovTest\\Driver\\Sub", u"Port", u"1521");
    SWCharString value;
    EXPECT_EQ(ReadRegistryValue(kBase, u"Sub", u"Host", value), 1);
    EXPECT_EQ(value, u"machine");
    TestWorld::setString(HKEY_CURRENT_USER, u"Software\\KtlovTest\\Driver\\Sub", u"Host", u"user");
    // The leading backslash in the subkey changes nothing: base and subkey are still joined to the
    // same key as before.
    EXPECT_EQ(ReadRegistryValue(kBase, u"\\Sub", u"Host", value), 1);
    EXPECT_EQ(value, u"user");
    // A value the user's key lacks is read from the machine's.
    EXPECT_EQ(ReadRegistryValue(kBase, u"Sub", u"Port", value), 1);
    EXPECT_EQ(value, u"1521");
    // An empty base key is refused with 0, as is a value that neither hive holds.
    EXPECT_EQ(ReadRegistryValue(u"", u"Sub", u"Host", value), 0);
    EXPECT_EQ(ReadRegistryValue(kBase, u"Sub", u"Missing", value), 0);

    // The enumeration takes the user's key whole when it exists.
    std::vector<SWCharString> names{u"kept"}, values{u"front"};
    EXPECT_EQ(EnumRegistryValues(kBase, u"Sub", names, values), 1);
    EXPECT_EQ(names, (std::vector<SWCharString>{u"kept", u"Host"}));
    EXPECT_EQ(values, (std::vector<SWCharString>{u"front", u"user"}));
    // A key absent from both hives returns 0 and leaves the lists as they were.
    EXPECT_EQ(EnumRegistryValues(kBase, u"Nowhere", names, values), 0);
    EXPECT_EQ(names.size(), 2u);

    // A user's key without values does not fall back to the machine's.
    HKEY key = nullptr;
    // Created by hand because setString would also write a value, and this key must exist with
    // none.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\KtlovTest\\Driver\\Empty", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\KtlovTest\\Driver\\Empty", u"Other", u"x");
    std::vector<SWCharString> n, v;
    // The 1 reports that a key was found, not that it held values.
    EXPECT_EQ(EnumRegistryValues(kBase, u"Empty", n, v), 1);
    EXPECT_TRUE(n.empty());
    EXPECT_TRUE(v.empty());

    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, u"Software\\KtlovTest\\Driver\\Sub"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, u"Software\\KtlovTest\\None"));
}

TEST(DriverRegistry, DatabaseOptionsAndTheirDefaults)
{
    TestWorld world;
    struct Case { const char16_t* text; bool yes; };
    for (const Case& c : {Case{u"Yes", true}, Case{u"yes", true}, Case{u"Yes ", false}, Case{u"No", false}})
    {
        // Each round overwrites the same value, so after the loop the option holds "No", which the
        // checks below rely on. The comparison ignores case but not a trailing blank.
        TestWorld::setString(HKEY_CURRENT_USER, kDatabaseKey, u"Option", c.text);
        EXPECT_EQ(IsDatabaseOptionYes(nullptr, u"Option") != FALSE, c.yes) << SWCharString(c.text).toUtf8();
    }
    // The first argument of the option functions names a subkey of the database key. This one
    // exists only in the machine's hive.
    TestWorld::setString(HKEY_LOCAL_MACHINE, SWCharString(SWCharString(kDatabaseKey) + u"\\Oracle").c_str(), u"Flag", u"YES");
    EXPECT_TRUE(IsDatabaseOptionYes(u"Oracle", u"Flag"));
    EXPECT_FALSE(IsDatabaseOptionYes(u"Oracle", nullptr));

    SWCharString text;
    EXPECT_EQ(GetDatabaseOption(text, nullptr, u"Option", 300), u"No");
    // Without the module's resource manager a default is a missing text: no crash, no "Yes".
    ASSERT_EQ(g_resourceStringManager, nullptr);
    EXPECT_EQ(GetDatabaseOption(text, nullptr, u"Absent", 300), u"");
    EXPECT_FALSE(IsDatabaseOptionYesOrDefault(nullptr, u"Option", 300));
    EXPECT_TRUE(IsDatabaseOptionYesOrDefault(u"Oracle", u"Flag", 300));
}

TEST(DriverPaths, CombineRelativePaths)
{
    struct Case { const char16_t* relative; const char16_t* start; const char16_t* combined; };
    // Slashes become backslashes and a trailing one is kept. Climbing above the root, as
    // "..\..\.." does from C:\a, returns the relative path unchanged, and so does a network share
    // as the start.
    const Case cases[] = {
        {u"..\\x", u"C:\\a\\b", u"C:\\a\\x"},         {u"./y/", u"C:\\a", u"C:\\a\\y\\"},
        {u"\\z", u"C:\\a\\b", u"C:\\z"},              {u"..\\..\\..", u"C:\\a", u"..\\..\\.."},
        {u"x", u"\\\\server\\share", u"x"},           {u"  a  ", u"C:\\d", u"C:\\d\\a"},
        {u"D:\\e", u"C:\\d", u"D:\\e"},               {u"", u"C:\\d", u""},
        {u"a/./b/../c", u"C:/root/", u"C:\\root\\a\\c"}, {u"...", u"C:\\a", u"C:\\a\\..."},
    };
    for (const Case& c : cases)
    {
        SWCharString out;
        EXPECT_EQ(CombinePath(out, c.relative, c.start), c.combined) << SWCharString(c.relative).toUtf8();
    }
    // Paths past the platform's fixed buffers are combined all the same.
    const SWCharString deep = SWCharString(u"C:\\") + SWCharString(600, u'd');
    SWCharString out;
    EXPECT_EQ(CombinePath(out, u"x", deep), deep + u"\\x");

    struct Relative { const char16_t* path; bool relative; };
    // A path rooted without a drive counts as relative, since the drive is still open. Leading
    // blanks are skipped before the test.
    for (const Relative& r : {Relative{u"\\abc", true}, Relative{u"\\\\host\\x", false}, Relative{u"c:", false},
                              Relative{u"  \\\\x", false}, Relative{u"a\\b", true}})
        EXPECT_EQ(IsRelativePath(r.path), r.relative) << SWCharString(r.path).toUtf8();
}

TEST(DriverPaths, DirectoriesTemporaryFilesAndPlatform)
{
    TestWorld world;
    // 7 is neither answer, so a flag of 0 or 1 must have been written by the call, even when the
    // path does not exist.
    uint8_t isDirectory = 7;
    const SWCharString dir = SWCharString::fromUtf8(world.dir().string());
    EXPECT_EQ(PathIsDirectory(dir.c_str(), isDirectory), 1);
    EXPECT_EQ(isDirectory, 1);
    // The temporary stream closes at the end of the statement, so the file exists before it is
    // queried.
    std::ofstream(world.dir() / "file.txt") << "x";
    EXPECT_EQ(PathIsDirectory((dir + u"/file.txt").c_str(), isDirectory), 1);
    EXPECT_EQ(isDirectory, 0);
    isDirectory = 7;
    EXPECT_EQ(PathIsDirectory((dir + u"/none").c_str(), isDirectory), 0);
    EXPECT_EQ(isDirectory, 0);

    SWCharString temp;
    EXPECT_FALSE(GetTempDirectory(temp).isEmpty());
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_EQ(IsWindows9x(), 0);
}
