// The handler's prompt-group collections, the exchange with the host, the lookups and the prompt and
// type helpers that the logon side and the parameter side share.
#include "lovcursor/missinginfohandler.h"

#include "lovcursor/missinginfodetail.h"
#include "module/ktlogger.h"

#include "atl/variant.h"
#include "reportengine/values.h"

#include <cstring>
#include <vector>

using missinginfo::guarded;
using missinginfo::namesEqual;

namespace missinginfo
{
namespace
{
const STrace g_trace(kSource);
} // namespace

bool namesEqual(BSTR a, BSTR b)
{
    const UINT length = SysStringLen(a);
    // Comparing the lengths first also settles null texts, whose length is 0, so memcmp is never
    // given a null pointer. Because lengths are counted, characters after an embedded null take
    // part too.
    return length == SysStringLen(b) && (length == 0 || std::memcmp(a, b, length * sizeof(OLECHAR)) == 0);
}

bool startsWith(BSTR text, const OLECHAR* prefix)
{
    const size_t length = std::char_traits<char16_t>::length(prefix);
    // The length test must come first, or memcmp could read past the end of a text shorter than
    // the prefix.
    return SysStringLen(text) >= length && std::memcmp(text, prefix, length * sizeof(OLECHAR)) == 0;
}

void trace(int line, const char16_t* text)
{
    g_trace.write(line, SWCharString(text));
}

void assertion(int line, const char* expression)
{
    if (g_assertsEnabled)
        AssertToLogfile(kSource, line, expression);
}

// Returning the code lets a caller log and leave in one statement; unlike the tree helpers'
// function of the same name, this one does not throw.
HRESULT nullPointer(int line, const char16_t* function)
{
    std::u16string text = u"NULL Pointer@";
    text += function;
    RuntimeInfoToLogfile(kSource, line, text.c_str(), kLevelError);
    return E_POINTER;
}
} // namespace missinginfo

namespace
{
constexpr DWORD kCreateContext = CLSCTX_ALL;

// The value-type names of parameter groups, by KtFieldValueTypeEnum; the blob type has none.
constexpr const OLECHAR* kFieldValueTypeNames[] = {
    u"int8sField",  u"int8uField",     u"int16sField",        u"int16uField",         u"int32sField",
    u"int32uField", u"numberField",    u"currencyField",      u"booleanField",        u"dateField",
    u"timeField",   u"stringField",    u"transientMemoField", u"persistentMemoField", nullptr,
    u"dateTimeField", u"decimalField", u"int64sField",        u"int64uField",
};
// The table has 19 entries, so valid positions run from 0 to 18, with position 14 empty. The enum
// value is the index, so a new type must be entered at its own position.
constexpr LONG kFieldValueTypeCount = static_cast<LONG>(std::size(kFieldValueTypeNames));

constexpr OLECHAR kParameterGroupPrefix[] = u"Parameter:";
constexpr OLECHAR kGroupSeparator[] = u";";
} // namespace

// The result of the creation is not kept: a handler without a converter still works, and only
// getPromptTypedValue then answers E_UNEXPECTED. A null locale pointer is stored as 0.
MissingInfoHandler::MissingInfoHandler(const ULONG* localeID) : m_localeID(localeID ? *localeID : 0)
{
    m_pValueConverter.CoCreateInstance(CLSID_PromptValueConverter, nullptr, kCreateContext);
}

MissingInfoHandler::~MissingInfoHandler() = default;

// The caller receives another reference to the pending collection itself, not a copy, so changes
// made to it are seen by the handler. With nothing pending the result is S_OK and *groups is
// untouched, so success alone does not mean that a collection was returned.
HRESULT MissingInfoHandler::getMissingInfo(IPromptGroups** groups)
{
    if (!groups)
        return missinginfo::nullPointer(__LINE__, u"getMissingInfo");
    if (!m_pPendingPromptGroups)
    {
        missinginfo::assertion(__LINE__, "FALSE");
        return S_OK;
    }
    // The out pointer must arrive null; overwriting a held interface pointer would lose its
    // reference.
    if (*groups)
        return E_UNEXPECTED;
    return m_pPendingPromptGroups.CopyTo(groups);
}

