/*
 * Tests how MissingInfoHandler trades prompt groups with its host. Failed logons leave groups
 * pending, getMissingInfo hands their collection out, the host writes answers into it,
 * setMissingInfo takes it back, and updateTableLogonInfo then applies the answers to a connection.
 * The fixture builds groups and collections by hand, so that merging and lookup can be tested
 * without a logon. Further tests cover prompt helpers, value type mappings and the locale. A stub
 * collection that throws shows that exceptions end as result codes.
 */
#include "handlerworld.h"

#include <gtest/gtest.h>

namespace
{
class MissingInfoExchange : public HandlerWorld
{
protected:
    // The empty prompts collection is attached before any answer is written, so answer() finds one
    // to work on. The prompt made here is called P and not Password, so a logon group built this
    // way carries an answer but no password.
    static CComPtr<IPromptGroup> namedGroup(const char16_t* name, const char16_t* answerText = nullptr)
    {
        CComPtr<IPromptGroup> group;
        group.CoCreateInstance(CLSID_PromptGroup);
        group->put_Name(CComBSTR(name));
        CComPtr<IPrompts> prompts;
        prompts.CoCreateInstance(CLSID_Prompts);
        group->put_prompts(prompts);
        if (answerText)
            answer(group, u"P", answerText);
        return group;
    }

    // Takes raw pointers, so calls can pass temporary smart pointers: those live until the end of
    // the full expression, which is after each Add has run.
    static CComPtr<IPromptGroups> collection(std::initializer_list<IPromptGroup*> groups)
    {
        CComPtr<IPromptGroups> out;
        out.CoCreateInstance(CLSID_PromptGroups);
        for (IPromptGroup* g : groups)
            out->Add(g);
        return out;
    }

    // Two pending logon groups, as failed logons leave them.
    void failTwoLogons(MissingInfoHandler& handler)
    {
        // The two connections differ in the server alone, and that is enough to give two groups. A
        // failed ASSERT here leaves just this helper, not the test that called it.
        ASSERT_EQ(handler.handleTableLogonFailure(connection(u"d", u"s1", u"db", u"u", u"")), S_OK);
        ASSERT_EQ(handler.handleTableLogonFailure(connection(u"d", u"s2", u"db", u"u", u"")), S_OK);
    }

    const ULONG m_locale = 1033;
};
} // namespace

TEST_F(MissingInfoExchange, NothingPendingLeavesTheHostsVariableAlone)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IPromptGroups> groups;
    EXPECT_EQ(handler.getMissingInfo(&groups), S_OK);
    EXPECT_FALSE(groups);
    CComPtr<IPromptGroups> mine = collection({});
    // A borrowed pointer without a reference of its own. The handler has nothing to hand out, so
    // it must neither release nor replace it; mine still owns the collection afterwards.
    IPromptGroups* passed = mine;
    EXPECT_EQ(handler.getMissingInfo(&passed), S_OK);
    EXPECT_EQ(passed, mine.p);
    EXPECT_EQ(handler.getMissingInfo(nullptr), E_POINTER);
    EXPECT_EQ(handler.setMissingInfo(nullptr), E_POINTER);
    EXPECT_EQ(handler.setMissingInfo(collection({})), S_OK);
}

TEST_F(MissingInfoExchange, PendingCollectionItselfIsHandedOutOnceIntoANullVariable)
{
    MissingInfoHandler handler(&m_locale);
    failTwoLogons(handler);
    CComPtr<IPromptGroups> first;
    ASSERT_EQ(handler.getMissingInfo(&first), S_OK);
    // Set to a collection already held, so the variable is not null. With something pending the
    // handler refuses to overwrite it and returns E_UNEXPECTED, where an empty handler returned
    // S_OK for the same kind of variable.
    IPromptGroups* again = first;
    EXPECT_EQ(handler.getMissingInfo(&again), E_UNEXPECTED);
    // The refused call has not used up the pending collection: a null variable still receives the
    // very object that was handed out first.
    CComPtr<IPromptGroups> second;
    ASSERT_EQ(handler.getMissingInfo(&second), S_OK);
    EXPECT_TRUE(first.IsEqualObject(second));
}

