/*
 * Covers the helpers that build and use search paths, from the text level up: splitting at a
 * character, expanding percent references, cutting a path into directories, finding the module's
 * directory, and loading libraries or listing files along the result. Lists passed in are appended
 * to, while single output strings are replaced. Several tests change process-wide state such as
 * environment variables or PATH and put it back at the end. The last test is separate and checks
 * the conversion of database timestamps to OLE dates.
 */
#include "module/searchpath.h"

#include "testworld.h"
#include "win/environment.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string utf8(const SWCharString& s) { return s.toUtf8(); }

SWCharString expand(const char16_t* text)
{
    // The old content shows that the output is replaced and not appended to.
    SWCharString out(u"stale");
    ExpandPercentReferences(SWCharString(text), out);
    return out;
}

// Environment variables set for one test and removed after it.
class ScopedEnv
{
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. The destructor removes the variable and does not restore an earlier value, which
    // is why the names carry a prefix of their own.
    ScopedEnv(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};
} // namespace

TEST(SplitAtChar, FirstOrLastOccurrence)
{
    struct Case
    {
        const char16_t* text;
        bool first;
        const char16_t* left;
        const char16_t* right;
        bool found;
    };
    // Without a separator the whole text goes left and the right part is empty. The return value
    // is what tells this from a text that ends in its separator.
    const Case cases[] = {
        {u"a;b;c", true, u"a", u"b;c", true},
        {u"a;b;c", false, u"a;b", u"c", true},
        {u"abc", true, u"abc", u"", false},
        {u";", true, u"", u"", true},
    };
    for (const Case& c : cases)
    {
        SWCharString left(u"x"), right(u"y");
        EXPECT_EQ(SplitAtChar(SWCharString(c.text), u';', left, right, c.first), c.found) << utf8(c.text);
        EXPECT_EQ(left, c.left) << utf8(c.text);
        EXPECT_EQ(right, c.right) << utf8(c.text);
    }
}

TEST(SplitAtChar, EitherOutputMayBeTheTextItself)
{
    SWCharString text(u"a;b;c");
    SWCharString right;
    // The input is also an output here. Both parts must be taken from the text before either is
    // assigned, or the remainder "b;c" would be lost.
    EXPECT_TRUE(SplitAtChar(text, u';', text, right, true));
    EXPECT_EQ(text, u"a");
    EXPECT_EQ(right, u"b;c");

    SWCharString left;
    text = u"a;b;c";
    EXPECT_TRUE(SplitAtChar(text, u';', left, text, false));
    EXPECT_EQ(left, u"a;b");
    EXPECT_EQ(text, u"c");

    text = u"abc";
    EXPECT_FALSE(SplitAtChar(text, u';', left, text, true));
    EXPECT_EQ(left, u"abc");
    EXPECT_EQ(text, u"");
}

TEST(ExpandPercentReferences, ReferencesAreReplacedUntilNoneIsLeft)
{
    ScopedEnv temp("KTLOV_T_TEMP", "C:\\T");
    ScopedEnv a("KTLOV_T_A", "%KTLOV_T_B%");
    ScopedEnv b("KTLOV_T_B", "v");
    ScopedEnv name("KTLOV_T_NAME", "value");
    struct Case
    {
        const char16_t* text;
        const char16_t* expanded;
    };
    // "%KTLOV_T_A%" needs two passes, first to "%KTLOV_T_B%" and then to "v". In "%KTLOV_T_NAME%%"
    // the first reference gives "value", and the '%' left over opens a reference with an empty
    // name, which expands to nothing.
    const Case cases[] = {
        {u"no reference", u"no reference"},
        {u"%KTLOV_T_TEMP%\\x", u"C:\\T\\x"},
        {u"a%%b", u"ab"},
        {u"%KTLOV_T_A%", u"v"},
        {u"[%KTLOV_T_UNSET%]", u"[]"},
        // A '%' that no second '%' closes starts a reference that runs to the end of the text.
        {u"50%", u"50"},
        {u"x%KTLOV_T_NAME", u"xvalue"},
        {u"%KTLOV_T_NAME%%", u"value"},
        {u"a%KTLOV_T_UNSET", u"a"},
        {u"%", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.text), c.expanded) << utf8(c.text);
}

