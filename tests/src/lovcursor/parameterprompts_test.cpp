/*
 * Follows report parameters through MissingInfoHandler in both directions. On the way out
 * addParameterPromptGroups turns each parameter field into a prompt group, which getMissingInfo
 * hands to the host. On the way back setMissingInfo stores the answered groups, and
 * getResolvedParameterFields, applyResolvedParameterValues and
 * createParameterFieldsFromPromptGroups make engine values of them. The tests check that settings,
 * limits and pick lists arrive, that a group is added once, and that unanswered parameters are
 * left alone.
 */
#include "handlerworld.h"

#include <gtest/gtest.h>

namespace
{
// A parameter field as the engine reports it.
CComPtr<IVELParameterField> parameterField(const char16_t* name, KtFieldValueTypeEnum type, const char16_t* description)
{
    CComPtr<IVELParameterField> field;
    EXPECT_EQ(field.CoCreateInstance(CLSID_VELParameterField), S_OK);
    field->put_Name(CComBSTR(name));
    field->put_Type(type);
    field->put_Description(CComBSTR(description));
    return field;
}

// A null description means that none is set at all, which is not the same call as setting an empty
// one.
CComPtr<IVELValue> engineValue(const CComVariant& value, const char16_t* description)
{
    CComPtr<IVELValue> v;
    v.CoCreateInstance(CLSID_VELValue);
    v->put_Value(value);
    if (description)
        v->put_Description(CComBSTR(description));
    return v;
}

CComPtr<IVELFields> fieldsOf(std::initializer_list<IVELField*> items)
{
    CComPtr<IVELFields> fields;
    fields.CoCreateInstance(CLSID_VELFields);
    for (IVELField* f : items)
        fields->Add(f);
    return fields;
}

class ParameterPrompts : public HandlerWorld
{
protected:
    // Flattens the two cells of a pick list row to text, so rows can be compared at a glance. A
    // single value gives its text; a range gives start, end and both bound types as digits, so 10
    // to 20 with bounds 1 and 2 reads 10..20 12. A cell of neither kind adds nothing, which makes
    // the row too short to match.
    static std::vector<std::u16string> row(IPromptPickList* list, LONG index)
    {
        CComPtr<IValues> cells;
        EXPECT_EQ(list->get_Row(index, &cells), S_OK);
        std::vector<std::u16string> out;
        for (LONG i = 0; i < 2; ++i)
        {
            CComPtr<IValue> cell;
            cells->get_Item(i, &cell);
            if (CComQIPtr<IDiscreteValue> d{cell})
            {
                CComBSTR s;
                d->get_Value(&s);
                out.push_back(text(s));
            }
            else if (CComQIPtr<IRangeValue> r{cell})
            {
                CComBSTR start, end;
                // Bounds that the getters do not write would show up as a slash, the character
                // before 0, and so fail the comparison.
                LONG lower = -1, upper = -1;
                r->get_StartValue(&start);
                r->get_EndValue(&end);
                r->get_LowerBoundType(&lower);
                r->get_UpperBoundType(&upper);
                out.push_back(text(start) + u".." + text(end) + u" " + char16_t(u'0' + lower) + char16_t(u'0' + upper));
            }
        }
        return out;
    }

    const ULONG m_locale = 1033;
};
} // namespace