TEST_F(MissingInfoExchange, AnswersInTheVeryCollectionHandedOutAreKept)
{
    MissingInfoHandler handler(&m_locale);
    failTwoLogons(handler);
    CComPtr<IPromptGroups> groups;
    ASSERT_EQ(handler.getMissingInfo(&groups), S_OK);
    answer(groupAt(groups, 0), u"Password", u"one");
    answer(groupAt(groups, 1), u"Password", u"two");
    // Read before the groups go back, because the exchange empties what is pending. The check for
    // two names at the end therefore proves that there was something to empty.
    const std::vector<std::u16string> answered = groupNames(groups);

    ASSERT_EQ(handler.setMissingInfo(groups), S_OK);

    for (const char16_t* server : {u"s1", u"s2"})
    {
        CComPtr<IVELConnectionInfo> info = connection(u"d", server, u"db", u"u", u"");
        // The handler gets a second pointer to the same connection, which leaves info to the test
        // whatever the call does with its argument.
        CComPtr<IVELConnectionInfo> ref = info;
        SHORT applied = 0;
        ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
        EXPECT_EQ(applied, 1) << utf8(server);
    }
    CComPtr<IPromptGroups> after;
    ASSERT_EQ(handler.getMissingInfo(&after), S_OK);
    EXPECT_TRUE(groupNames(after).empty());
    EXPECT_EQ(answered.size(), 2u);
}

// The first set stores copies, so a later edit of a is not seen. The second set meets a stored
// group of the same name and puts b itself in its place, so an edit made after the call still
// reaches the connection.
TEST_F(MissingInfoExchange, FirstAnswersAreCopiedLaterOnesShared)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IPromptGroup> a = namedGroup(u"Logon:Server Name=s;Database Name=d;", u"x");
    ASSERT_EQ(handler.setMissingInfo(collection({a})), S_OK);
    answer(a, u"Password", u"changed by the host");

    CComPtr<IVELConnectionInfo> info = connection(u"d", u"s", u"d", u"u", u"");
    CComPtr<IVELConnectionInfo> ref = info;
    SHORT applied = 0;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    CComBSTR password;
    info->get_Password(&password);
    EXPECT_EQ(password.Length(), 0u) << "the deep copy has no password prompt";

    CComPtr<IPromptGroup> b = namedGroup(u"Logon:Server Name=s;Database Name=d;", u"x");
    ASSERT_EQ(handler.setMissingInfo(collection({b})), S_OK);
    answer(b, u"Password", u"later");
    // Points ref at the same connection again, so that the second update does not depend on what
    // the first one left in it.
    ref = info;
    ASSERT_EQ(handler.updateTableLogonInfo(ref, &applied), S_OK);
    // The address operator of CComBSTR does not free the old string, so it has to be emptied
    // before the getter writes to it again.
    password.Empty();
    info->get_Password(&password);
    EXPECT_EQ(text(password), u"later");
}

// Each incoming group removes one group of its name, and with VARIANT_TRUE the incoming groups are
// then appended. Here A, A, B meets two groups A: both old ones go, B stays, and the new ones
// follow, giving B, A, A. With VARIANT_FALSE nothing is appended: A, A, C loses one A to the
// incoming A, while a matches nothing, which leaves A, C.
TEST_F(MissingInfoExchange, MergeRemovesOnePerIncomingAndTheLastOfANameWins)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IPromptGroups> target = collection({namedGroup(u"A"), namedGroup(u"A"), namedGroup(u"B")});
    CComPtr<IPromptGroup> last = namedGroup(u"A", u"2");
    ASSERT_EQ(handler.mergePromptGroups(target, collection({namedGroup(u"A", u"1"), last}), VARIANT_TRUE), S_OK);
    EXPECT_EQ(groupNames(target), (std::vector<std::u16string>{u"B", u"A", u"A"}));
    EXPECT_TRUE(groupAt(target, 2).IsEqualObject(last));

    CComPtr<IPromptGroups> pendingSet = collection({namedGroup(u"A"), namedGroup(u"A"), namedGroup(u"C")});
    ASSERT_EQ(handler.mergePromptGroups(pendingSet, collection({namedGroup(u"A"), namedGroup(u"a")}), VARIANT_FALSE), S_OK);
    EXPECT_EQ(groupNames(pendingSet), (std::vector<std::u16string>{u"A", u"C"})) << "names differing in case do not match";
}