TEST(ExpandPercentReferences, VariablesReferringToEachOtherEnd)
{
    ScopedEnv a("KTLOV_T_A", "%KTLOV_T_B%");
    ScopedEnv b("KTLOV_T_B", "%KTLOV_T_A%");
    SWCharString out = expand(u"<%KTLOV_T_A%>");
    // The two variables swap on each pass, so the text left at the end depends on whether the pass
    // limit is odd or even. Either is accepted.
    EXPECT_TRUE(out == u"<%KTLOV_T_A%>" || out == u"<%KTLOV_T_B%>") << utf8(out);

    ScopedEnv self("KTLOV_T_SELF", "x%KTLOV_T_SELF%");
    out = expand(u"%KTLOV_T_SELF%");
    // Each pass puts one x in front and leaves the reference in place, so the number of x's equals
    // the number of passes.
    EXPECT_EQ(out, std::u16string(kMaxExpansionPasses, u'x') + u"%KTLOV_T_SELF%");

    // Twice itself: every pass doubles the text, so the growth bound ends it long before the passes do.
    ScopedEnv twice("KTLOV_T_TWICE", "%KTLOV_T_TWICE%%KTLOV_T_TWICE%");
    const SWCharString given(u"%KTLOV_T_TWICE%");
    out = expand(given.c_str());
    EXPECT_LE(out.getNChars(), given.getNChars() + kMaxExpandedGrowth);
    // The text grows from 15 to 30 to 60 characters and so on, and stops before a doubling would
    // pass the bound. The last text kept is therefore longer than half of it.
    EXPECT_GT(out.getNChars(), kMaxExpandedGrowth / 2);
}

TEST(SplitSearchPath, NonEmptyEntriesEachEndInASeparator)
{
    std::vector<SWCharString> dirs{SWCharString(u"kept")};
    // "C:\a" gets a backslash, while entries already ending in a backslash or a slash stay as they
    // are. The empty entries between and after the semicolons are skipped, and the entry already
    // in the list is kept.
    EXPECT_EQ(SplitSearchPath(SWCharString(u"C:\\a;D:\\b\\;;E:/c/;"), dirs), S_OK);
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], u"kept");
    EXPECT_EQ(dirs[1], u"C:\\a\\");
    EXPECT_EQ(dirs[2], u"D:\\b\\");
    EXPECT_EQ(dirs[3], u"E:/c/");

    std::vector<SWCharString> none;
    EXPECT_EQ(SplitSearchPath(SWCharString(), none), S_OK);
    EXPECT_EQ(SplitSearchPath(SWCharString(u";"), none), S_OK);
    EXPECT_TRUE(none.empty());
}

TEST(ModuleDirectory, DirectoryOfTheExecutableWithItsSeparator)
{
    SWCharString dir;
    // A null module stands for the executable, so the expected value comes from /proc/self/exe.
    ASSERT_EQ(GetModuleDirectory(nullptr, dir), S_OK);
    std::string expected = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(utf8(dir), expected);
    // Without a module handle the search path is the executable's directory alone.
    EXPECT_EQ(BuildModuleSearchPath(nullptr), dir);
}

TEST(ModuleDirectory, TooLongAPathFailsInsteadOfBeingCut)
{
    TestWorld world;
    std::filesystem::path deep = world.dir();
    // The loop deepens the path to at least 300 characters, which is more than GetModuleDirectory
    // accepts. A real library is copied there because the function needs the handle of a loaded
    // module.
    while (deep.string().size() < 300)
        deep /= "a-directory-deep-below";
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(TestWorld::binDir() / "capture" / "libktlogger.so", deep / "libktlogger.so");
    HMODULE module = LoadLibraryW(SWCharString::fromUtf8((deep / "libktlogger.so").string()).c_str());
    ASSERT_NE(module, nullptr);
    SWCharString dir(u"stale");
    EXPECT_EQ(GetModuleDirectory(module, dir), E_UNEXPECTED);
    EXPECT_TRUE(dir.isEmpty());
    // The search path leaves out what it cannot read.
    SWCharString exeDir;
    GetModuleDirectory(nullptr, exeDir);
    EXPECT_EQ(BuildModuleSearchPath(module), exeDir);
    FreeLibrary(module);
}

TEST(LoadLibraryOnSearchPath, FirstDirectoryThatHasTheLibrary)
{
    TestWorld world;
    SWCharString missing = SWCharString::fromUtf8((world.dir() / "nothing-here").string());
    SWCharString capture = SWCharString::fromUtf8((TestWorld::binDir() / "capture").string());
    // The first directory does not exist and is passed over without ending the search. The .dll
    // name finds libktlogger.so in the second.
    HMODULE module = LoadLibraryOnSearchPath(SWCharString(u"ktlogger.dll"), missing + u";" + capture);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "InitializeLogger"), nullptr);
    FreeLibrary(module);

    // A search path with no entry loads nothing, and the bare name is not tried.
    EXPECT_EQ(LoadLibraryOnSearchPath(SWCharString(u"ktlogger.dll"), SWCharString(u";")), nullptr);
}