TEST_F(ParameterPrompts, FieldBecomesOneGroupOfOnePromptWithRulesLimitsAndPickList)
{
    MissingInfoHandler handler(&m_locale);
    // The settings are picked so that each leaves a visible trace in the prompt: range kind 2
    // allows single values and ranges, value display 0 hides the value column, and sort type 2
    // means descending. Sort column 7 lies beyond the two columns of the pick list, and the list
    // ends up sorted by index 1.
    CComPtr<IVELParameterField> field = parameterField(u"Region", numberField, u"Sales region");
    field->put_AllowMultipleValues(VARIANT_TRUE);
    field->put_AllowNullValue(VARIANT_TRUE);
    field->put_EditMask(CComBSTR(u"999"));
    field->put_AllowCustomValues(VARIANT_FALSE);
    field->put_ValueRangeKind(2);
    field->put_ValueDisplay(0);
    field->put_SortType(2);
    field->put_SortColumn(7);
    CComPtr<IVELValues> defaults;
    // Values are added straight to the collection that the getter returns; they reach the prompt
    // without being set back on the field.
    field->get_DefaultValues(&defaults);
    defaults->Add(engineValue(CComVariant(1.5), u"North"));
    // A field placed among the values is neither a single value nor a range. It stands between two
    // good items to show that it is skipped and that the range after it still arrives.
    CComPtr<IVELField> notAValue;
    notAValue = parameterField(u"x", stringField, u"");
    defaults->Add(notAValue);
    defaults->AddRange(CComVariant(10.0), 1, CComVariant(20.0), 2);
    field->put_MinimumValue(engineValue(CComVariant(1.0), nullptr));
    field->put_MaximumValue(engineValue(CComVariant(99.0), nullptr));

    ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({field})), S_OK);
    CComPtr<IPromptGroups> groups;
    ASSERT_EQ(handler.getMissingInfo(&groups), S_OK);
    // The name is made of the parameter name, the name of its value type and its description, each
    // closed by a semicolon. It is the key by which later calls recognise the group.
    ASSERT_EQ(groupNames(groups), std::vector<std::u16string>{u"Parameter:Region;numberField;Sales region;"});
    CComPtr<IPromptGroup> group = groupAt(groups, 0);
    CComPtr<IPrompts> prompts;
    group->get_prompts(&prompts);
    LONG count = 0;
    prompts->get_Count(&count);
    ASSERT_EQ(count, 1);
    CComPtr<IPrompt> prompt = promptOf(group, u"Region");
    ASSERT_TRUE(prompt);

    CComBSTR description, mask, minimum, maximum;
    ParameterValueType type = ParameterValueType_String;
    // Each variable starts with the opposite of the expected result, so a getter that writes
    // nothing cannot pass. The value -1 is VARIANT_TRUE.
    VARIANT_BOOL multiple = 0, nullable = 0, custom = -1, discrete = 0, range = 0, password = -1;
    prompt->get_Description(&description);
    prompt->get_EditMask(&mask);
    prompt->get_Min(&minimum);
    prompt->get_Max(&maximum);
    prompt->get_ValueType(&type);
    prompt->get_AllowMultipleValues(&multiple);
    prompt->get_Nullable(&nullable);
    prompt->get_AllowCustomValue(&custom);
    prompt->get_AllowDiscreteValue(&discrete);
    prompt->get_AllowRangeValue(&range);
    prompt->get_IsPassword(&password);
    EXPECT_EQ(text(description), u"Sales region");
    EXPECT_EQ(text(mask), u"999");
    EXPECT_EQ(text(minimum), u"1");
    EXPECT_EQ(text(maximum), u"99");
    EXPECT_EQ(type, ParameterValueType_Number);
    EXPECT_EQ(multiple, VARIANT_TRUE);
    EXPECT_EQ(nullable, VARIANT_TRUE);
    EXPECT_EQ(custom, VARIANT_FALSE);
    EXPECT_EQ(discrete, VARIANT_TRUE);
    EXPECT_EQ(range, VARIANT_TRUE);
    EXPECT_EQ(password, VARIANT_FALSE);

    CComPtr<IPromptPickList> list;
    ASSERT_EQ(prompt->get_pickList(&list), S_OK);
    ASSERT_TRUE(list);
    CComPtr<IPromptPickListColumn> valueColumn, descriptionColumn;
    list->get_Column(0, &valueColumn);
    list->get_Column(1, &descriptionColumn);
    CComBSTR columnName;
    VARIANT_BOOL visible = -1;
    valueColumn->get_Name(&columnName);
    valueColumn->get_Visible(&visible);
    EXPECT_EQ(text(columnName), u"Value");
    EXPECT_EQ(visible, VARIANT_FALSE);
    // CComBSTR must be empty before its address is passed again, or the first string would leak.
    columnName.Empty();
    descriptionColumn->get_Name(&columnName);
    descriptionColumn->get_Visible(&visible);
    // The variable still holds Number from the prompt, so String has to come from the column:
    // descriptions are text whatever the type of the parameter.
    descriptionColumn->get_ValueType(&type);
    EXPECT_EQ(text(columnName), u"Description");
    EXPECT_EQ(visible, VARIANT_TRUE);
    EXPECT_EQ(type, ParameterValueType_String);
    ParameterSortingType sorting = ParameterSortingType_NoSort;
    LONG sortingIndex = -1;
    list->get_SortingType(&sorting);
    list->get_SortingIndex(&sortingIndex);
    EXPECT_EQ(sorting, ParameterSortingType_Descending);
    EXPECT_EQ(sortingIndex, 1);

    LONG rows = 0;
    list->get_RowCount(&rows);
    ASSERT_EQ(rows, 2) << "the item that is no value is left out";
    EXPECT_EQ(row(list, 0), (std::vector<std::u16string>{u"1.5", u"North"}));
    // A range added without a description gets an empty second cell, so each row has two cells.
    EXPECT_EQ(row(list, 1), (std::vector<std::u16string>{u"10..20 12", u""}));
    // One assertion for the one skipped item, recorded under the text of the condition that did
    // not hold.
    EXPECT_EQ(assertions(), std::vector<std::string>{"spParamDiscreteValue != NULL || spParamRangeValue != NULL"});
}

