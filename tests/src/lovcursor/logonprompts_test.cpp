/*
 * Drives MissingInfoHandler through the logon dialogue between a failing data connection and the
 * host. A failed logon is turned into a pending prompt group named after the connection,
 * getMissingInfo hands that group to the host, setMissingInfo takes it back with answers, and
 * updateTableLogonInfo writes the answers into a connection whose names match. The handler keeps
 * the pending and the answered groups between those calls, so the order of calls within a test is
 * part of what it checks. Failing again after an answer must discard that answer and ask once
 * more, and the remaining cases cover name fallbacks, password encoding and keeping the password
 * out of diagnostics.
 */
#include "handlerworld.h"

#include "lovcursor/passworddecoder.h"
#include "tavu_util/lib/scrambler.h"

#include <gtest/gtest.h>

namespace
{
// Both constants must spell the same text: the UTF-16 one goes through the COM interfaces, while
// the UTF-8 one is what gets searched for in the written diagnostics.
constexpr char16_t kSecret[] = u"Tiger#Secret42";
constexpr char kSecretUtf8[] = "Tiger#Secret42";

// The "z" form of a password: its UTF-16 bytes scrambled into text.
CComBSTR encodedPassword(const std::u16string& password)
{
    // Reserves four characters for each started group of three bytes, plus eight spare. The 14
    // characters of kSecret are 28 bytes, so (28 + 2) / 3 = 10 groups and 40 + 8 = 48 characters.
    std::string text(4 * ((password.size() * 2 + 2) / 3) + 8, '\0');
    UINT capacity = static_cast<UINT>(text.size());
    // The length is in bytes and leaves out the terminator. The capacity goes in as the room
    // available and comes back as the length written, which the resize below relies on to drop the
    // unused tail.
    EXPECT_EQ(scrambleToText(reinterpret_cast<const BYTE*>(password.data()), static_cast<UINT>(password.size() * 2),
                             text.data(), &capacity), 1);
    text.resize(capacity);
    return CComBSTR(SWCharString::fromUtf8(text).c_str());
}

class LogonPrompts : public HandlerWorld
{
protected:
    // The pending groups as the host receives them.
    CComPtr<IPromptGroups> pending(MissingInfoHandler& handler)
    {
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value. After a failure the caller may therefore receive a null collection.
        CComPtr<IPromptGroups> groups;
        EXPECT_EQ(handler.getMissingInfo(&groups), S_OK);
        return groups;
    }
};
} // namespace

TEST_F(LogonPrompts, FailedLogonBecomesSixPromptsLabelledInTheHandlersLocale)
{
    const ULONG german = 1031;
    MissingInfoHandler handler(&german);
    CComPtr<IVELConnectionInfo> info = connection(u"ktdb_odbc.dll", u"srv1", u"sales", u"scott", kSecret);
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);

    CComPtr<IPromptGroups> groups = pending(handler);
    // Driver, server and database make up the name, each closed by a semicolon. The user is not
    // part of it, so two failures that differ just in the user share one group.
    ASSERT_EQ(groupNames(groups), std::vector<std::u16string>{u"Logon:Driver Name=ktdb_odbc.dll;Server Name=srv1;Database Name=sales;"});
    CComPtr<IPromptGroup> group = groupAt(groups, 0);
    CComBSTR description;
    group->get_Description(&description);
    EXPECT_EQ(text(description), u"srv1");

    struct Expected
    {
        const char16_t* name;
        const char16_t* label;
        const char16_t* value;
        // An empty mask leaves the prompt open for input, as for the user name and password;
        // "disabled" and "hidden" mark those the user is not meant to fill in.
        const char16_t* mask;
        VARIANT_BOOL password;
    };
    // The rows are compared by index, so their order is the order in which the handler must add
    // the prompts. The password row expects an empty value although the connection was given
    // kSecret.
    const Expected expected[] = {
        {u"Server Name", u"Servername", u"srv1", u"disabled", VARIANT_FALSE},
        {u"Database Name", u"Datenbankname", u"sales", u"disabled", VARIANT_FALSE},
        {u"Driver Name", u"Treibername", u"ktdb_odbc.dll", u"hidden", VARIANT_FALSE},
        {u"User Name", u"Benutzername", u"scott", u"", VARIANT_FALSE},
        {u"Password", u"Kennwort", u"", u"", VARIANT_TRUE},
        {u"BUseSSOKey", u"Einmalanmeldung verwenden", u"false", u"disabled", VARIANT_FALSE},
    };
    CComPtr<IPrompts> prompts;
    group->get_prompts(&prompts);
    LONG count = 0;
    prompts->get_Count(&count);
    // This has to stop the test on a mismatch, because count also bounds the index into expected,
    // and a seventh prompt would read past the array.
    ASSERT_EQ(count, 6);
    for (LONG i = 0; i < count; ++i)
    {
        const Expected& e = expected[i];
        CComPtr<IPrompt> prompt;
        prompts->get_Item(i, &prompt);
        CComBSTR name, label, mask;
        prompt->get_Name(&name);
        prompt->get_Description(&label);
        prompt->get_EditMask(&mask);
        // Starts at a value other than the expected string type, so a getter that reports success
        // without writing its result is noticed. The zeros below do the same for the two flags
        // expected to be VARIANT_TRUE.
        ParameterValueType type = ParameterValueType_Number;
        VARIANT_BOOL isPassword = 0, custom = 0, discrete = 0;
        prompt->get_ValueType(&type);
        prompt->get_IsPassword(&isPassword);
        prompt->get_AllowCustomValue(&custom);
        prompt->get_AllowDiscreteValue(&discrete);
        EXPECT_EQ(text(name), e.name);
        EXPECT_EQ(text(label), e.label) << utf8(e.name);
        EXPECT_EQ(firstValue(prompt), e.value) << utf8(e.name);
        EXPECT_EQ(text(mask), e.mask) << utf8(e.name);
        EXPECT_EQ(isPassword, e.password) << utf8(e.name);
        EXPECT_EQ(type, ParameterValueType_String);
        EXPECT_EQ(custom, VARIANT_TRUE);
        EXPECT_EQ(discrete, VARIANT_TRUE);
    }
}

