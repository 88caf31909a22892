// The parameter side of the handler, towards the host: each parameter field that needs values becomes
// a pending group of one prompt with the field's input rules, limits and pick list.
#include "lovcursor/missinginfohandler.h"

#include "lovcursor/missinginfodetail.h"

#include "atl/variant.h"

using missinginfo::guarded;

namespace
{
constexpr DWORD kCreateContext = CLSCTX_ALL;
// Prompt texts of values are always made for the user's default locale.
constexpr LCID kPromptTextLocale = LOCALE_USER_DEFAULT;

constexpr OLECHAR kPasswordMask[] = u"password";
constexpr OLECHAR kValueColumn[] = u"Value";
constexpr OLECHAR kDescriptionColumn[] = u"Description";

// Value-range kinds of a parameter field.
constexpr LONG kRangeOnly = 0;
constexpr LONG kDiscreteOnly = 1;
constexpr LONG kDiscreteAndRange = 2;
// The value display that shows the values beside their descriptions.
constexpr LONG kShowValues = 1;

// Columns take their position from the order of the calls, and the rows added later must list
// their cells in that same order. The column is fully set up before it joins the list, so a
// failure adds nothing.
HRESULT addColumn(IPromptPickList* pickList, const OLECHAR* name, ParameterValueType type, VARIANT_BOOL visible)
{
    CComPtr<IPromptPickListColumn> column;
    HRESULT hr = column.CoCreateInstance(CLSID_PromptPickListColumn, nullptr, kCreateContext);
    if (SUCCEEDED(hr))
        hr = column->put_Name(CComBSTR(name));
    if (SUCCEEDED(hr))
        hr = column->put_ValueType(type);
    if (SUCCEEDED(hr))
        hr = column->put_Visible(visible);
    if (SUCCEEDED(hr))
        hr = pickList->AddColumn(column);
    return hr;
}

// Wraps one text as a discrete value and appends it. Both the value list and the description list
// are built through here, which lets a pick-list row hold the two side by side as the same kind of
// object.
HRESULT addDiscreteText(IValues* values, BSTR text)
{
    CComPtr<IDiscreteValue> value;
    HRESULT hr = value.CoCreateInstance(CLSID_DiscreteValue, nullptr, kCreateContext);
    if (SUCCEEDED(hr))
        hr = value->put_Value(text);
    if (SUCCEEDED(hr))
        hr = values->Add(value);
    return hr;
}
} // namespace