TEST_F(ParameterPrompts, InputRulesByFieldSettings)
{
    struct Case
    {
        const char16_t* mask;
        LONG rangeKind;
        VARIANT_BOOL isPassword;
        const char16_t* editMask;
        VARIANT_BOOL discrete;
        VARIANT_BOOL range;
    };
    // The mask password in small letters is not a mask but a switch: it sets the password flag and
    // is dropped. With a capital P it is an ordinary mask and is kept. Range kind 0 allows ranges
    // only, 1 single values only, and 3 neither.
    const Case cases[] = {
        {u"password", 0, VARIANT_TRUE, u"", VARIANT_FALSE, VARIANT_TRUE},
        {u"Password", 1, VARIANT_FALSE, u"Password", VARIANT_TRUE, VARIANT_FALSE},
        {u"", 3, VARIANT_FALSE, u"", VARIANT_FALSE, VARIANT_FALSE},
    };
    for (const Case& c : cases)
    {
        // A new handler for each case, because the fields share name, type and description. Their
        // groups would have the same name, and the second one would not be added.
        MissingInfoHandler handler(&m_locale);
        CComPtr<IVELParameterField> field = parameterField(u"P", stringField, u"d");
        field->put_EditMask(CComBSTR(c.mask));
        field->put_ValueRangeKind(c.rangeKind);
        ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({field})), S_OK);
        CComPtr<IPromptGroups> groups;
        handler.getMissingInfo(&groups);
        CComPtr<IPrompt> prompt = promptOf(groupAt(groups, 0), u"P");
        VARIANT_BOOL isPassword = -1, discrete = -1, range = -1;
        CComBSTR mask;
        prompt->get_IsPassword(&isPassword);
        prompt->get_EditMask(&mask);
        prompt->get_AllowDiscreteValue(&discrete);
        prompt->get_AllowRangeValue(&range);
        EXPECT_EQ(isPassword, c.isPassword) << utf8(c.mask);
        EXPECT_EQ(text(mask), c.editMask) << utf8(c.mask);
        EXPECT_EQ(discrete, c.discrete) << c.rangeKind;
        EXPECT_EQ(range, c.range) << c.rangeKind;
    }
}

TEST_F(ParameterPrompts, GroupsAreAddedOnceAndStopAtAFieldThatIsNoParameter)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IVELParameterField> a = parameterField(u"A", stringField, u"d");
    // Another object with the same name, type and description, hence the same group name. The name
    // decides, not the identity of the field, both within one call and across two.
    CComPtr<IVELParameterField> twin = parameterField(u"A", stringField, u"d");
    ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({a, twin})), S_OK);
    ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({a})), S_OK);

    // A value type from a peer may be anything: no group, no crash.
    CComPtr<IVELParameterField> odd = parameterField(u"B", static_cast<KtFieldValueTypeEnum>(-3), u"d");
    EXPECT_EQ(handler.addParameterPromptGroups(fieldsOf({odd})), E_UNEXPECTED);

    CComPtr<IVELParameterField> noDefaults = parameterField(u"C", stringField, u"d");
    // Takes the collection of defaults away altogether, which is an error. An empty collection is
    // not: the fields above have no default values either and are accepted.
    noDefaults->put_DefaultValues(nullptr);
    EXPECT_EQ(handler.addParameterPromptGroups(fieldsOf({noDefaults})), E_POINTER);

    CComPtr<IPromptGroups> groups;
    handler.getMissingInfo(&groups);
    // Neither of the failed calls left a group behind, so the list still shows the single group
    // from the first call.
    EXPECT_EQ(groupNames(groups), std::vector<std::u16string>{u"Parameter:A;stringField;d;"});
}