// Reuses one handler and mostly one connection, adding attributes step by step. Each step depends
// on those set before it, so the blocks cannot be reordered freely.
TEST_F(LogonPrompts, GroupNamesAndDatabaseFallbacks)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    MissingInfoHandler::ConnectionNames names;

    // A kind-5 connection names its server and database with the QE_ keys, the group with the usual words.
    ASSERT_EQ(handler.getNamesFromConnInfo(connection(u"X", u"S", u"D", u"u", u"p", 5), names), S_OK);
    EXPECT_EQ(text(names.groupName), u"Logon:Driver Name=X;Server Name=S;Database Name=D;");
    EXPECT_EQ(text(names.groupNameWithoutDriver), u"Logon:Server Name=S;Database Name=D;");

    // With no database name on the connection, the handler has to look for one elsewhere, and the
    // attributes below supply the candidates in turn.
    CComPtr<IVELConnectionInfo> info = connection(u"X", u"S", nullptr, u"u", u"p");
    CComPtr<IVELPropertyBag> attributes;
    info->get_Attributes(&attributes);
    attributes->put_StringValue(CComBSTR(u"Initial Catalog"), CComBSTR(u"catalog"));
    ASSERT_EQ(handler.getNamesFromConnInfo(info, names), S_OK);
    EXPECT_EQ(text(names.database), u"catalog");

    CComPtr<IVELPropertyBag> logon;
    logon.CoCreateInstance(CLSID_VELPropertyBag);
    // "Database" is stored before "DBQ", yet the value of "DBQ" is expected. The result thus
    // follows the handler's order of search and not the order of insertion.
    logon->put_StringValue(CComBSTR(u"Database"), CComBSTR(u"second"));
    logon->put_StringValue(CComBSTR(u"DBQ"), CComBSTR(u"first"));
    // The initial catalog is still set at this point, so getting "first" also shows that the logon
    // properties are consulted ahead of it.
    attributes->put_Item(CComBSTR(u"QE_LogonProperties"), CComVariant(static_cast<IUnknown*>(logon)));
    ASSERT_EQ(handler.getNamesFromConnInfo(info, names), S_OK);
    EXPECT_EQ(text(names.database), u"first");

    // A number where the name was looked for leaves the database empty, and its prompt hidden.
    CComPtr<IVELPropertyBag> numbers;
    numbers.CoCreateInstance(CLSID_VELPropertyBag);
    // The catalog from above remains available, but a value of the wrong type ends the search: the
    // handler does not fall through to "catalog".
    numbers->put_LongValue(CComBSTR(u"PreQEDatabaseName"), 7);
    attributes->put_Item(CComBSTR(u"QE_LogonProperties"), CComVariant(static_cast<IUnknown*>(numbers)));
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    CComPtr<IPrompt> database = promptOf(groupAt(groups, 0), u"Database Name");
    CComBSTR mask;
    database->get_EditMask(&mask);
    EXPECT_EQ(text(mask), u"hidden");
    // The wrong type is also reported as a failed assertion, recorded by its source text. The
    // exact comparison means that none of the earlier lookups in this test recorded one.
    EXPECT_EQ(assertions(), std::vector<std::string>{"VV_VT(databaseNameVal) == VT_BSTR || VV_VT(databaseNameVal) == VT_EMPTY"});

    // Here the property itself is a number where a property bag is needed. That makes the whole
    // lookup fail, unlike a number inside the bag, which merely leaves the name empty.
    attributes->put_Item(CComBSTR(u"QE_LogonProperties"), CComVariant(7));
    EXPECT_EQ(handler.getNamesFromConnInfo(info, names), E_UNEXPECTED);

    // Only exactly VARIANT_TRUE is single sign-on.
    attributes->put_BoolValue(CComBSTR(u"SSO Enabled"), 1);
    // The logon properties still hold the number 7 that has just caused E_UNEXPECTED. A direct
    // "Database Name" is found first, so the lookup succeeds and the sign-on value can be checked.
    attributes->put_StringValue(CComBSTR(u"Database Name"), CComBSTR(u"db"));
    ASSERT_EQ(handler.getNamesFromConnInfo(info, names), S_OK);
    // VARIANT_TRUE is -1, so the stored 1 is non-zero and yet counts as false.
    EXPECT_EQ(text(names.singleSignOn), u"false");
}

