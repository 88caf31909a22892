/*
 * Checks the string class, the path helpers and the reference-counted pointer on small fixed
 * inputs. The cases share no state and can run in any order. Several of them pin down edge results
 * that callers build on, such as a failed search giving end() and a failed conversion leaving the
 * old text.
 */
#include "divir/pathutil.h"
#include "divir/refcount.h"
#include "divir/wcharstring.h"

#include <gtest/gtest.h>

TEST(SWCharString, SearchesGiveEndWhenNothingIsFound)
{
    const SWCharString text(u"a;b;c");
    // The first semicolon is at index 1 and the last at 3. left stops before the position and
    // right starts on it, hence "a" and ";c".
    EXPECT_EQ(text.left(text.findFirst(u';')), u"a");
    EXPECT_EQ(text.right(text.findLast(u';')), u";c");
    // Given a size_t, right counts characters from the end instead of taking a position.
    EXPECT_EQ(text.right(size_t{2}), u";c");
    EXPECT_EQ(text.findFirst(u'x'), text.end());
    EXPECT_EQ(text.find(u"B"), text.end());
    EXPECT_EQ(text.findNoCase(u"B"), text.begin() + 2);
    // As a failed search gives end(), left of it is the whole text and right of it is empty.
    EXPECT_EQ(text.left(text.end()), text);
    EXPECT_TRUE(text.right(text.end()).isEmpty());
}

TEST(SWCharString, TrimReplaceAndCase)
{
    SWCharString s(u" \t 1800 \r\n");
    EXPECT_EQ(s.trim(), u"1800");
    SWCharString blanks(u"   ");
    EXPECT_TRUE(blanks.trim().isEmpty());

    SWCharString path(u"a\\b\\c");
    // replace returns the number of replacements, not the new length.
    EXPECT_EQ(path.replace(u'\\', u'/'), 2u);
    EXPECT_EQ(path, u"a/b/c");
    SWCharString list(u"x;;y;;");
    EXPECT_EQ(list.replace(u";;", u";"), 2u);
    EXPECT_EQ(list, u"x;y;");
    // An empty search text matches nothing, so the list stays as it is.
    EXPECT_EQ(list.replace(u"", u"z"), 0u);

    EXPECT_EQ(SWCharString(u"Ärger Ωmega").toLower(), u"ärger ωmega");
    // The sharp s has no single capital in the simple mapping, so it stays and the length does not
    // change.
    EXPECT_EQ(SWCharString(u"straße").toUpper(), u"STRAßE");
    EXPECT_EQ(SWCharString(u"Javaserver-Configuration").compareNoCase(u"JAVASERVER-CONFIGURATION"), 0);
    EXPECT_LT(SWCharString(u"abc").compareNoCase(u"ABD"), 0);
    EXPECT_GT(SWCharString(u"abcd").compareNoCase(u"ABC"), 0);
    EXPECT_NE(SWCharString(u"abc").compare(u"ABC"), 0);
}

TEST(SWCharString, Utf8RoundTripAndInvalidInput)
{
    const SWCharString s(u"Grüße \U0001F600 €");
    EXPECT_EQ(SWCharString::fromUtf8(s.toUtf8()), s);
    // The literal is split because "\xffb" would be read as one hex escape. The invalid byte
    // becomes U+FFFD.
    EXPECT_EQ(SWCharString::fromUtf8("a\xff" "b"), u"a\uFFFDb");

    SWCharString mb(u"kept");
    // A lead byte without its continuation makes fromMBCS fail and keep the old text, where
    // fromUtf8 substitutes.
    EXPECT_FALSE(mb.fromMBCS("\xc3"));
    EXPECT_EQ(mb, u"kept");
    EXPECT_TRUE(mb.fromMBCS("Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_EQ(mb, u"Grüße");

    char16_t buffer[4];
    // Without a buffer the result is the length needed, less the terminator. A buffer of 4 takes 3
    // characters and the terminator.
    EXPECT_EQ(mb.toWChar(nullptr, 0), 5u);
    EXPECT_EQ(mb.toWChar(buffer, 4), 3u);
    EXPECT_EQ(SWCharString(buffer), u"Grü");
}

TEST(PathText, SlashHelpersAndSplit)
{
    struct Case { const char16_t* in; const char16_t* stripped; const char16_t* appended; };
    // A lone backslash is a root and is not stripped, and an empty path gains no slash. "/usr/"
    // already ends in a separator, so nothing is appended.
    const Case cases[] = {
        {u"C:\\dir\\", u"C:\\dir", u"C:\\dir\\"}, {u"C:\\dir", u"C:\\dir", u"C:\\dir\\"},
        {u"/usr/", u"/usr", u"/usr/"},             {u"\\", u"\\", u"\\"},
        {u"", u"", u""},
    };
    for (const Case& c : cases)
    {
        SWCharString a(c.in), b(c.in);
        StripSlashOffDirEnd(a);
        AppendSlashToDir(b);
        EXPECT_EQ(a, c.stripped) << SWCharString(c.in).toUtf8();
        EXPECT_EQ(b, c.appended) << SWCharString(c.in).toUtf8();
    }

    SWCharString dir, name, ext;
    // The forward slash splits as well, although the separator passed is a backslash. The
    // directory keeps its last separator and the extension its dot.
    SplitPathEx(u"C:\\Program Files\\X/m.dll", u'\\', dir, name, ext);
    EXPECT_EQ(dir, u"C:\\Program Files\\X/");
    EXPECT_EQ(name, u"m");
    EXPECT_EQ(ext, u".dll");
    // A leading dot starts a name, not an extension. The outputs still hold the previous split, so
    // this also shows that they are emptied.
    SplitPathEx(u".profile", u'\\', dir, name, ext);
    EXPECT_TRUE(dir.isEmpty());
    EXPECT_EQ(name, u".profile");
    EXPECT_TRUE(ext.isEmpty());
}

namespace
{
// Counts its own destruction in an int of the test's, which has to outlive the object.
struct Counted : SRefCounted
{
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }
    int* m_deleted;
};
} // namespace

TEST(CSmartRefCountPtr, NewObjectHasOneCountAndLastReleaseDeletes)
{
    int deleted = 0;
    auto* raw = new Counted(&deleted);
    EXPECT_EQ(raw->refCount(), 1u);
    {
        // adopt takes over the count of 1 from new and adds none; the copy makes it 2. The move
        // leaves it at 2, clearing owner drops it to 1, and the end of the scope releases the last
        // one.
        auto owner = CSmartRefCountPtr<Counted>::adopt(raw);
        CSmartRefCountPtr<Counted> copy = owner;
        EXPECT_EQ(raw->refCount(), 2u);
        CSmartRefCountPtr<Counted> moved = std::move(copy);
        EXPECT_TRUE(copy.isNull());
        EXPECT_EQ(raw->refCount(), 2u);
        owner = CSmartRefCountPtr<Counted>();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}