// Answered groups move from pending to resolved: they are gathered in a separate collection, their
// names are removed from the pending groups, and they are then merged into the resolved ones. An
// empty collection changes nothing and is S_OK.
HRESULT MissingInfoHandler::setMissingInfo(IPromptGroups* groups)
{
    return guarded([&]() -> HRESULT {
        if (!groups)
            return missinginfo::nullPointer(__LINE__, u"setMissingInfo");
        LONG count = 0;
        HRESULT hr = groups->get_Count(&count);
        if (FAILED(hr))
            return hr;
        if (count < 1)
            return S_OK;

        // The host may hand back the very collection it was given: the answers are taken out of it
        // before the pending groups, which it may be, are removed.
        CComPtr<IPromptGroups> answers;
        hr = answers.CoCreateInstance(CLSID_PromptGroups, nullptr, kCreateContext);
        if (FAILED(hr))
            return hr;
        // Were the pending collection walked while being emptied, positions would shift: with A
        // and B, removing A moves B to 0, and the next read at 1 would miss it.
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            hr = groups->get_Item(i, &group);
            if (SUCCEEDED(hr))
                hr = answers->Add(group);
            if (FAILED(hr))
                return hr;
        }

        if (m_pPendingPromptGroups)
        {
            // With VARIANT_FALSE this only removes. The pending collection stays in place even
            // when its last group goes, so getMissingInfo then hands out an empty collection
            // rather than taking the path for none.
            hr = mergePromptGroups(m_pPendingPromptGroups, answers, VARIANT_FALSE);
            if (FAILED(hr))
                return hr;
        }
        return storeResolvedPromptGroups(m_pResolvedPromptGroups, answers);
    });
}

// Each incoming group displaces the target group of the same name, and addBack decides whether it
// takes that place. With A and B in the target and a newer B and C incoming, VARIANT_TRUE leaves
// A, the newer B and C, while VARIANT_FALSE leaves only A. A failure stops the loop and keeps the
// changes made so far.
HRESULT MissingInfoHandler::mergePromptGroups(CComPtr<IPromptGroups>& target, IPromptGroups* incoming,
                                              VARIANT_BOOL addBack)
{
    return guarded([&]() -> HRESULT {
        if (!target || !incoming)
            return missinginfo::nullPointer(__LINE__, u"mergePromptGroups");
        LONG count = 0;
        HRESULT hr = incoming->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            hr = incoming->get_Item(i, &group);
            if (FAILED(hr))
                return hr;
            CComBSTR name;
            hr = group->get_Name(&name);
            if (FAILED(hr))
                return hr;
            // An index of 0 is also what the search leaves when nothing matches, so only a
            // non-null known makes it usable for Remove.
            LONG index = 0;
            CComPtr<IPromptGroup> known;
            hr = findPromptGroupByName(name, target, &index, &known, CComBSTR(u""));
            if (FAILED(hr))
                return hr;
            if (known)
            {
                hr = target->Remove(index);
                if (FAILED(hr))
                    return hr;
            }
            if (addBack)
            {
                hr = target->Add(group);
                if (FAILED(hr))
                    return hr;
            }
        }
        return S_OK;
    });
}

// The first call builds the collection and later calls merge into it, so a group answered again
// replaces its earlier answer.
HRESULT MissingInfoHandler::storeResolvedPromptGroups(CComPtr<IPromptGroups>& resolved, IPromptGroups* incoming)
{
    return guarded([&]() -> HRESULT {
        CComPtr<IPromptGroups> held(incoming);
        if (resolved)
            return mergePromptGroups(resolved, held, VARIANT_TRUE);
        CComPtr<IPromptGroups> created;
        HRESULT hr = created.CoCreateInstance(CLSID_PromptGroups, nullptr, kCreateContext);
        if (FAILED(hr))
            return hr;
        if (!held)
            return missinginfo::nullPointer(__LINE__, u"storeResolvedPromptGroups");
        // This is the collection's own CopyTo, called through the arrow, which fills created; the
        // smart pointer's CopyTo, used in getMissingInfo, would only hand out a reference.
        hr = held->CopyTo(created, VARIANT_TRUE);
        if (FAILED(hr))
            return hr;
        // The new collection is assigned only once it is filled, so a failed copy leaves resolved
        // null and the next call starts afresh.
        resolved = created;
        return S_OK;
    });
}