TEST_F(LogonPrompts, SecondFailureBeforeAnAnswerRefreshesTheOneGroup)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"first", kSecret);
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    // Changing the user keeps the group name the same, so the second failure must find the pending
    // group and update it instead of adding another.
    info->put_UserName(CComBSTR(u"second"));
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);

    CComPtr<IPromptGroups> groups = pending(handler);
    ASSERT_EQ(groupNames(groups).size(), 1u);
    EXPECT_EQ(firstValue(promptOf(groupAt(groups, 0), u"User Name")), u"second");
    CComBSTR label;
    promptOf(groupAt(groups, 0), u"User Name")->get_Description(&label);
    EXPECT_EQ(text(label), u"User Name");
}

TEST_F(LogonPrompts, AnswersReachExactlyTheConnectionsStillNeededAndOnlyWhatTheyChange)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> failing = connection(u"ktdb_odbc.dll", u"srv", u"db", u"scott", u"old");
    ASSERT_EQ(handler.handleTableLogonFailure(failing), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    CComPtr<IPromptGroup> group = groupAt(groups, 0);
    answer(group, u"User Name", u"alice");
    answer(group, u"Password", kSecret);
    // Deliberately capitalised: the comparison with "true" is case-sensitive, so this answer must
    // leave single sign-on off.
    answer(group, u"BUseSSOKey", u"True");
    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);

    // The next read: the failed connection again, and one of another database.
    CComPtr<IVELConnectionInfo> same = connection(u"ktdb_odbc.dll", u"srv", u"db", u"scott", u"old");
    CComPtr<IVELConnectionInfo> other = connection(u"ktdb_odbc.dll", u"srv", u"other", u"bob", u"bobs");
    // updateTableLogonInfo takes the pointer by reference and may exchange it for another
    // connection, as the query driver case shows. Passing a copy keeps the original at hand for
    // the checks.
    CComPtr<IVELConnectionInfo> sameRef = same;
    CComPtr<IVELConnectionInfo> otherRef = other;
    // Neither expected result is -1, so an output left unwritten cannot pass for 0 or 1.
    SHORT applied = -1;
    ASSERT_EQ(handler.updateTableLogonInfo(sameRef, &applied), S_OK);
    EXPECT_EQ(applied, 1);
    ASSERT_EQ(handler.updateTableLogonInfo(otherRef, &applied), S_OK);
    EXPECT_EQ(applied, 0);

    CComBSTR user, password;
    same->get_UserName(&user);
    same->get_Password(&password);
    EXPECT_EQ(text(user), u"alice");
    EXPECT_EQ(text(password), kSecret);
    EXPECT_EQ(attribute(same, u"Server Name"), u"srv");
    // -1 is VARIANT_TRUE, so the check for VARIANT_FALSE also fails if the getter writes nothing.
    VARIANT_BOOL sso = -1;
    CComPtr<IVELPropertyBag> attributes;
    same->get_Attributes(&attributes);
    attributes->get_BoolValue(CComBSTR(u"SSO Enabled"), &sso);
    EXPECT_EQ(sso, VARIANT_FALSE) << "\"True\" is not \"true\"";

    // Passing the address lets the getter overwrite the raw string pointer, so the string still
    // held from the first connection is freed beforehand.
    user.Empty();
    other->get_UserName(&user);
    EXPECT_EQ(text(user), u"bob");

    // Pending is empty after the answer: the host is asked for nothing more.
    CComPtr<IPromptGroups> after;
    ASSERT_EQ(handler.getMissingInfo(&after), S_OK);
    EXPECT_TRUE(groupNames(after).empty());
}