TEST_F(ParameterPrompts, AnswersComeBackOntoTheFieldsThatNeedThem)
{
    MissingInfoHandler handler(&m_locale);
    CComPtr<IVELParameterField> region = parameterField(u"Region", numberField, u"r");
    CComPtr<IVELParameterField> since = parameterField(u"Since", dateField, u"s");
    ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({region, since})), S_OK);
    CComPtr<IPromptGroups> groups;
    handler.getMissingInfo(&groups);

    // Region is answered with a value the host cannot type, then 2 and a range; Since stays open.
    CComPtr<IPrompt> prompt = promptOf(groupAt(groups, 0), u"Region");
    CComPtr<IValues> answers;
    answers.CoCreateInstance(CLSID_Values);
    // An answer that is neither a single value nor a range. Clone returns the object itself, so a
    // copy of the answers still contains an item of unknown kind and the handler has to cope with
    // it.
    struct Stray : IValue
    {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
        {
            if (riid == IID_IUnknown || riid == IID_IValue)
            {
                *ppv = static_cast<IValue*>(this);
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The object lives on the stack, so the counts are fixed and Release never destroys it.
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE Clone(IValue** copy) override
        {
            *copy = this;
            return S_OK;
        }
    } neither;
    answers->Add(&neither);
    CComPtr<IDiscreteValue> two;
    two.CoCreateInstance(CLSID_DiscreteValue);
    two->put_Value(CComBSTR(u"2"));
    answers->Add(two);
    CComPtr<IRangeValue> range;
    range.CoCreateInstance(CLSID_RangeValue);
    range->put_StartValue(CComBSTR(u"5"));
    range->put_EndValue(CComBSTR(u"8"));
    range->put_LowerBoundType(0);
    range->put_UpperBoundType(2);
    answers->Add(range);
    prompt->put_values(answers);
    CComPtr<IPromptGroups> answered;
    answered.CoCreateInstance(CLSID_PromptGroups);
    // Only the group for Region goes back. The one for Since is left out, as when a host returns
    // just what the user filled in.
    answered->Add(groupAt(groups, 0));
    ASSERT_EQ(handler.setMissingInfo(answered), S_OK);

    // The next read asks about fresh field objects of both parameters.
    CComPtr<IVELParameterField> nextRegion = parameterField(u"Region", numberField, u"r");
    CComPtr<IVELParameterField> nextSince = parameterField(u"Since", dateField, u"s");
    CComPtr<IVELFields> resolved;
    // The fields are new objects and come in the opposite order, so an answer can find its field
    // neither by identity nor by position. The result lists only the fields that received values,
    // and these are the objects passed in, not copies.
    ASSERT_EQ(handler.getResolvedParameterFields(fieldsOf({nextSince, nextRegion}), &resolved), S_OK);
    ASSERT_TRUE(resolved);
    LONG count = 0;
    resolved->get_Count(&count);
    ASSERT_EQ(count, 1);
    CComPtr<IVELField> only;
    resolved->get_Item(0, &only);
    EXPECT_TRUE(only.IsEqualObject(nextRegion));

    CComPtr<IVELValues> current;
    nextRegion->get_CurrentValues(&current);
    ASSERT_TRUE(current);
    current->get_Count(&count);
    ASSERT_EQ(count, 2) << "the skipped item is left out; the values after it are appended";
    CComPtr<IUnknown> first;
    current->get_Item(0, &first);
    CComQIPtr<IVELValue> discrete(first);
    ASSERT_TRUE(discrete);
    CComVariant typed;
    discrete->get_Value(&typed);
    // The host answers in text; the type of the parameter turns the text 2 into the double 2.0.
    EXPECT_EQ(typed.vt, VT_R8);
    EXPECT_EQ(typed.dblVal, 2.0);
    CComPtr<IUnknown> second;
    current->get_Item(1, &second);
    CComQIPtr<IVELRangeValue> engineRange(second);
    ASSERT_TRUE(engineRange);
    CComVariant start;
    LONG upper = -1;
    engineRange->get_StartValue(&start);
    engineRange->get_UpperBoundType(&upper);
    EXPECT_EQ(start.dblVal, 5.0);
    EXPECT_EQ(upper, 2);
    CComPtr<IVELValues> untouched;
    nextSince->get_CurrentValues(&untouched);
    EXPECT_FALSE(untouched);

    // Without any answered field the call succeeds and leaves the result null, so callers must
    // check for null before they count. A missing field collection, in contrast, is an error.
    CComPtr<IVELFields> none;
    ASSERT_EQ(handler.getResolvedParameterFields(fieldsOf({nextSince}), &none), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(handler.getResolvedParameterFields(nullptr, &none), E_INVALIDARG);
}

namespace
{
// The report's parameter controller: records what it is asked to set.
class RecordingController : public IVELParameterFieldController
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IVELParameterFieldController)
        {
            *ppv = static_cast<IVELParameterFieldController*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetCurrentValues(BSTR reportName, BSTR parameterName, IVELValues* values) override
    {
        // Reads the count straight from the values, so the handler must pass a real collection.
        // The count is written as one digit, which is enough for the single answer used here.
        LONG count = -1;
        values->get_Count(&count);
        calls.push_back(HandlerWorld::text(reportName) + u"|" + HandlerWorld::text(parameterName) + u"|" +
                        char16_t(u'0' + count));
        return S_OK;
    }
    std::vector<std::u16string> calls;
};
} // namespace

TEST_F(ParameterPrompts, ReportParametersAreSetOnlyForTheAnsweredOnes)
{
    MissingInfoHandler handler(&m_locale);
    RecordingController controller;
    CComPtr<IVELParameterField> region = parameterField(u"Region", stringField, u"r");
    CComPtr<IVELParameterField> other = parameterField(u"Other", stringField, u"o");
    // With no answers stored the call is a success that does nothing, so it can be made before the
    // host was ever asked.
    EXPECT_EQ(handler.applyResolvedParameterValues(&controller, fieldsOf({region})), S_OK);
    EXPECT_TRUE(controller.calls.empty()) << "nothing answered yet";

    ASSERT_EQ(handler.addParameterPromptGroups(fieldsOf({region, other})), S_OK);
    CComPtr<IPromptGroups> groups;
    handler.getMissingInfo(&groups);
    answer(groupAt(groups, 0), u"Region", u"West");
    CComPtr<IPromptGroups> answered;
    answered.CoCreateInstance(CLSID_PromptGroups);
    answered->Add(groupAt(groups, 0));
    ASSERT_EQ(handler.setMissingInfo(answered), S_OK);

    // The field without an answer comes first to show that it is passed over and does not end the
    // loop. The recorded call has an empty report name, the parameter and one value.
    ASSERT_EQ(handler.applyResolvedParameterValues(&controller, fieldsOf({other, region})), S_OK);
    EXPECT_EQ(controller.calls, std::vector<std::u16string>{u"|Region|1"});
    // No controller means nothing to set and counts as success, while missing fields are an error.
    EXPECT_EQ(handler.applyResolvedParameterValues(nullptr, fieldsOf({region})), S_OK);
    EXPECT_EQ(handler.applyResolvedParameterValues(&controller, nullptr), E_POINTER);

    // The out argument is never read: a collection the caller held is replaced, not appended to.
    CComPtr<IVELFields> mine = fieldsOf({other});
    // Borrowed from mine, which keeps the only reference the test owns. The call must overwrite
    // this pointer without releasing it, or mine would be left with a dead object.
    IVELFields* out = mine;
    ASSERT_EQ(handler.createParameterFieldsFromPromptGroups(&out), S_OK);
    CComPtr<IVELFields> created;
    // Attach takes over the reference that came with the result and adds none, so the new
    // collection is released exactly once.
    created.Attach(out);
    ASSERT_TRUE(created);
    EXPECT_NE(created, mine.p);
    LONG count = 0;
    created->get_Count(&count);
    EXPECT_EQ(count, 1);
    mine->get_Count(&count);
    EXPECT_EQ(count, 1);

    MissingInfoHandler fresh(&m_locale);
    // Points at a live collection again. A handler without answers has to set it to null, so the
    // caller cannot mistake its old fields for a result.
    out = mine;
    ASSERT_EQ(fresh.createParameterFieldsFromPromptGroups(&out), S_OK);
    EXPECT_EQ(out, nullptr);
}
