/*
 * Checks the engine's small COM objects one at a time, with no report document or database: prompt
 * collections, property bag, connection info, value lists, value converter and parameter field.
 * Objects are made through create, apart from the reference-count test, which calls
 * CoCreateInstance directly to see the raw counts. The tests fix the contracts callers depend on,
 * such as which error an index outside the list gives, when S_FALSE is returned, and whether a
 * copy shares its objects. They share no state, so they can run in any order.
 */
#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/converter.h"
#include "reportengine/fields.h"
#include "reportengine/prompts.h"
#include "reportengine/propertybag.h"
#include "reportengine/values.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"

#include <gtest/gtest.h>

namespace
{
// Shared by create and the reference-count test, so both ask for classes in the same way.
constexpr DWORD kContext = 23;

// A failed creation is recorded and gives a null pointer, which the calling test would then use.
// EXPECT is needed because the function returns a value.
template <class I>
CComPtr<I> create(REFCLSID clsid)
{
    reportengine::linkReportEngineClasses();
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, kContext), S_OK);
    return object;
}

CComPtr<IPromptGroup> group(const OLECHAR* name)
{
    CComPtr<IPromptGroup> g = create<IPromptGroup>(CLSID_PromptGroup);
    EXPECT_EQ(g->put_Name(CComBSTR(name)), S_OK);
    return g;
}

// If the item cannot be fetched, the failure is recorded and an empty name comes back, so the
// caller's comparison fails too instead of the test crashing on a null pointer.
CComBSTR nameOf(IPromptGroups* groups, LONG index)
{
    CComPtr<IPromptGroup> g;
    EXPECT_EQ(groups->get_Item(index, &g), S_OK);
    CComBSTR name;
    if (g)
        g->get_Name(&name);
    return name;
}
} // namespace

TEST(ReportEngineClasses, EveryClassIsCreatableWithOneReference)
{
    // Each class is paired with its own interface, so a class that can be created but does not
    // answer to that interface fails here. A new class needs a line of its own to be covered.
    const std::pair<const CLSID*, const IID*> classes[] = {
        {&CLSID_PromptGroups, &IID_IPromptGroups}, {&CLSID_PromptGroup, &IID_IPromptGroup},
        {&CLSID_Prompts, &IID_IPrompts}, {&CLSID_Prompt, &IID_IPrompt},
        {&CLSID_PromptPickList, &IID_IPromptPickList}, {&CLSID_PromptPickListColumn, &IID_IPromptPickListColumn},
        {&CLSID_Values, &IID_IValues}, {&CLSID_DiscreteValue, &IID_IDiscreteValue},
        {&CLSID_RangeValue, &IID_IRangeValue}, {&CLSID_PromptValueConverter, &IID_IPromptValueConverter},
        {&CLSID_VELPropertyBag, &IID_IVELPropertyBag}, {&CLSID_VELConnectionInfo, &IID_IVELConnectionInfo},
        {&CLSID_VELConnectionInfos, &IID_IVELConnectionInfos}, {&CLSID_VELValues, &IID_IVELValues},
        {&CLSID_VELValue, &IID_IVELValue}, {&CLSID_VELRangeValue, &IID_IVELRangeValue},
        {&CLSID_VELParameterField, &IID_IVELParameterField}, {&CLSID_VELFields, &IID_IVELFields},
    };
    reportengine::linkReportEngineClasses();
    for (const auto& [clsid, iid] : classes)
    {
        // A raw pointer is used on purpose: a smart pointer would take part in the counting.
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(*clsid, nullptr, kContext, *iid, reinterpret_cast<void**>(&object)), S_OK);
        // A new object should hold one reference. AddRef makes it 2 and Release returns 1; a
        // reference leaked during creation would show as 2. The last Release then frees the
        // object.
        object->AddRef();
        EXPECT_EQ(object->Release(), 1u);
        object->Release();
    }
}