TEST_F(MissingInfoExchange, LookupPrefersTheFirstGroupMatchingEitherName)
{
    MissingInfoHandler handler(&m_locale);
    // Both names occur in the collection, the alternative one first. Index 0 shows that position
    // decides, not which of the two names was asked for.
    CComPtr<IPromptGroups> groups = collection({namedGroup(u"alt"), namedGroup(u"name")});
    LONG index = -1;
    CComPtr<IPromptGroup> found;
    ASSERT_EQ(handler.findPromptGroupByName(CComBSTR(u"name"), groups, &index, &found, CComBSTR(u"alt")), S_OK);
    EXPECT_EQ(index, 0);
    // Released so that the next call starts from null. A miss also returns S_OK, so a caller has
    // to test the group: the index reads 0 here just as it did for the hit.
    found.Release();
    ASSERT_EQ(handler.findPromptGroupByName(CComBSTR(u"Name"), groups, &index, &found, CComBSTR(u"")), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(index, 0);
}

TEST_F(MissingInfoExchange, PromptHelpers)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IPrompt> prompt;
    // An empty description falls back to the name of the prompt, so the host has something to
    // show.
    ASSERT_EQ(handler.createPrompt(CComBSTR(u"Region"), CComBSTR(u""), ParameterValueType_Number, &prompt), S_OK);
    CComBSTR description;
    prompt->get_Description(&description);
    EXPECT_EQ(text(description), u"Region");

    // Both permissions are switched on first, so the two VARIANT_FALSE results below can only come
    // from setPromptDiscreteValue clearing them.
    prompt->put_AllowRangeValue(VARIANT_TRUE);
    prompt->put_AllowMultipleValues(VARIANT_TRUE);
    ASSERT_EQ(handler.setPromptDiscreteValue(prompt, CComBSTR(u"7"), VARIANT_FALSE), S_OK);
    VARIANT_BOOL range = -1, multiple = -1;
    prompt->get_AllowRangeValue(&range);
    prompt->get_AllowMultipleValues(&multiple);
    EXPECT_EQ(range, VARIANT_FALSE);
    EXPECT_EQ(multiple, VARIANT_FALSE);
    CComVariant typed;
    ASSERT_EQ(handler.getPromptTypedValue(prompt, &typed), S_OK);
    EXPECT_EQ(typed.vt, VT_R8);
    EXPECT_EQ(typed.dblVal, 7.0);

    // A prompt that was never given a value makes getPromptValue fail; it does not pass for an
    // empty answer.
    CComPtr<IPrompt> bare;
    handler.createPrompt(CComBSTR(u"x"), nullptr, ParameterValueType_String, &bare);
    CComBSTR value;
    EXPECT_TRUE(FAILED(handler.getPromptValue(bare, &value)));
}