// One pass tests both names on each group, so order in the collection decides: a group at 0
// matching alternativeName wins over one at 1 matching name. Finding nothing is S_OK with *group
// not written, so callers must set it to null beforehand and test it afterwards.
HRESULT MissingInfoHandler::findPromptGroupByName(BSTR name, IPromptGroups* groups, LONG* index, IPromptGroup** group,
                                                  BSTR alternativeName)
{
    return guarded([&]() -> HRESULT {
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::findPromptGroupByName:in");
        if (!groups || !index)
            return missinginfo::nullPointer(__LINE__, u"findPromptGroupByName");
        *index = 0;
        LONG count = 0;
        HRESULT hr = groups->get_Count(&count);
        if (FAILED(hr))
            return hr;
        // The alternative counts only when it has characters; otherwise a group without a name
        // would match it.
        const bool withAlternative = SysStringLen(alternativeName) > 0;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> candidate;
            hr = groups->get_Item(i, &candidate);
            if (FAILED(hr))
                return hr;
            CComBSTR candidateName;
            hr = candidate->get_Name(&candidateName);
            if (FAILED(hr))
                return hr;
            const bool byName = namesEqual(candidateName, name);
            if (!byName && !(withAlternative && namesEqual(candidateName, alternativeName)))
                continue;
            if (!group)
                return missinginfo::nullPointer(__LINE__, u"findPromptGroupByName");
            *index = i;
            *group = candidate.Detach();
            missinginfo::trace(__LINE__, byName ? u"ktlov:MissingInfoHandler::findPromptGroupByName:the prompting group is found by name with driver name."
                                                : u"ktlov:MissingInfoHandler::findPromptGroupByName:the prompting group is found by nameWithoutDriverName.");
            missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::findPromptGroupByName:out");
            return S_OK;
        }
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::findPromptGroupByName:cannot find PromptGroupByName");
        missinginfo::trace(__LINE__, u"ktlov:MissingInfoHandler::findPromptGroupByName:out");
        return S_OK;
    });
}

// As with the group search, S_OK covers both outcomes and *prompt is written only on a match, so
// the caller must initialise it to null.
HRESULT MissingInfoHandler::findPromptByName(BSTR name, IPromptGroup* group, IPrompt** prompt)
{
    return guarded([&]() -> HRESULT {
        if (!group)
            return missinginfo::nullPointer(__LINE__, u"findPromptByName");
        CComPtr<IPrompts> prompts;
        HRESULT hr = group->get_prompts(&prompts);
        // A group that succeeds but has no prompts collection returns its success code here, which
        // the caller sees as a prompt not found.
        if (FAILED(hr) || !prompts)
            return hr;
        LONG count = 0;
        hr = prompts->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPrompt> candidate;
            hr = prompts->get_Item(i, &candidate);
            if (FAILED(hr))
                return hr;
            CComBSTR candidateName;
            hr = candidate->get_Name(&candidateName);
            if (FAILED(hr))
                return hr;
            if (namesEqual(candidateName, name))
            {
                if (!prompt)
                    return missinginfo::nullPointer(__LINE__, u"findPromptByName");
                *prompt = candidate.Detach();
                return S_OK;
            }
        }
        return S_OK;
    });
}