TEST(LoadLibraryOnSearchPath, SiblingDriverPutsItsDirectoryInFrontOfPath)
{
    TestWorld world;
    const char* saved = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may become invalid once setenv changes
    // PATH.
    std::string savedPath = saved ? saved : "";
    TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\default", u"BINDIR",
                         u"/opt/driver-bin");

    setenv("PATH", "/usr/bin", 1);
    LoadLibraryOnSearchPath(SWCharString(u"C:\\dir\\ktdb_nalvor.dll"), SWCharString(u";"));
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin") << "a name with a directory is not the sibling driver";

    // The driver's name is matched without regard to case. The search path has no entry, so
    // nothing is loaded, yet PATH is still extended: that step does not depend on a successful
    // load.
    LoadLibraryOnSearchPath(SWCharString(u"KTDB_NALVOR.DLL"), SWCharString(u";"));
    EXPECT_STREQ(std::getenv("PATH"), "/opt/driver-bin;/usr/bin");
    // Already there: PATH stays as it is.
    LoadLibraryOnSearchPath(SWCharString(u"ktdb_nalvor.dll"), SWCharString(u";"));
    EXPECT_STREQ(std::getenv("PATH"), "/opt/driver-bin;/usr/bin");

    setenv("PATH", savedPath.c_str(), 1);
}

TEST(FindFilesOnSearchPath, ListsMatchesOfExistingDirectoriesInOrder)
{
    TestWorld world;
    std::filesystem::create_directories(world.dir() / "ior");
    std::ofstream(world.dir() / "ior" / "4711.IOR") << "x";
    std::ofstream(world.dir() / "ior" / "notes.txt") << "x";
    SWCharString missing = SWCharString::fromUtf8((world.dir() / "missing").string());
    SWCharString existing = SWCharString::fromUtf8((world.dir() / "ior").string());

    std::vector<SWCharString> files{SWCharString(u"kept")};
    // The pattern matches "4711.IOR" despite the different case and leaves out notes.txt. The
    // missing directory adds nothing and causes no error.
    EXPECT_EQ(FindFilesOnSearchPath(SWCharString(u"*.ior"), missing + u";" + existing, files), S_OK);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], u"kept");
    EXPECT_EQ(files[1], existing + u"\\4711.IOR");

    // An empty pattern or an empty search path is refused, and the list keeps its two entries.
    EXPECT_EQ(FindFilesOnSearchPath(SWCharString(), existing, files), E_INVALIDARG);
    EXPECT_EQ(FindFilesOnSearchPath(SWCharString(u"*"), SWCharString(), files), E_INVALIDARG);
    EXPECT_EQ(files.size(), 2u);
}

TEST(DbTimestampToOleDate, DayAndTimeWithoutShift)
{
    TestWorld world;
    struct Case
    {
        DbTimestamp ts;
        double date;
    };
    // Day 2415018 is date 0, so 2451544 with 43200 seconds gives 36526 plus half a day. Before day
    // 0 the time counts away from zero: one day earlier at 21600 seconds is -1 - 0.25. A day of -1
    // gives the fixed date -656600, and seconds of -1 count as midnight with the nanoseconds
    // ignored.
    const Case cases[] = {
        {{2415018, 0, 0}, 0.0},
        {{2451544, 43200, 0}, 36526.5},
        {{2415017, 21600, 0}, -1.25},
        {{-1, -1, 77}, -656600.0},
        {{-1, 3600, 0}, -656600.0 - 1.0 / 24},
        {{2415018, -1, 5}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DbTimestampToOleDate(c.ts), c.date) << c.ts.julianDay << " " << c.ts.secondsOfDay;

    // Just before midnight of a day before 30 December 1899, there and back.
    const DbTimestamp late{2415017, 86399, 568000000};
    DbTimestamp back{};
    DbTimestampFromOleDate(back, DbTimestampToOleDate(late));
    EXPECT_EQ(back.julianDay, late.julianDay);
    EXPECT_EQ(back.secondsOfDay, late.secondsOfDay);
    EXPECT_EQ(back.nanoseconds, late.nanoseconds);
}