TEST_F(LogonPrompts, EncodedPasswordWinsAndDecodesUnlessEmpty)
{
    // One pair of answers, plain and encoded, given to the same group; both cases must end with
    // kSecret as the connection's password.
    struct Case { const char16_t* plain; CComBSTR encoded; };
    const Case cases[] = {
        {u"plain-loses", encodedPassword(kSecret)},
        {kSecret, CComBSTR(u"")}, // an empty encoded answer leaves the plain one
    };
    const ULONG english = 1033;
    for (const Case& c : cases)
    {
        // Each case gets its own handler, as the connections share their names and an answer kept
        // from the first case would match the second.
        MissingInfoHandler handler(&english);
        CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"scott", u"");
        ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
        CComPtr<IPromptGroups> groups = pending(handler);
        answer(groupAt(groups, 0), u"Password", c.plain);
        // In the first case the plain answer is a different text, so kSecret can come only from
        // decoding this one. In the second it can come only from the plain answer.
        answer(groupAt(groups, 0), u"EncPassword", c.encoded);
        ASSERT_EQ(handler.setMissingInfo(groups), S_OK);

        SHORT applied = 0;
        CComPtr<IVELConnectionInfo> ref = info;
        ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
        CComBSTR password;
        info->get_Password(&password);
        EXPECT_EQ(text(password), kSecret);
    }
}

TEST_F(LogonPrompts, ConnectionsFromGroupsAreANewCollectionWhateverTheOutArgumentHeld)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    ASSERT_EQ(handler.handleTableLogonFailure(connection(u"drv", u"srv", u"db", u"scott", u"")), S_OK);
    // Handing the group back unchanged is enough for it to count as answered, so one connection
    // can be created from it below.
    ASSERT_EQ(handler.setMissingInfo(pending(handler)), S_OK);

    // The caller's own collection is neither read nor appended to: it is replaced.
    CComPtr<IVELConnectionInfos> mine;
    ASSERT_EQ(mine.CoCreateInstance(CLSID_VELConnectionInfos), S_OK);
    // A borrowed pointer: mine keeps its own reference, so replacing out neither leaks nor
    // releases the caller's collection.
    IVELConnectionInfos* out = mine;
    ASSERT_EQ(handler.createConnectionInfosFromPromptGroups(&out), S_OK);
    CComPtr<IVELConnectionInfos> created;
    // Attach takes over the reference returned through out without adding one; a plain assignment
    // would add a second that nobody releases.
    created.Attach(out);
    ASSERT_TRUE(created);
    EXPECT_NE(created, mine.p);
    LONG count = -1;
    mine->get_Count(&count);
    EXPECT_EQ(count, 0);
    created->get_Count(&count);
    EXPECT_EQ(count, 1);

    // With no group answered the out argument is null, not what it held.
    MissingInfoHandler fresh(&english);
    // Filled again on purpose, so that the null expected below must have been written by the call.
    out = mine;
    ASSERT_EQ(fresh.createConnectionInfosFromPromptGroups(&out), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST_F(LogonPrompts, AnsweredWithoutPasswordLeavesItEmpty)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    // Starts with a password so that the check can tell clearing from leaving alone: an unanswered
    // password prompt overwrites it with nothing.
    CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"scott", u"was-there");
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);
    SHORT applied = 0;
    CComPtr<IVELConnectionInfo> ref = info;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    CComBSTR password;
    info->get_Password(&password);
    EXPECT_EQ(password.Length(), 0u);
    // Applying a group without a password passes through an assertion whose condition is the
    // literal 0. It is recorded once and does not keep the call from succeeding.
    EXPECT_EQ(assertions(), std::vector<std::string>{"0"});
}

