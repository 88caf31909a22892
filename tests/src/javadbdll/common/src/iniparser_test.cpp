/*
 * Checks IniParser against small INI files written for each case, then its setters without a file,
 * and last the narrow and wide string helpers. A test writes the text, loads it and queries it by
 * name or by zero-based index. Names are matched without regard to case, and a name that occurs
 * twice resolves to the first section. Getters return the caller's default when they find nothing
 * usable.
 */
#include "javadbdll/common/src/iniparser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One INI file of the test's own, removed with its directory when the test ends.
class IniFile
{
public:
    // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real directory
    // afterwards. Binary mode keeps "\r\n" and "\n" as given, and the temporary stream closes at
    // the end of its statement, so the file is complete before a parser opens it.
    explicit IniFile(const std::string& content)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ini-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot create a temporary directory";
        m_dir = pattern;
        std::ofstream(m_dir / "test.ini", std::ios::binary) << content;
    }
    ~IniFile()
    {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    SWCharString path() const { return SWCharString::fromUtf8((m_dir / "test.ini").string()); }

private:
    std::filesystem::path m_dir;
};

std::string utf8(const SWCharString& s) { return s.toUtf8(); }

TEST(IniParser, SectionsAndKeysKeepTheirOrderAndCase)
{
    // Mixes both line endings and puts blanks around a key and its value; "Host = example " must
    // be found as "host" with the value "example".
    IniFile file("[Server]\r\nHost = example \r\nPort=8080\n\n[Client]\nName=Front End\n");
    IniParser ini(file.path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.findSection(u"server"), 0);
    EXPECT_EQ(ini.findSection(u"CLIENT"), 1);
    EXPECT_EQ(utf8(ini.getSectionName(1)), "Client");
    // The unsigned literal selects the overload by index; the next call uses the one by name.
    EXPECT_EQ(ini.getKeyCount(0u), 2u);
    EXPECT_EQ(ini.getKeyCount(u"client"), 1u);
    EXPECT_EQ(ini.findKey(0, u"PORT"), 1);
    EXPECT_EQ(utf8(ini.getString(u"SERVER", u"host", u"-")), "example");
    EXPECT_EQ(utf8(ini.getValueAt(1, 0, u"-")), "Front End");
    EXPECT_EQ(ini.getInteger(u"Server", u"Port", 0), 8080);
}

TEST(IniParser, WhatTheLoadReturns)
{
    // keysOfFirst is 0 both for a section without keys and for no section at all, so loads is what
    // separates "[Only]" from a file of comments.
    struct Case { const char* content; bool loads; uint32_t keysOfFirst; };
    const Case cases[] = {
        {"[Only]\n", true, 0},                      // a header without keys
        {"a=1\nb=2\n", true, 2},                    // keys without a header: the empty-named section
        {"; comment\n# another\n\n   \n", false, 0}, // comments and blanks only
        {"", false, 0},
        {"[Open\nx=1\n", true, 1},                 // '[' without ']' changes nothing: x goes to ""
        {"[]\nx=1\n", true, 1},                    // an empty header sends keys to the section ""
    };
    for (const Case& c : cases)
    {
        IniFile file(c.content);
        IniParser ini(file.path());
        EXPECT_EQ(ini.load(), c.loads) << c.content;
        EXPECT_EQ(ini.getKeyCount(0u), c.keysOfFirst) << c.content;
        // In the last two cases x is a key, and it must not turn up as a section.
        EXPECT_EQ(ini.findSection(u"x"), -1) << c.content;
    }
}

TEST(IniParser, KeysWithoutHeaderAreFoundUnderTheEmptyName)
{
    // The broken header neither opens a section nor ends the current one, so a and b both land in
    // the unnamed section.
    IniFile file("a=1\n[Open\nb=2\n");
    IniParser ini(file.path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.findSection(u""), 0);
    EXPECT_EQ(ini.getKeyCount(u""), 2u);
    EXPECT_EQ(ini.getInteger(u"", u"b", 0), 2);
}

TEST(IniParser, CommentsAndMarkersInValues)
{
    // ';' and '#' make a comment at the start of a line, but inside the url value they are
    // ordinary characters.
    IniFile file("[S]\n;x=1\n#y=2\nurl=http://h/p;q#f\n k = \n=v\n");
    IniParser ini(file.path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.getKeyCount(0u), 1u); // comments, an empty value and an empty key store nothing
    EXPECT_EQ(utf8(ini.getString(u"S", u"url", u"")), "http://h/p;q#f");
    EXPECT_EQ(ini.findKey(0, u"x"), -1);
}