// After the first failure each later step is skipped and that failure is returned. The prompt is
// handed out only when complete, so *prompt is never a half-filled object.
HRESULT MissingInfoHandler::createPrompt(BSTR name, BSTR description, ParameterValueType type, IPrompt** prompt)
{
    return guarded([&]() -> HRESULT {
        if (!prompt)
            return missinginfo::nullPointer(__LINE__, u"createPrompt");
        CComPtr<IPrompt> created;
        HRESULT hr = created.CoCreateInstance(CLSID_Prompt, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = created->put_Name(name);
        // A null or empty description is replaced by the name, so the prompt still has a text to
        // show.
        if (SUCCEEDED(hr))
            hr = created->put_Description(SysStringLen(description) > 0 ? description : name);
        if (SUCCEEDED(hr))
            hr = created->put_ValueType(type);
        if (SUCCEEDED(hr))
            *prompt = created.Detach();
        return hr;
    });
}

// The prompt is narrowed to a single discrete value, with allowCustom deciding whether others may
// be entered. The value goes into a new collection, which is the form getPromptValue reads back
// from position 0.
HRESULT MissingInfoHandler::setPromptDiscreteValue(IPrompt* prompt, BSTR text, VARIANT_BOOL allowCustom)
{
    return guarded([&]() -> HRESULT {
        if (!prompt)
            return missinginfo::nullPointer(__LINE__, u"setPromptDiscreteValue");
        HRESULT hr = prompt->put_AllowDiscreteValue(VARIANT_TRUE);
        if (SUCCEEDED(hr))
            hr = prompt->put_AllowRangeValue(VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = prompt->put_AllowMultipleValues(VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = prompt->put_AllowCustomValue(allowCustom);
        CComPtr<IDiscreteValue> value;
        if (SUCCEEDED(hr))
            hr = value.CoCreateInstance(CLSID_DiscreteValue, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = value->put_Value(text);
        CComPtr<IValues> values;
        if (SUCCEEDED(hr))
            hr = values.CoCreateInstance(CLSID_Values, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = values->Add(value);
        // The collection is attached last, so a failure while building it leaves the prompt's
        // earlier values in place.
        if (SUCCEEDED(hr))
            hr = prompt->put_values(values);
        return hr;
    });
}

// Only the first value is read, and it must be a discrete one: a range value does not offer
// IDiscreteValue and ends in E_UNEXPECTED. The caller owns the returned text and must free it, as
// getPromptTypedValue does through its CComBSTR.
HRESULT MissingInfoHandler::getPromptValue(IPrompt* prompt, BSTR* text)
{
    return guarded([&]() -> HRESULT {
        if (!prompt || !text)
            return missinginfo::nullPointer(__LINE__, u"getPromptValue");
        CComPtr<IValues> values;
        HRESULT hr = prompt->get_values(&values);
        if (FAILED(hr))
            return hr;
        if (!values)
            return E_UNEXPECTED;
        CComPtr<IValue> first;
        hr = values->get_Item(0, &first);
        if (FAILED(hr))
            return hr;
        CComQIPtr<IDiscreteValue> discrete(first);
        if (!discrete)
            return E_UNEXPECTED;
        return discrete->get_Value(text);
    });
}

// The prompt stores its answer as text; the converter turns that text into a VARIANT by the
// prompt's own value type, so put_ValueType must have been set to match, as createPrompt does.
HRESULT MissingInfoHandler::getPromptTypedValue(IPrompt* prompt, VARIANT* value)
{
    return guarded([&]() -> HRESULT {
        if (!m_pValueConverter)
            return E_UNEXPECTED;
        if (!prompt || !value)
            return missinginfo::nullPointer(__LINE__, u"getPromptTypedValue");
        CComBSTR text;
        HRESULT hr = getPromptValue(prompt, &text);
        if (FAILED(hr))
            return hr;
        ParameterValueType type = ParameterValueType_String;
        hr = prompt->get_ValueType(&type);
        if (FAILED(hr))
            return hr;
        return m_pValueConverter->ToValue(type, text, value);
    });
}

// The three texts are built in locals and released to the caller only at the end, so a failure
// leaves the out parameters untouched. A field whose type has no name, such as a blob, fails with
// E_UNEXPECTED.
HRESULT MissingInfoHandler::getParameterPromptGroupName(IVELField* field, BSTR* promptName, BSTR* promptText,
                                                        BSTR* groupName)
{
    return guarded([&]() -> HRESULT {
        if (!field || !promptName || !promptText || !groupName)
            return missinginfo::nullPointer(__LINE__, u"getParameterPromptGroupName");
        CComBSTR name;
        HRESULT hr = field->get_Name(&name);
        if (FAILED(hr))
            return hr;
        KtFieldValueTypeEnum type = stringField;
        hr = field->get_Type(&type);
        if (FAILED(hr))
            return hr;
        CComBSTR typeName;
        hr = getFieldValueTypeName(type, &typeName);
        if (FAILED(hr))
            return hr;
        CComBSTR description;
        hr = field->get_Description(&description);
        if (FAILED(hr))
            return hr;

        // A string field Region described as "Pick a region" gives
        // "Parameter:Region;stringField;Pick a region;". Type and description are part of the
        // name, and groups are matched exactly, so changing either one makes a different group.
        CComBSTR group(kParameterGroupPrefix);
        group += name;
        group += kGroupSeparator;
        group += typeName;
        group += kGroupSeparator;
        group += description;
        group += kGroupSeparator;

        *promptName = name.Detach();
        *promptText = description.Detach();
        *groupName = group.Detach();
        return S_OK;
    });
}

// Position 18 is the last one accepted; 19, -1 and the empty position 14 all give E_UNEXPECTED.
// *name is written only on success, and the caller must free the text.
HRESULT MissingInfoHandler::getFieldValueTypeName(KtFieldValueTypeEnum type, BSTR* name)
{
    if (!name)
        return missinginfo::nullPointer(__LINE__, u"getFieldValueTypeName");
    // A value type from the page server or the servant may be anything, negative too.
    if (type < 0 || type >= kFieldValueTypeCount || !kFieldValueTypeNames[type])
        return E_UNEXPECTED;
    BSTR text = SysAllocString(kFieldValueTypeNames[type]);
    if (!text)
        return E_OUTOFMEMORY;
    *name = text;
    return S_OK;
}

// Several field types fold into one parameter type, so the way back is not exact: currencyField
// becomes Number, which toFieldValueType turns into numberField.
HRESULT MissingInfoHandler::toParameterValueType(KtFieldValueTypeEnum type, ParameterValueType* parameterType)
{
    if (!parameterType)
        return missinginfo::nullPointer(__LINE__, u"toParameterValueType");
    *parameterType = ParameterValueType_String;
    switch (type)
    {
    case int8sField:
    case int8uField:
    case int16sField:
    case int16uField:
    case int32sField:
    case int32uField:
    case numberField:
    case currencyField:
    case decimalField:
    case int64sField:
    case int64uField: *parameterType = ParameterValueType_Number; return S_OK;
    case booleanField: *parameterType = ParameterValueType_Boolean; return S_OK;
    case dateField: *parameterType = ParameterValueType_Date; return S_OK;
    case timeField: *parameterType = ParameterValueType_Time; return S_OK;
    case stringField:
    case transientMemoField:
    case persistentMemoField: *parameterType = ParameterValueType_String; return S_OK;
    case dateTimeField: *parameterType = ParameterValueType_DateTime; return S_OK;
    case blobField: break;
    }
    // Blobs and numbers outside the enum arrive here. The out parameter already holds the string
    // type by then, so a caller that ignores the failure still reads a defined value.
    return E_UNEXPECTED;
}

// This direction does not fail for an unknown type: whatever is not listed becomes stringField
// with S_OK.
HRESULT MissingInfoHandler::toFieldValueType(ParameterValueType parameterType, KtFieldValueTypeEnum* type)
{
    if (!type)
        return missinginfo::nullPointer(__LINE__, u"toFieldValueType");
    switch (parameterType)
    {
    case ParameterValueType_Number: *type = numberField; break;
    case ParameterValueType_Currency: *type = currencyField; break;
    case ParameterValueType_Boolean: *type = booleanField; break;
    case ParameterValueType_Date: *type = dateField; break;
    case ParameterValueType_DateTime: *type = dateTimeField; break;
    case ParameterValueType_Time: *type = timeField; break;
    default: *type = stringField; break;
    }
    return S_OK;
}

namespace
{
// Bound types 0, 1 and 2 are the same numbers in the engine and the prompt model.
HRESULT mapBoundType(LONG from, LONG* to)
{
    if (!to)
        return missinginfo::nullPointer(__LINE__, u"mapBoundType");
    if (from >= 0 && from <= 2)
    {
        *to = from;
        return S_OK;
    }
    // A number out of range, such as 3, is reported only through the assertion; the caller gets 0
    // and S_OK and cannot tell it from a real 0.
    missinginfo::assertion(__LINE__, "FALSE");
    *to = 0;
    return S_OK;
}
} // namespace

// Both directions share one mapping because the numbers are equal; if either side's numbering
// changed, this function and toFieldBoundType would need separate mappings.
HRESULT MissingInfoHandler::toPromptBoundType(LONG fieldBoundType, LONG* promptBoundType)
{
    return mapBoundType(fieldBoundType, promptBoundType);
}

HRESULT MissingInfoHandler::toFieldBoundType(LONG promptBoundType, LONG* fieldBoundType)
{
    return mapBoundType(promptBoundType, fieldBoundType);
}

// The range test relies on NoSort being the lowest and DateTimeDescending the highest sorting
// value. Anything outside falls back to no sorting, so the cast never produces a number beyond
// those bounds.
ParameterSortingType MissingInfoHandler::toPromptSortingType(LONG sortType)
{
    if (sortType >= ParameterSortingType_NoSort && sortType <= ParameterSortingType_DateTimeDescending)
        return static_cast<ParameterSortingType>(sortType);
    missinginfo::assertion(__LINE__, "FALSE");
    return ParameterSortingType_NoSort;
}

// Numbers get 0 for both limits, dates and times a zero date, and strings 1 to 65534. The limits
// are wrapped in two separate value objects, and the minimum is set on the field before the
// maximum is created, so a later failure leaves the new minimum in place.
HRESULT MissingInfoHandler::setDefaultRangeLimits(IVELParameterField* field)
{
    return guarded([&]() -> HRESULT {
        if (!field)
            return missinginfo::nullPointer(__LINE__, u"setDefaultRangeLimits");
        KtFieldValueTypeEnum type = stringField;
        HRESULT hr = field->get_Type(&type);
        if (FAILED(hr))
            return hr;
        CComVariant minimum;
        CComVariant maximum;
        switch (type)
        {
        case int8sField:
        case int8uField:
        case int16sField:
        case int16uField:
        case int32sField:
        case int32uField:
        case numberField:
        case currencyField:
        case decimalField:
            minimum = 0.0;
            maximum = 0.0;
            break;
        case dateField:
        case timeField:
        case dateTimeField:
            // The type is given explicitly because a plain 0.0 would make a floating-point VARIANT
            // instead of a date. As a VT_DATE, 0.0 is midnight on 30 December 1899.
            minimum = CComVariant(0.0, VT_DATE);
            maximum = CComVariant(0.0, VT_DATE);
            break;
        case stringField:
            minimum = 1.0;
            maximum = 65534.0;
            break;
        // Booleans, memos, blobs and the 64-bit integers come here: their limits stay as they
        // were, and the call still succeeds.
        default: return S_OK;
        }
        CComPtr<IVELValue> low;
        hr = low.CoCreateInstance(CLSID_VELValue, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = low->put_Value(minimum);
        if (SUCCEEDED(hr))
            hr = field->put_MinimumValue(low);
        CComPtr<IVELValue> high;
        if (SUCCEEDED(hr))
            hr = high.CoCreateInstance(CLSID_VELValue, nullptr, kCreateContext);
        if (SUCCEEDED(hr))
            hr = high->put_Value(maximum);
        if (SUCCEEDED(hr))
            hr = field->put_MaximumValue(high);
        return hr;
    });
}