TEST_F(LogonPrompts, QueryDriverPassesTheLogonToItsInnerConnection)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    // The driver name is in mixed case and must still be recognised as the query driver.
    CComPtr<IVELConnectionInfo> outer = connection(u"KTDB_Query.DLL", u"srv", u"db", u"scott", u"");
    CComPtr<IVELConnectionInfo> inner = connection(u"ktdb_odbc.dll", u"real", u"realdb", u"nobody", u"");
    CComPtr<IVELPropertyBag> attributes;
    outer->get_Attributes(&attributes);
    // The inner connection travels as an object in the outer one's attributes. Its server and
    // database differ from the outer's, so the answers below can be matched only by the outer
    // connection's names.
    attributes->put_Item(CComBSTR(u"Private Data"), CComVariant(static_cast<IUnknown*>(inner)));

    ASSERT_EQ(handler.handleTableLogonFailure(outer), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    answer(groupAt(groups, 0), u"User Name", u"alice");
    answer(groupAt(groups, 0), u"Password", kSecret);
    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);

    CComPtr<IVELConnectionInfo> ref = outer;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    // The reference went in as outer and comes back as inner, so the caller continues with the
    // connection that received the logon. IsEqualObject compares COM identity, not interface
    // pointers.
    EXPECT_TRUE(ref.IsEqualObject(inner));
    CComBSTR user, password;
    inner->get_UserName(&user);
    inner->get_Password(&password);
    EXPECT_EQ(text(user), u"alice");
    EXPECT_EQ(text(password), kSecret);
}

TEST_F(LogonPrompts, AnswerThatFailsAgainIsAskedForAgain)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"scott", u"");
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    answer(groupAt(groups, 0), u"Password", u"wrong");
    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);
    CComPtr<IVELConnectionInfo> ref = info;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);

    // The same connection fails after its answer was applied. The answered group must be dropped
    // and a new one become pending, otherwise the wrong password would be applied on each later
    // read.
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> again = pending(handler);
    ASSERT_EQ(groupNames(again).size(), 1u);
    // The rejected password is not offered back as a default.
    EXPECT_EQ(firstValue(promptOf(groupAt(again, 0), u"Password")), u"");
    // Finding an answer already known for a failing connection is recorded as an assertion, but
    // the handler carries on and asks again.
    EXPECT_EQ(assertions(), std::vector<std::string>{"knownLogonPG == NULL"});

    // A new connection with the same names would match the old answer if it were still kept; its
    // own password shows whether anything was written.
    CComPtr<IVELConnectionInfo> next = connection(u"drv", u"srv", u"db", u"scott", u"untouched");
    ref = next;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    EXPECT_EQ(applied, 0) << "the failing answer is no longer applied";
}

TEST_F(LogonPrompts, AnswerNamedWithoutDriverThatFailsAgainCanBeCorrected)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> info = connection(u"newdriver.dll", u"srv", u"db", u"scott", u"");

    // The host answers with a group named without the driver.
    CComPtr<IPromptGroups> answers;
    answers.CoCreateInstance(CLSID_PromptGroups);
    CComPtr<IPromptGroup> group;
    group.CoCreateInstance(CLSID_PromptGroup);
    // This is the form getNamesFromConnInfo returns as groupNameWithoutDriver. No failure was
    // reported beforehand, so the handler first learns of this logon from the host's answer.
    group->put_Name(CComBSTR(u"Logon:Server Name=srv;Database Name=db;"));
    CComPtr<IPrompts> prompts;
    prompts.CoCreateInstance(CLSID_Prompts);
    group->put_prompts(prompts);
    answer(group, u"Password", u"wrong");
    answers->Add(group);
    ASSERT_EQ(handler.setMissingInfo(answers), S_OK);

    CComPtr<IVELConnectionInfo> ref = info;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    // A group named without the driver applies to a connection that has one, so the lookup has to
    // try both names.
    ASSERT_EQ(applied, 1);

    // It fails: the stale answer goes, and the corrected one is what the next read gets.
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> pendingGroups = pending(handler);
    // The pending group carries the full name with the driver, while the stale answer had the
    // short one. Dropping answers by the full name alone would leave "wrong" beside "right".
    answer(groupAt(pendingGroups, 0), u"Password", u"right");
    ASSERT_EQ(handler.setMissingInfo(pendingGroups), S_OK);
    ref = info;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    CComBSTR password;
    info->get_Password(&password);
    EXPECT_EQ(text(password), u"right");
}