TEST(IniParser, RepeatedHeadersAndKeys)
{
    // Gives the sections S, T and s at 0, 1 and 2. Looking up "s" stops at index 0, so b joins a
    // there and section 2 stays empty.
    IniFile file("[S]\na=1\na=2\n[T]\n[s]\nb=3\n");
    IniParser ini(file.path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(utf8(ini.getSectionName(2)), "s"); // a repeated header is added again
    EXPECT_EQ(ini.getKeyCount(2u), 0u);          // but its keys go to the first match
    EXPECT_EQ(ini.getKeyCount(0u), 2u);
    EXPECT_EQ(ini.getInteger(u"S", u"a", 0), 2); // a key given twice keeps the last value
    EXPECT_EQ(ini.getInteger(u"S", u"b", 0), 3);
}

TEST(IniParser, TypedGetters)
{
    // big is 2^31, one more than a signed 32-bit integer holds; the getter returns the default
    // instead of a clipped number. For getBool, "TRUE" counts as true but "1" does not.
    IniFile file("[S]\nyes=TRUE\none=1\nreal=2.5\nbig=2147483648\nword=abc\n");
    IniParser ini(file.path());
    ASSERT_TRUE(ini.load());
    EXPECT_TRUE(ini.getBool(u"S", u"yes"));
    EXPECT_FALSE(ini.getBool(u"S", u"one"));
    EXPECT_FALSE(ini.getBool(u"S", u"missing"));
    EXPECT_EQ(ini.getInteger(u"S", u"missing", -7), -7);
    EXPECT_EQ(ini.getInteger(u"S", u"big", 5), 5); // beyond 32 bits
    EXPECT_EQ(ini.getInteger(u"S", u"word", 5), 5);
    EXPECT_DOUBLE_EQ(ini.getReal(u"S", u"real", 0.0), 2.5);
    EXPECT_DOUBLE_EQ(ini.getReal(u"T", u"real", 0.125), 0.125);
}

TEST(IniParser, SettersAndOutOfRangeIndexes)
{
    // A failed load leaves a parser that can still be filled in memory. The calls build on each
    // other: the last argument of setValue allows creation, so the first call fails, the second
    // creates section and key, and the third finds them in another case.
    IniParser ini(u"/nonexistent/dir/none.ini");
    EXPECT_FALSE(ini.load());
    EXPECT_FALSE(ini.setValue(u"S", u"k", u"v", false));
    EXPECT_TRUE(ini.setValue(u"S", u"k", u"v", true));
    EXPECT_TRUE(ini.setValue(u"s", u"K", u"w", false));
    EXPECT_EQ(utf8(ini.getString(u"S", u"k", u"")), "w");
    EXPECT_TRUE(ini.setValueAt(0, 0, u"x"));
    // Only section 0 with key 0 exists, so key 1 and then section 1 are out of range, and setting
    // by index creates nothing.
    EXPECT_FALSE(ini.setValueAt(0, 1, u"x"));
    EXPECT_FALSE(ini.setValueAt(1, 0, u"x"));
    EXPECT_EQ(utf8(ini.getValueAt(3, 0, u"dflt")), "dflt");
    EXPECT_EQ(ini.findKey(9, u"k"), -1);
    EXPECT_EQ(ini.getKeyCount(9u), 0u);
    // Adds a second "S" and returns its index, rather than the 0 of the existing one.
    EXPECT_EQ(ini.addSection(u"S"), 1u);
}

TEST(IniParser, NarrowAndWideConversions)
{
    const char16_t text[] = u"Gr\u00fc\u00dfe";
    // The literal is split because the hex escape \x9f would otherwise take in the following e as
    // another digit.
    EXPECT_EQ(toNarrowString(text), "Gr\xc3\xbc\xc3\x9f" "e");
    // The length counts units of the source text.
    EXPECT_EQ(toNarrowString(text, 2), "Gr");
    EXPECT_EQ(toNarrowString(nullptr), "");
    EXPECT_EQ(toWideString("Gr\xc3\xbc\xc3\x9f" "e"), SWCharString(text));
    EXPECT_EQ(toWideString("abc", 2), SWCharString(u"ab"));
    char16_t buffer[4];
    // Four units hold three digits and the terminator. 12345 would need six, which gives -1 rather
    // than a cut text.
    EXPECT_EQ(formatWideString(buffer, 4, u"%d", 123), 3);
    EXPECT_EQ(SWCharString(buffer), SWCharString(u"123"));
    EXPECT_EQ(formatWideString(buffer, 4, u"%d", 12345), -1);
}

} // namespace
