/*
 * Tests the linked error record: building it from UTF-8, code-paged and UTF-16 text, copying a
 * whole chain, and overwriting a record in place with SetDbErrorInfo. One helper builds chains and
 * another flattens them to strings, so a single vector comparison covers order, text and codes. A
 * record owns what hangs from childError, which is why the tests free only the head.
 */
#include "dbdll/dberror.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Links the records in list order; only the first is held by the unique_ptr, the others by their
// predecessor. An empty list gives a null head.
std::unique_ptr<DbErrorInfo> chain(std::initializer_list<std::pair<uint32_t, const char16_t*>> records)
{
    std::unique_ptr<DbErrorInfo> head;
    DbErrorInfo* tail = nullptr;
    for (const auto& [code, text] : records)
    {
        DbErrorInfo* record = new DbErrorInfo(code, text);
        if (tail)
            tail->childError = record;
        else
            head.reset(record);
        tail = record;
    }
    return head;
}

std::vector<std::u16string> messages(const DbErrorInfo* e)
{
    std::vector<std::u16string> out;
    // Only the last decimal digit of the code is shown, so 600 and 10 would both read as 0; chains
    // compared this way need single-digit codes.
    for (; e; e = e->childError)
        out.push_back(std::u16string(e->errmsg ? e->errmsg : u"<none>") + u":" + static_cast<char16_t>(u'0' + e->errCode % 10));
    return out;
}
} // namespace

TEST(DbErrorInfo, ConstructorsAndDeepCopies)
{
    const DbErrorInfo narrow(600, "caf\xc3\xa9");
    EXPECT_EQ(std::u16string(narrow.errmsg), u"caf\u00e9");
    // A lone E9 byte is not valid UTF-8 but is U+00E9 in Windows-1252, so the result depends on
    // the page list.
    const DbErrorInfo paged(601, "\xe9", new DbCodePageList{{12345, CP_WINDOWS_1252}});
    EXPECT_EQ(std::u16string(paged.errmsg), u"\u00e9");
    const DbErrorInfo none(10, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(none.errmsg, nullptr);

    auto three = chain({{1, u"a"}, {2, u"b"}, {3, u"c"}});
    three->nativeCode = -5;
    DbErrorInfo copy(three.get());
    EXPECT_EQ(messages(&copy), (std::vector<std::u16string>{u"a:1", u"b:2", u"c:3"}));
    EXPECT_EQ(copy.nativeCode, -5);
    EXPECT_NE(copy.childError, three->childError);
    EXPECT_EQ(three->last()->errCode, 3u);
    // The last record of a chain returns itself from last().
    EXPECT_EQ(copy.childError->childError->last(), copy.childError->childError);

    const DbErrorInfo empty(static_cast<const DbErrorInfo*>(nullptr));
    EXPECT_EQ(empty.errCode, 0u);
    EXPECT_EQ(empty.nativeCode, 0);
    EXPECT_EQ(empty.childError, nullptr);
}

TEST(SetDbErrorInfo, AttachesACopyOfTheCause)
{
    DbErrorInfo target(1, u"old");
    target.nativeCode = 42;
    target.childError = new DbErrorInfo(9, u"stale");
    SetDbErrorInfo(target, 600, nullptr, nullptr);
    EXPECT_EQ(target.errCode, 600u);
    EXPECT_EQ(target.errmsg, nullptr);
    EXPECT_EQ(target.childError, nullptr);
    EXPECT_EQ(target.nativeCode, 42);

    auto cause = chain({{2, u"b"}, {3, u"c"}, {4, u"d"}});
    SetDbErrorInfo(target, 1, u"top", cause.get());
    // Freeing the cause before the comparison means the target can pass only with records of its
    // own.
    cause.reset();
    EXPECT_EQ(messages(&target), (std::vector<std::u16string>{u"top:1", u"b:2", u"c:3", u"d:4"}));
}

// The target's own message and chain are valid arguments: they are copied before they are released.
TEST(SetDbErrorInfo, OwnMessageAndChainAreKept)
{
    DbErrorInfo target(1, u"message");
    target.childError = new DbErrorInfo(2, u"cause");
    SetDbErrorInfo(target, 5, target.errmsg, target.childError);
    EXPECT_EQ(messages(&target), (std::vector<std::u16string>{u"message:5", u"cause:2"}));
    // The target is its own cause here, so its former state has to be copied before the new code
    // and message overwrite it.
    SetDbErrorInfo(target, 6, u"again", &target);
    EXPECT_EQ(messages(&target), (std::vector<std::u16string>{u"again:6", u"message:5", u"cause:2"}));
}

TEST(DbErrorInfo, LongChainsCopyAndReleaseWithoutRecursion)
{
    DbErrorInfo head(0, u"head");
    DbErrorInfo* tail = &head;
    // Copying or releasing these 200,001 linked records with one nested call each could exhaust
    // the stack; both chains are also released when the test ends.
    for (int i = 0; i < 200000; ++i)
        tail = tail->childError = new DbErrorInfo(1, static_cast<const char16_t*>(nullptr));
    DbErrorInfo copy(&head);
    EXPECT_EQ(copy.last()->errCode, 1u);
}