// Differs from the case before in that a failure was reported first, so a pending group under the
// full name and an answer under the short name exist side by side when the logon fails again.
TEST_F(LogonPrompts, AnswerWithoutDriverBesideItsPendingGroupThatFailsAgainCanBeCorrected)
{
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"scott", u"");
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);

    // The host answers with a group named without the driver; the group named with it stays pending.
    CComPtr<IPromptGroups> answers;
    answers.CoCreateInstance(CLSID_PromptGroups);
    CComPtr<IPromptGroup> group;
    group.CoCreateInstance(CLSID_PromptGroup);
    group->put_Name(CComBSTR(u"Logon:Server Name=srv;Database Name=db;"));
    CComPtr<IPrompts> prompts;
    prompts.CoCreateInstance(CLSID_Prompts);
    group->put_prompts(prompts);
    answer(group, u"Password", u"wrong");
    answers->Add(group);
    ASSERT_EQ(handler.setMissingInfo(answers), S_OK);
    CComPtr<IVELConnectionInfo> ref = info;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    ASSERT_EQ(applied, 1);

    // It fails while its pending group is still there: the pending group is refreshed, and the
    // failing answer goes, so that the answer given through the pending group is the one applied.
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    // The short-named answer is noticed even though the failure also finds a pending group;
    // stopping at the pending group would keep the failing answer alive.
    EXPECT_EQ(assertions(), std::vector<std::string>{"knownLogonPG == NULL"});
    CComPtr<IPromptGroups> pendingGroups = pending(handler);
    // The earlier group is reused, so the host sees one request for this connection and not two.
    ASSERT_EQ(groupNames(pendingGroups).size(), 1u);
    answer(groupAt(pendingGroups, 0), u"Password", u"right");
    ASSERT_EQ(handler.setMissingInfo(pendingGroups), S_OK);
    ref = info;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    CComBSTR password;
    info->get_Password(&password);
    EXPECT_EQ(text(password), u"right");
}

TEST_F(LogonPrompts, PasswordNeverReachesTracesLogsOrErrorInformation)
{
    setenv("KTLOV_TRACE_FILES", "*", 1);
    SLogger::Initialize();
    const ULONG english = 1033;
    MissingInfoHandler handler(&english);
    CComPtr<IVELConnectionInfo> info = connection(u"drv", u"srv", u"db", u"scott", kSecret);
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    CComPtr<IPromptGroups> groups = pending(handler);
    EXPECT_EQ(firstValue(promptOf(groupAt(groups, 0), u"Password")), u"") << "the connection's password stays out";
    answer(groupAt(groups, 0), u"EncPassword", encodedPassword(kSecret));
    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);
    CComPtr<IVELConnectionInfo> ref = info;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    // Failing once more takes the handler through discarding an answer that holds the password,
    // another path that could write it out.
    ASSERT_EQ(handler.handleTableLogonFailure(info), S_OK);
    // A null group makes the call fail, so that error reporting is exercised as well as the
    // successful paths.
    EXPECT_EQ(handler.updateConnInfoFromPromptGroup(nullptr, info), E_POINTER);

    const std::string written = diagnostics();
    // Guards the searches below: with tracing off the output would lack the password for the wrong
    // reason and they would pass without testing anything.
    EXPECT_NE(written.find("findPromptGroupByName"), std::string::npos) << "traces were written";
    EXPECT_EQ(written.find(kSecretUtf8), std::string::npos);
    // The scrambled text is looked for too, because it can be decoded back into the password.
    EXPECT_EQ(written.find(utf8(text(encodedPassword(kSecret)))), std::string::npos);
    CComPtr<IErrorInfo> error;
    // Error information need not be present, since GetErrorInfo returns S_FALSE when the thread
    // has none; the description is checked just when there is one.
    if (GetErrorInfo(0, &error) == S_OK && error)
    {
        CComBSTR description;
        error->GetDescription(&description);
        EXPECT_EQ(utf8(text(description)).find(kSecretUtf8), std::string::npos);
    }
    // The environment belongs to the whole process, so the setting is removed before other tests
    // run.
    unsetenv("KTLOV_TRACE_FILES");
}
