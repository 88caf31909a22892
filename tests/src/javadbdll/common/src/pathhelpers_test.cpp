/*
 * Checks the path and text helpers that the Java server start builds on: expanding environment
 * references, normalising and reordering class path lists, taking directories and short paths, and
 * searching for files. The functions that edit a buffer in place are reached through small
 * wrappers, which supply a large enough buffer and return the text up to its terminator. Most
 * tests walk a table of inputs and results and print the failing input as UTF-8. The environment
 * is shared by the whole process, so variables set here are removed or restored before a test
 * ends.
 */
#include "javadbdll/common/src/javaserver.h"
#include "javadbdll/common/src/pathhelpers.h"

#include "testworld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
std::u16string expanded(const std::u16string& text, size_t capacity = 4000)
{
    // Sized for the longer of text and capacity, plus a terminator. The input fits even when the
    // capacity under test is smaller than the text, as in the call with capacity 3.
    std::u16string buffer(std::max(capacity, text.size()) + 1, u'\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    expandEnvironmentReferences(buffer.data(), u"${", u"}", capacity);
    return buffer.c_str();
}

std::u16string normalized(const std::u16string& text, size_t capacity = 4000)
{
    // Sized as in expanded(), so a small capacity limits the result and not the input.
    std::u16string buffer(std::max(capacity, text.size()) + 1, u'\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    CJavaServer::normalizePathList(buffer.data(), u';', capacity);
    return buffer.c_str();
}

std::string utf8(const std::u16string& s) { return SWCharString(s).toUtf8(); }
} // namespace

TEST(PathHelpers, DirectoryOfPathEndsAtTheLastSeparatorOfEitherKind)
{
    struct Case { const char16_t* path; const char16_t* directory; };
    // The separator stays part of the directory, and a name without one has an empty directory.
    const Case cases[] = {
        {u"C:\\a/b\\c.IOR", u"C:\\a/b\\"}, {u"C:\\a\\b/c.IOR", u"C:\\a\\b/"}, {u"name.IOR", u""}, {u"/", u"/"}, {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CJavaServer::getDirectoryOfPath(c.path), c.directory) << utf8(c.path);
}

TEST(PathHelpers, EnvironmentReferencesAreExpandedOnce)
{
    setenv("KTLOV_TEST_A", "va", 1);
    setenv("KTLOV_TEST_SELF", "x${KTLOV_TEST_SELF}y", 1);
    // Removed explicitly, because the cases below rely on a reference to an unknown variable
    // staying in the text as written.
    unsetenv("KTLOV_TEST_UNSET");
    struct Case { const char16_t* text; const char16_t* expected; };
    const Case cases[] = {
        {u"${KTLOV_TEST_UNSET};b", u"${KTLOV_TEST_UNSET};b"},
        {u"${KTLOV_TEST_A}${KTLOV_TEST_A}", u"vava"},
        {u"${KTLOV_TEST_UNSET}/${KTLOV_TEST_A}", u"${KTLOV_TEST_UNSET}/va"},
        {u"a${KTLOV_TEST_A", u"a${KTLOV_TEST_A"},
        // A value naming its own variable is inserted as it stands: no endless expansion.
        {u"<${KTLOV_TEST_SELF}>", u"<x${KTLOV_TEST_SELF}y>"},
        {u"${}", u"${}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expanded(c.text), c.expected) << utf8(c.text);
    // The full result "vava" has four characters; the capacity counts characters without the
    // terminator, so three remain.
    EXPECT_EQ(expanded(u"${KTLOV_TEST_A}${KTLOV_TEST_A}", 3), u"vav") << "cut to the capacity";
    unsetenv("KTLOV_TEST_A");
    unsetenv("KTLOV_TEST_SELF");
}

TEST(PathHelpers, ShortPathOfAMissingDirectoryIsEmpty)
{
    TestWorld world;
    std::u16string existing = SWCharString::fromUtf8(world.dir().string()).str();
    // Ten spare characters follow the path, and the capacity passed is one below the buffer size,
    // which keeps room for the terminator.
    std::u16string buffer = existing + std::u16string(10, u'\0');
    CJavaServer::toShortPath(buffer.data(), buffer.size() - 1);
    EXPECT_EQ(std::u16string(buffer.c_str()), existing);

    std::u16string missing = existing + u"/missing" + std::u16string(10, u'\0');
    CJavaServer::toShortPath(missing.data(), missing.size() - 1);
    EXPECT_EQ(std::u16string(missing.c_str()), u"");

    std::u16string tooSmall = existing + std::u16string(1, u'\0');
    // Capacity 4 is shorter than the path of the test's directory. The result must be empty, not
    // the first four characters, which would name some other place.
    CJavaServer::toShortPath(tooSmall.data(), 4);
    EXPECT_EQ(std::u16string(tooSmall.c_str()), u"") << "a form that does not fit counts as none";
}

TEST(PathHelpers, PathListsAreUnquotedTrimmedAndQuotedAgain)
{
    struct Case { const char16_t* text; const char16_t* expected; };
    // Blank elements vanish, a trailing backslash is dropped, and quotes return only around
    // elements that contain a blank.
    const Case cases[] = {
        {u"", u""},
        {u" ; ;;  ", u""},
        {u"C:\\Program Files\\a.jar;   ;C:\\lib\\", u"\"C:\\Program Files\\a.jar\";C:\\lib"},
        {u"\"C:\\x y\\b.jar\";c.jar", u"\"C:\\x y\\b.jar\";c.jar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized(c.text), c.expected) << utf8(c.text);
    // An element that does not fit is left out whole, never cut inside its quotes.
    EXPECT_EQ(normalized(u"a.jar;C:\\long dir\\b.jar;c.jar", 12), u"a.jar;c.jar");
}

TEST(PathHelpers, MovedClasspathEntryKeepsEveryEntry)
{
    struct Case { const char16_t* classPath; const char16_t* expected; };
    // The entry moves behind the others, or to just before ${CLASSPATH} when that follows it. An
    // entry that is already last or stands after ${CLASSPATH} leaves the list unchanged, and so
    // does a name that differs in case. An entry moved to the end is followed by a separator.
    const Case cases[] = {
        {u"a.jar;C:\\x\\KTDBXMLExternal.jar;b.jar;${CLASSPATH};c.jar",
         u"a.jar;b.jar;C:\\x\\KTDBXMLExternal.jar;${CLASSPATH};c.jar"},
        {u"KTDBXMLExternal.jar;a.jar", u"a.jar;KTDBXMLExternal.jar;"},
        // The head does not end in a separator: one goes before the moved entry.
        {u"a.jar;KTDBXMLExternal.jar;b.jar", u"a.jar;b.jar;KTDBXMLExternal.jar;"},
        {u"a.jar;KTDBXMLExternal.jar", u"a.jar;KTDBXMLExternal.jar"},
        {u"${CLASSPATH};KTDBXMLExternal.jar;a.jar", u"${CLASSPATH};KTDBXMLExternal.jar;a.jar"},
        {u"a.jar;ktdbxmlexternal.jar;b.jar", u"a.jar;ktdbxmlexternal.jar;b.jar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveClasspathEntry(c.classPath, u"KTDBXMLExternal.jar", u';', u"${CLASSPATH}"), c.expected)
            << utf8(c.classPath);
}

TEST(PathHelpers, FileSearchesInADirectoryAndAlongThePath)
{
    TestWorld world;
    const SWCharString dir = SWCharString::fromUtf8(world.dir().string()) + u"/";
    std::ofstream((world.dir() / "one.IOR").string()) << "x";
    std::ofstream((world.dir() / "tool").string()) << "#!/bin/sh\n";
    // Only this file becomes executable, which is what separates the two PATH searches below.
    std::filesystem::permissions(world.dir() / "tool", std::filesystem::perms::owner_all);

    std::vector<SWCharString> found;
    // The pattern is in lower case and the file's extension in upper case, so the match ignores
    // case. Results carry the directory exactly as it was passed in.
    EXPECT_EQ(findFilesInDirectory(u"*.ior", dir, found), S_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], dir + u"one.IOR");
    EXPECT_EQ(findFilesInDirectory(u"", dir, found), E_INVALIDARG);
    EXPECT_EQ(findFilesInDirectory(u"*", dir + u"missing/", found), E_INVALIDARG);

    const char* path = std::getenv("PATH");
    // Copied at once, since the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string saved = path ? path : "";
    // The entries are parted by ';' here, and one that does not exist must simply be passed over.
    setenv("PATH", (std::string("/nonexistent;") + world.dir().string()).c_str(), 1);
    EXPECT_EQ(findExecutableOnPath(u"tool"), SWCharString::fromUtf8(world.dir().string()) + u"\\tool");
    // A search without a result returns the name it was given.
    EXPECT_EQ(findExecutableOnPath(u"one.IOR"), u"one.IOR") << "not executable";
    setenv("PATH", saved.c_str(), 1);

    WCHAR text[40];
    // 255 is 15 * 16 + 15, hence two digits, in lower case.
    EXPECT_EQ(SWCharString(numberToText(255, text, 16)), u"ff");
}