// Builds one group per field in the order of the collection: names first, then the prompt, then
// its rules and pick list, and only at the end the hand-over to addPendingGroup. The first failure
// ends the loop. Groups handed over before it are not taken back, and a repeated call passes over
// those still pending.
HRESULT MissingInfoHandler::addParameterPromptGroups(IVELFields* fields)
{
    // String allocations can throw, and the handler promises HRESULTs only, so the body runs as a
    // lambda inside guarded. A return in here leaves the lambda, whose result becomes that of the
    // method.
    return guarded([&]() -> HRESULT {
        if (!fields)
            return missinginfo::nullPointer(__LINE__, u"addParameterPromptGroups");
        LONG count = 0;
        HRESULT hr = fields->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IVELField> item;
            hr = fields->get_Item(i, &item);
            if (FAILED(hr))
                return hr;
            CComBSTR promptName;
            CComBSTR promptText;
            CComBSTR groupName;
            hr = getParameterPromptGroupName(item, &promptName, &promptText, &groupName);
            if (FAILED(hr))
                return hr;
            // Looked up anew for each field, since the pending set can grow during the loop. A
            // field whose group is already waiting is passed over, so the host keeps the prompt it
            // may already be working on and does not get a second one of the same name.
            if (m_pPendingPromptGroups)
            {
                LONG index = 0;
                CComPtr<IPromptGroup> pending;
                hr = findPromptGroupByName(groupName, m_pPendingPromptGroups, &index, &pending, CComBSTR(u""));
                if (FAILED(hr))
                    return hr;
                if (pending)
                    continue;
            }
            // Reached only by fields that are not pending yet. A field that is no parameter field
            // ends the whole call with an error instead of being skipped.
            CComQIPtr<IVELParameterField> field(item);
            if (!field)
                return missinginfo::nullPointer(__LINE__, u"addParameterPromptGroups");
            KtFieldValueTypeEnum fieldType = stringField;
            hr = field->get_Type(&fieldType);
            if (FAILED(hr))
                return hr;
            ParameterValueType type = ParameterValueType_String;
            // A field type without a prompt counterpart fails here, before any prompt object
            // exists.
            hr = toParameterValueType(fieldType, &type);
            if (FAILED(hr))
                return hr;
            CComPtr<IPrompt> prompt;
            hr = createPrompt(promptName, promptText, type, &prompt);
            if (FAILED(hr))
                return hr;
            hr = setPromptFromParameterField(field, prompt);
            if (FAILED(hr))
                return hr;

            CComPtr<IPromptGroup> group;
            hr = group.CoCreateInstance(CLSID_PromptGroup, nullptr, kCreateContext);
            if (SUCCEEDED(hr))
                hr = group->put_Name(groupName);
            CComPtr<IPrompts> prompts;
            if (SUCCEEDED(hr))
                hr = prompts.CoCreateInstance(CLSID_Prompts, nullptr, kCreateContext);
            if (SUCCEEDED(hr))
                hr = group->put_prompts(prompts);
            if (SUCCEEDED(hr))
                hr = prompts->Add(prompt);
            // The group joins the pending set only when it is complete, so a failure in any step
            // above leaves no half-built prompt for the host to fetch.
            if (SUCCEEDED(hr))
                hr = addPendingGroup(group);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

// Copies the field's rules to the prompt in stages: flags and mask, range kind, pick-list layout,
// default values as rows, and finally the limits. A failure leaves the prompt partly filled;
// addParameterPromptGroups then returns without using it. The steps are chained on hr, so a getter
// that fails never has its stale local written to the prompt.
HRESULT MissingInfoHandler::setPromptFromParameterField(IVELParameterField* field, IPrompt* prompt)
{
    return guarded([&]() -> HRESULT {
        if (!field || !prompt)
            return missinginfo::nullPointer(__LINE__, u"setPromptFromParameterField");
        VARIANT_BOOL flag = VARIANT_FALSE;
        HRESULT hr = field->get_AllowMultipleValues(&flag);
        if (SUCCEEDED(hr))
            hr = prompt->put_AllowMultipleValues(flag);
        if (SUCCEEDED(hr))
            hr = field->get_AllowNullValue(&flag);
        if (SUCCEEDED(hr))
            hr = prompt->put_Nullable(flag);
        CComBSTR mask;
        if (SUCCEEDED(hr))
            hr = field->get_EditMask(&mask);
        if (FAILED(hr))
            return hr;
        // The mask text "password" is a marker, not an input pattern: it sets the password flag
        // and is not passed on as a mask. The comparison uses no ignore-case flag, so "Password"
        // would go through as an ordinary edit mask.
        if (VarBstrCmp(mask, CComBSTR(kPasswordMask), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ)
            hr = prompt->put_IsPassword(VARIANT_TRUE);
        else
            hr = prompt->put_EditMask(mask);
        if (SUCCEEDED(hr))
            hr = field->get_AllowCustomValues(&flag);
        if (SUCCEEDED(hr))
            hr = prompt->put_AllowCustomValue(flag);
        LONG rangeKind = 0;
        if (SUCCEEDED(hr))
            hr = field->get_ValueRangeKind(&rangeKind);
        if (FAILED(hr))
            return hr;
        // Only the permitted kinds are switched on; nothing is switched off here, so the prompt
        // must come in without these flags set. For kind 1 just the discrete flag is written, for
        // kind 2 both.
        switch (rangeKind)
        {
        case kRangeOnly: hr = prompt->put_AllowRangeValue(VARIANT_TRUE); break;
        case kDiscreteOnly: hr = prompt->put_AllowDiscreteValue(VARIANT_TRUE); break;
        case kDiscreteAndRange:
            hr = prompt->put_AllowRangeValue(VARIANT_TRUE);
            if (SUCCEEDED(hr))
                hr = prompt->put_AllowDiscreteValue(VARIANT_TRUE);
            break;
        // An unknown kind is logged but is no failure: hr keeps its success code, neither flag is
        // set, and the rest of the prompt is still filled.
        default: missinginfo::assertion(__LINE__, "FALSE"); break;
        }
        LONG valueDisplay = kShowValues;
        if (SUCCEEDED(hr))
            hr = field->get_ValueDisplay(&valueDisplay);
        CComPtr<IPromptPickList> pickList;
        if (SUCCEEDED(hr))
            hr = pickList.CoCreateInstance(CLSID_PromptPickList, nullptr, kCreateContext);
        // The list is attached while still empty and gets its columns and rows afterwards. This
        // relies on the prompt keeping the very object it is given.
        if (SUCCEEDED(hr))
            hr = prompt->put_pickList(pickList);
        KtFieldValueTypeEnum fieldType = stringField;
        if (SUCCEEDED(hr))
            hr = field->get_Type(&fieldType);
        if (FAILED(hr))
            return hr;
        ParameterValueType type = ParameterValueType_String;
        hr = toParameterValueType(fieldType, &type);
        // The value column is added even when the field shows descriptions only; it is then just
        // marked invisible. That keeps it at index 0 and the descriptions at index 1, which the
        // sorting index and the rows depend on.
        if (SUCCEEDED(hr))
            hr = addColumn(pickList, kValueColumn, type, valueDisplay == kShowValues ? VARIANT_TRUE : VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = addColumn(pickList, kDescriptionColumn, ParameterValueType_String, VARIANT_TRUE);
        LONG sortType = 0;
        if (SUCCEEDED(hr))
            hr = field->get_SortType(&sortType);
        if (SUCCEEDED(hr))
            hr = pickList->put_SortingType(toPromptSortingType(sortType));
        LONG sortColumn = 0;
        if (SUCCEEDED(hr))
            hr = field->get_SortColumn(&sortColumn);
        // Maps the field's sort column to one of the two columns above: 0 means the values, and
        // any other number the descriptions, so 2 also becomes 1.
        if (SUCCEEDED(hr))
            hr = pickList->put_SortingIndex(sortColumn == 0 ? 0 : 1);
        if (FAILED(hr))
            return hr;

        // A field without defaults has to deliver an empty collection here, because
        // fieldValuesToPromptValues rejects a null one and the prompt would fail with it.
        CComPtr<IVELValues> defaults;
        hr = field->get_DefaultValues(&defaults);
        if (FAILED(hr))
            return hr;
        CComPtr<IValues> descriptions;
        hr = descriptions.CoCreateInstance(CLSID_Values, nullptr, kCreateContext);
        if (FAILED(hr))
            return hr;
        CComPtr<IValues> values;
        // Fills two lists of equal length in one pass: the values are returned, and the
        // descriptions go into the collection passed in.
        hr = fieldValuesToPromptValues(defaults, type, descriptions, &values);
        if (FAILED(hr))
            return hr;
        LONG rows = 0;
        hr = values->get_Count(&rows);
        // Pairs the lists by index. A string default "DE" described as "Germany" becomes the row
        // with "DE" in cell 0 and "Germany" in cell 1. The loop condition also catches a failed
        // get_Count, so rows is not used then.
        for (LONG i = 0; SUCCEEDED(hr) && i < rows; ++i)
        {
            CComPtr<IValue> value;
            CComPtr<IValue> description;
            CComPtr<IValues> row;
            hr = values->get_Item(i, &value);
            if (SUCCEEDED(hr))
                hr = descriptions->get_Item(i, &description);
            if (SUCCEEDED(hr))
                hr = row.CoCreateInstance(CLSID_Values, nullptr, kCreateContext);
            // The cell order must match the order of the addColumn calls: value first, description
            // second.
            if (SUCCEEDED(hr))
                hr = row->Insert(0, value);
            if (SUCCEEDED(hr))
                hr = row->Insert(1, description);
            if (SUCCEEDED(hr))
                hr = pickList->AddRow(row);
        }
        if (FAILED(hr))
            return hr;

        // Minimum and maximum go through the same steps, so the getter and setter pairs are kept
        // in a table of member pointers and one loop handles both.
        const struct
        {
            HRESULT (STDMETHODCALLTYPE IVELParameterField::*get)(IVELValue**);
            HRESULT (STDMETHODCALLTYPE IPrompt::*put)(BSTR);
        } limits[] = {{&IVELParameterField::get_MinimumValue, &IPrompt::put_Min},
                      {&IVELParameterField::get_MaximumValue, &IPrompt::put_Max}};
        for (const auto& limit : limits)
        {
            CComPtr<IVELValue> bound;
            hr = (field->*limit.get)(&bound);
            if (FAILED(hr))
                return hr;
            // No bound object means no limit on that side. This test comes before the converter
            // test, so a field with neither limits nor default values gets its prompt even without
            // a converter.
            if (!bound)
                continue;
            if (!m_pValueConverter)
                return E_UNEXPECTED;
            CComVariant typed;
            hr = bound->get_Value(&typed);
            CComBSTR text;
            // The prompt takes its limits as text, so the typed bound is converted with the same
            // type and locale as the default values.
            if (SUCCEEDED(hr))
                hr = m_pValueConverter->ToText(type, kPromptTextLocale, typed, &text);
            if (SUCCEEDED(hr))
                hr = (prompt->*limit.put)(text);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

// Turns engine values into prompt values, each with its description at the same index in
// descriptions. That collection must be empty on entry, or the indexes no longer match. On failure
// *promptValues stays as it was, while descriptions may already hold entries.
HRESULT MissingInfoHandler::fieldValuesToPromptValues(IVELValues* fieldValues, ParameterValueType type,
                                                      IValues* descriptions, IValues** promptValues)
{
    return guarded([&]() -> HRESULT {
        if (!fieldValues)
            return missinginfo::nullPointer(__LINE__, u"fieldValuesToPromptValues");
        if (!descriptions || !promptValues)
            return missinginfo::nullPointer(__LINE__, u"fieldValuesToPromptValues");
        CComPtr<IValues> result;
        HRESULT hr = result.CoCreateInstance(CLSID_Values, nullptr, kCreateContext);
        LONG count = 0;
        if (SUCCEEDED(hr))
            hr = fieldValues->get_Count(&count);
        if (FAILED(hr))
            return hr;
        // The converter is tested only when a value has to be converted, so an empty collection
        // succeeds without one.
        auto toText = [&](const VARIANT& value, CComBSTR& text) -> HRESULT {
            if (!m_pValueConverter)
                return E_UNEXPECTED;
            return m_pValueConverter->ToText(type, kPromptTextLocale, value, &text);
        };
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IUnknown> item;
            hr = fieldValues->get_Item(i, &item);
            if (FAILED(hr))
                return hr;
            CComQIPtr<IVELValue> spParamDiscreteValue(item);
            CComQIPtr<IVELRangeValue> spParamRangeValue(item);
            CComBSTR description;
            // The discrete interface is tried first, so an item offering both interfaces would be
            // taken as a discrete value.
            if (spParamDiscreteValue)
            {
                CComVariant typed;
                CComBSTR text;
                hr = spParamDiscreteValue->get_Value(&typed);
                if (SUCCEEDED(hr))
                    hr = toText(typed, text);
                if (SUCCEEDED(hr))
                    hr = addDiscreteText(result, text);
                if (SUCCEEDED(hr))
                    hr = spParamDiscreteValue->get_Description(&description);
            }
            else if (spParamRangeValue)
            {
                CComVariant start;
                CComVariant end;
                CComBSTR startText;
                CComBSTR endText;
                LONG lower = 0;
                LONG upper = 0;
                hr = spParamRangeValue->get_StartValue(&start);
                if (SUCCEEDED(hr))
                    hr = spParamRangeValue->get_EndValue(&end);
                if (SUCCEEDED(hr))
                    hr = toText(start, startText);
                if (SUCCEEDED(hr))
                    hr = toText(end, endText);
                if (SUCCEEDED(hr))
                    hr = spParamRangeValue->get_LowerBoundType(&lower);
                if (SUCCEEDED(hr))
                    hr = spParamRangeValue->get_UpperBoundType(&upper);
                if (FAILED(hr))
                    return hr;
                // The engine and the prompts number their bound types differently. The old number
                // is passed by value, so the same variable can receive the translated one.
                toPromptBoundType(lower, &lower);
                toPromptBoundType(upper, &upper);
                CComPtr<IRangeValue> range;
                hr = range.CoCreateInstance(CLSID_RangeValue, nullptr, kCreateContext);
                if (SUCCEEDED(hr))
                    hr = range->put_StartValue(startText);
                if (SUCCEEDED(hr))
                    hr = range->put_EndValue(endText);
                if (SUCCEEDED(hr))
                    hr = range->put_LowerBoundType(lower);
                if (SUCCEEDED(hr))
                    hr = range->put_UpperBoundType(upper);
                if (SUCCEEDED(hr))
                    hr = result->Add(range);
                if (SUCCEEDED(hr))
                    hr = spParamRangeValue->get_Description(&description);
            }
            else
            {
                missinginfo::assertion(__LINE__, "spParamDiscreteValue != NULL || spParamRangeValue != NULL");
                // An item of neither kind is dropped from both lists, which keeps them aligned.
                // With three items and the second one unknown, each list ends up with two entries,
                // and index 1 is the third item in both.
                continue;
            }
            if (SUCCEEDED(hr))
                hr = addDiscreteText(descriptions, description); // an absent description is the empty text
            if (FAILED(hr))
                return hr;
        }
        *promptValues = result.Detach();
        return S_OK;
    });
}