TEST_F(MissingInfoExchange, ValueTypeNamesAndMappings)
{
    struct Case
    {
        LONG type;
        const char16_t* name;
        HRESULT mapped;
        ParameterValueType parameterType;
    };
    // A null name marks a type that must be refused. The list has the gaps at 14 and 19 as well as
    // negative numbers, down to the smallest LONG, which is written as a subtraction because
    // 2147483648 does not fit the type.
    const Case cases[] = {
        {0, u"int8sField", S_OK, ParameterValueType_Number},
        {7, u"currencyField", S_OK, ParameterValueType_Number},
        {8, u"booleanField", S_OK, ParameterValueType_Boolean},
        {9, u"dateField", S_OK, ParameterValueType_Date},
        {10, u"timeField", S_OK, ParameterValueType_Time},
        {13, u"persistentMemoField", S_OK, ParameterValueType_String},
        {14, nullptr, E_UNEXPECTED, ParameterValueType_String},
        {15, u"dateTimeField", S_OK, ParameterValueType_DateTime},
        {18, u"int64uField", S_OK, ParameterValueType_Number},
        {19, nullptr, E_UNEXPECTED, ParameterValueType_String},
        {-1, nullptr, E_UNEXPECTED, ParameterValueType_String},
        {-2147483647 - 1, nullptr, E_UNEXPECTED, ParameterValueType_String},
    };
    for (const Case& c : cases)
    {
        const auto type = static_cast<KtFieldValueTypeEnum>(c.type);
        CComBSTR unchanged(u"unchanged");
        // Borrows the string of unchanged. A refused type must leave this pointer alone, so it is
        // freed below only if it was replaced; otherwise unchanged would free the same string a
        // second time.
        BSTR name = unchanged;
        const HRESULT named = MissingInfoHandler::getFieldValueTypeName(type, &name);
        EXPECT_EQ(text(name), c.name ? c.name : u"unchanged") << c.type;
        EXPECT_EQ(named, c.name ? S_OK : E_UNEXPECTED) << c.type;
        if (name != unchanged.m_str)
            SysFreeString(name);
        // Starts as Boolean, while the refused types expect String, so the mapping must write its
        // fallback even when it returns E_UNEXPECTED.
        ParameterValueType parameterType = ParameterValueType_Boolean;
        EXPECT_EQ(MissingInfoHandler::toParameterValueType(type, &parameterType), c.mapped) << c.type;
        EXPECT_EQ(parameterType, c.parameterType) << c.type;
    }
    // Values outside the known range fall back: bound type 3 becomes 0 and still returns S_OK, and
    // sorting type 7 becomes NoSort.
    LONG bound = -1;
    EXPECT_EQ(MissingInfoHandler::toPromptBoundType(2, &bound), S_OK);
    EXPECT_EQ(bound, 2);
    EXPECT_EQ(MissingInfoHandler::toFieldBoundType(3, &bound), S_OK);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(MissingInfoHandler::toPromptSortingType(6), ParameterSortingType_DateTimeDescending);
    EXPECT_EQ(MissingInfoHandler::toPromptSortingType(7), ParameterSortingType_NoSort);
    EXPECT_EQ(assertions(), (std::vector<std::string>{"FALSE", "FALSE"}));
}

TEST_F(MissingInfoExchange, LocaleIsCopiedAtCreation)
{
    ULONG locale = 1031;
    MissingInfoHandler handler(&locale);
    locale = 1033;
    EXPECT_EQ(handler.localeID(), 1031u);
}

namespace
{
// A collection whose every read runs out of memory, as a string copy inside the exchange would.
class ExhaustedGroups : public IPromptGroups
{
public:
    // Adds no reference, which does no harm because AddRef and Release return fixed numbers. The
    // object lives on the stack of the test and must never delete itself.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IPromptGroups) ? static_cast<IPromptGroups*>(this) : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Item(LONG, IPromptGroup**) override { throw std::bad_alloc(); }
    // AtlThrow raises a CAtlException, while the reads throw std::bad_alloc. The handler has to
    // turn either kind into a result code if it meets it.
    HRESULT STDMETHODCALLTYPE Add(IPromptGroup*) override { AtlThrow(E_OUTOFMEMORY); }
    HRESULT STDMETHODCALLTYPE Remove(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IPromptGroups*, VARIANT_BOOL) override { throw std::bad_alloc(); }
};
} // namespace

TEST_F(MissingInfoExchange, RunningOutOfMemoryIsAResultNotAnException)
{
    MissingInfoHandler handler(&m_locale);
    ExhaustedGroups exhausted;
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = handler.setMissingInfo(&exhausted));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    CComPtr<IPromptGroups> target = collection({namedGroup(u"A")});
    EXPECT_NO_THROW(hr = handler.mergePromptGroups(target, &exhausted, VARIANT_TRUE));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
}