TEST(PromptGroupsCollection, AppendsInOrderAndRefusesIndexesOutside)
{
    CComPtr<IPromptGroups> groups = create<IPromptGroups>(CLSID_PromptGroups);
    ASSERT_EQ(groups->Add(group(u"A")), S_OK);
    ASSERT_EQ(groups->Add(group(u"B")), S_OK);
    // A null group is refused without being added, so the count below stays at 2.
    EXPECT_EQ(groups->Add(nullptr), E_POINTER);
    LONG count = 0;
    ASSERT_EQ(groups->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(nameOf(groups, 0), u"A");
    EXPECT_EQ(nameOf(groups, 1), u"B");

    CComPtr<IPromptGroup> none;
    // Valid indexes run from 0 to count - 1. With two groups, 2 is the first one outside, and a
    // negative index is refused in the same way.
    EXPECT_EQ(groups->get_Item(2, &none), E_INVALIDARG);
    EXPECT_EQ(groups->get_Item(-1, &none), E_INVALIDARG);
    EXPECT_EQ(groups->Remove(2), E_INVALIDARG);
    // Removing closes the gap: B moves from index 1 to index 0, so indexes held by a caller are
    // out of date after a Remove.
    EXPECT_EQ(groups->Remove(0), S_OK);
    EXPECT_EQ(nameOf(groups, 0), u"B");
}

// Builds a full chain from groups down to a single value, copies it both ways, then changes the
// value at the bottom. A deep copy that still shared any level of the chain would show the change.
TEST(PromptGroupsCollection, DeepCopyOwnsNewObjectsShallowCopySharesThem)
{
    CComPtr<IPromptGroups> groups = create<IPromptGroups>(CLSID_PromptGroups);
    CComPtr<IPromptGroup> original = group(u"Logon:");
    CComPtr<IPrompts> prompts = create<IPrompts>(CLSID_Prompts);
    CComPtr<IPrompt> prompt = create<IPrompt>(CLSID_Prompt);
    prompt->put_Name(CComBSTR(u"User Name"));
    CComPtr<IValues> values = create<IValues>(CLSID_Values);
    CComPtr<IDiscreteValue> value = create<IDiscreteValue>(CLSID_DiscreteValue);
    value->put_Value(CComBSTR(u"scott"));
    values->Add(value);
    prompt->put_values(values);
    prompts->Add(prompt);
    original->put_prompts(prompts);
    groups->Add(original);

    CComPtr<IPromptGroups> deep = create<IPromptGroups>(CLSID_PromptGroups);
    // Put in so that the count of 1 further down proves replacement; if CopyTo appended, there
    // would be 2.
    deep->Add(group(u"stale"));
    ASSERT_EQ(groups->CopyTo(deep, VARIANT_TRUE), S_OK);
    CComPtr<IPromptGroups> shallow = create<IPromptGroups>(CLSID_PromptGroups);
    ASSERT_EQ(groups->CopyTo(shallow, VARIANT_FALSE), S_OK);
    // Copying a collection onto itself is refused. As the target's content is replaced, the source
    // would otherwise be emptied while it is read.
    EXPECT_EQ(groups->CopyTo(groups, VARIANT_TRUE), E_INVALIDARG);

    // The host changes its answer after the copies were made.
    value->put_Value(CComBSTR(u"changed"));

    LONG count = 0;
    deep->get_Count(&count);
    EXPECT_EQ(count, 1) << "the target's own groups are replaced";
    CComPtr<IPromptGroup> copied;
    ASSERT_EQ(deep->get_Item(0, &copied), S_OK);
    // Compares COM identity, not content: the copy has the same name but must be another object.
    EXPECT_FALSE(copied.IsEqualObject(original));
    CComPtr<IPrompts> copiedPrompts;
    copied->get_prompts(&copiedPrompts);
    CComPtr<IPrompt> copiedPrompt;
    ASSERT_EQ(copiedPrompts->get_Item(0, &copiedPrompt), S_OK);
    CComPtr<IValues> copiedValues;
    copiedPrompt->get_values(&copiedValues);
    CComPtr<IValue> copiedValue;
    ASSERT_EQ(copiedValues->get_Item(0, &copiedValue), S_OK);
    // The list hands out the general IValue, and the text can be read only through the discrete
    // interface, hence the query.
    CComQIPtr<IDiscreteValue> discrete(copiedValue);
    CComBSTR text;
    discrete->get_Value(&text);
    EXPECT_EQ(text, u"scott");

    CComPtr<IPromptGroup> shared;
    shallow->get_Item(0, &shared);
    EXPECT_TRUE(shared.IsEqualObject(original));
}

TEST(PropertyBag, UnknownKeySucceedsEmptyAndBooleansKeepTheirNumber)
{
    CComPtr<IVELPropertyBag> bag = create<IVELPropertyBag>(CLSID_VELPropertyBag);
    CComVariant value;
    // S_FALSE counts as success, so SUCCEEDED alone does not tell a missing key from a present
    // one. Callers have to compare with S_OK or look at the value, which stays VT_EMPTY.
    EXPECT_EQ(bag->get_Item(CComBSTR(u"Server Name"), &value), S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);
    CComBSTR text(u"left");
    text.Empty();
    EXPECT_EQ(bag->get_StringValue(CComBSTR(u"Server Name"), &text), S_FALSE);
    EXPECT_EQ(text.Length(), 0u);

    ASSERT_EQ(bag->put_BoolValue(CComBSTR(u"SSO Enabled"), 1), S_OK);
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(bag->get_BoolValue(CComBSTR(u"sso enabled"), &flag), S_OK);
    // The bag returns the number that was put in, 1, and does not turn it into VARIANT_TRUE, which
    // is -1. Code that compares the result with VARIANT_TRUE would take this flag as not set.
    EXPECT_EQ(flag, 1);

    ASSERT_EQ(bag->put_StringValue(CComBSTR(u"Server Name"), CComBSTR(u"srv")), S_OK);
    ASSERT_EQ(bag->put_StringValue(CComBSTR(u"SERVER NAME"), CComBSTR(u"srv2")), S_OK);
    LONG count = 0;
    bag->get_Count(&count);
    // Keys ignore case, so SERVER NAME replaces the value of Server Name. With SSO Enabled that
    // makes two entries, not three.
    EXPECT_EQ(count, 2);
    text.Empty();
    ASSERT_EQ(bag->get_StringValue(CComBSTR(u"Server Name"), &text), S_OK);
    EXPECT_EQ(text, u"srv2");
    ASSERT_EQ(bag->put_LongValue(CComBSTR(u"Options"), 3), S_OK);
    LONG number = 0;
    EXPECT_EQ(bag->get_LongValue(CComBSTR(u"Options"), &number), S_OK);
    EXPECT_EQ(number, 3);
}

// Two connection infos must not share one attribute bag, or setting the database of one would
// change the other.
TEST(ConnectionInfo, ComesWithItsOwnAttributes)
{
    CComPtr<IVELConnectionInfo> a = create<IVELConnectionInfo>(CLSID_VELConnectionInfo);
    CComPtr<IVELConnectionInfo> b = create<IVELConnectionInfo>(CLSID_VELConnectionInfo);
    CComPtr<IVELPropertyBag> bagA;
    CComPtr<IVELPropertyBag> bagB;
    ASSERT_EQ(a->get_Attributes(&bagA), S_OK);
    ASSERT_EQ(b->get_Attributes(&bagB), S_OK);
    ASSERT_TRUE(bagA && bagB);
    EXPECT_FALSE(bagA.IsEqualObject(bagB));

    CComPtr<IVELConnectionInfos> infos = create<IVELConnectionInfos>(CLSID_VELConnectionInfos);
    infos->Add(a);
    infos->Add(b);
    CComPtr<IVELConnectionInfo> second;
    ASSERT_EQ(infos->get_Item(1, &second), S_OK);
    EXPECT_TRUE(second.IsEqualObject(b));
    CComPtr<IVELConnectionInfo> none;
    EXPECT_EQ(infos->get_Item(2, &none), E_INVALIDARG);
}

TEST(EngineValues, InsertUpToTheEndAndRangesInTheirOrder)
{
    CComPtr<IVELValues> values = create<IVELValues>(CLSID_VELValues);
    CComPtr<IVELValue> one = create<IVELValue>(CLSID_VELValue);
    CComPtr<IVELValue> two = create<IVELValue>(CLSID_VELValue);
    EXPECT_EQ(values->Reserve(4), S_OK);
    // An index may be at most the current count. The list is still empty, so 1 is refused even
    // after Reserve(4): reserved room does not count as items.
    EXPECT_EQ(values->Insert(1, one), E_INVALIDARG) << "past the end";
    EXPECT_EQ(values->Insert(0, two), S_OK);
    // Inserting at 0 pushes the earlier item back, so the order is now one, two. AddRange then
    // appends its range at index 2.
    EXPECT_EQ(values->Insert(0, one), S_OK);
    // The arguments are the start value with its bound type, then the end value with its bound
    // type. The 9.0 and 2 are read back below as end value and upper bound.
    EXPECT_EQ(values->AddRange(CComVariant(1.0), 0, CComVariant(9.0), 2), S_OK);

    CComPtr<IUnknown> item;
    ASSERT_EQ(values->get_Item(0, &item), S_OK);
    EXPECT_TRUE(CComPtr<IVELValue>(one).IsEqualObject(item));
    item.Release();
    ASSERT_EQ(values->get_Item(2, &item), S_OK);
    // Single values and ranges sit in the same list and come out as IUnknown, so the caller finds
    // out which it has by querying for the interface.
    CComQIPtr<IVELRangeValue> range(item);
    ASSERT_TRUE(range);
    CComVariant end;
    LONG upper = 0;
    range->get_EndValue(&end);
    range->get_UpperBoundType(&upper);
    EXPECT_EQ(end.dblVal, 9.0);
    EXPECT_EQ(upper, 2);
    item.Release();
    EXPECT_EQ(values->get_Item(3, &item), E_INVALIDARG);
}

// Converts each text to a value and back and expects the same text again, so the samples must be
// in exactly the form the converter writes.
TEST(PromptValueConverter, TextsOfEachTypeReadBackAsTheirValue)
{
    CComPtr<IPromptValueConverter> converter = create<IPromptValueConverter>(CLSID_PromptValueConverter);
    struct Case
    {
        ParameterValueType type;
        const OLECHAR* text;
        VARTYPE vt;
    };
    // Date, Time and DateTime all give VT_DATE. The variant alone does not say which part to
    // write, so ToText needs the parameter type as well.
    const Case cases[] = {
        {ParameterValueType_Number, u"1.5", VT_R8},
        {ParameterValueType_Currency, u"12.25", VT_CY},
        {ParameterValueType_Boolean, u"True", VT_BOOL},
        {ParameterValueType_Date, u"10/24/2010", VT_DATE},
        {ParameterValueType_Time, u"9:05:03 AM", VT_DATE},
        {ParameterValueType_DateTime, u"10/24/2010 9:05:03 AM", VT_DATE},
        {ParameterValueType_String, u"Ab c", VT_BSTR},
    };
    for (const Case& c : cases)
    {
        CComVariant value;
        ASSERT_EQ(converter->ToValue(c.type, CComBSTR(c.text), &value), S_OK) << c.type;
        EXPECT_EQ(value.vt, c.vt) << c.type;
        CComBSTR text;
        ASSERT_EQ(converter->ToText(c.type, LOCALE_USER_DEFAULT, value, &text), S_OK) << c.type;
        EXPECT_EQ(text, c.text) << c.type;
    }

    CComVariant flag;
    // Reading ignores the case of the word, although the written form begins with a capital, as
    // the True sample shows.
    EXPECT_EQ(converter->ToValue(ParameterValueType_Boolean, CComBSTR(u"false"), &flag), S_OK);
    EXPECT_EQ(flag.boolVal, VARIANT_FALSE);
    CComVariant bad;
    // Text that does not fit the type and a type the converter does not handle give different
    // errors, so a caller can tell bad input from a bad call.
    EXPECT_EQ(converter->ToValue(ParameterValueType_Number, CComBSTR(u"many"), &bad), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(converter->ToValue(static_cast<ParameterValueType>(7), CComBSTR(u"1"), &bad), E_INVALIDARG);
    CComBSTR german;
    // Locale 1031 is German, which writes a decimal comma, so 1.5 becomes 1,5. The text depends on
    // the locale passed in, not on a fixed format.
    EXPECT_EQ(converter->ToText(ParameterValueType_Number, 1031, CComVariant(1.5), &german), S_OK);
    EXPECT_EQ(german, u"1,5");
}

TEST(ParameterField, NewFieldHasEmptyDefaultsAndNoLimits)
{
    CComPtr<IVELParameterField> field = create<IVELParameterField>(CLSID_VELParameterField);
    CComPtr<IVELValues> defaults;
    // The default list exists from the start, so callers can add to it without creating one. The
    // count starts at -1 to show that get_Count really wrote the 0.
    ASSERT_EQ(field->get_DefaultValues(&defaults), S_OK);
    ASSERT_TRUE(defaults);
    LONG count = -1;
    defaults->get_Count(&count);
    EXPECT_EQ(count, 0);
    CComPtr<IVELValue> minimum;
    // An unset limit is reported as S_OK with a null pointer, so callers must test the pointer and
    // not only the result.
    EXPECT_EQ(field->get_MinimumValue(&minimum), S_OK);
    EXPECT_FALSE(minimum);
    // A parameter field also answers as a plain field, which lets it be handled wherever an
    // IVELField is expected.
    CComQIPtr<IVELField> asField(field);
    EXPECT_TRUE(asField);
}
