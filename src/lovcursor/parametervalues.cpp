// The parameter side of the handler, back from the host: the answered prompt values become engine
// values on exactly the parameter fields that still need them.
#include "lovcursor/missinginfohandler.h"

#include "lovcursor/missinginfodetail.h"

#include "atl/variant.h"

using missinginfo::guarded;

namespace
{
constexpr DWORD kCreateContext = CLSCTX_ALL;
// Marks the groups of the resolved set that belong to parameters; logon answers are kept in the
// same set.
constexpr OLECHAR kParameterGroupPrefix[] = u"Parameter:";
} // namespace

// Converts the answer texts into typed engine values. A null promptValues counts as no answers and
// gives an empty collection. The result is created directly in *fieldValues, so after a later
// failure it still holds the values converted so far, and the caller has to release it in that
// case too.
HRESULT MissingInfoHandler::promptValuesToFieldValues(IValues* promptValues, ParameterValueType type,
                                                      IVELValues** fieldValues)
{
    return guarded([&]() -> HRESULT {
        if (!fieldValues)
            return missinginfo::nullPointer(__LINE__, u"promptValuesToFieldValues");
        HRESULT hr = CoCreateInstance(CLSID_VELValues, nullptr, kCreateContext, IID_IVELValues,
                                      reinterpret_cast<void**>(fieldValues));
        if (FAILED(hr))
            return hr;
        // A borrowed pointer for the loop; the reference belongs to the caller through
        // *fieldValues.
        IVELValues* values = *fieldValues;
        LONG count = 0;
        if (promptValues)
        {
            hr = promptValues->get_Count(&count);
            if (FAILED(hr))
                return hr;
        }
        // Reserve is also called for an empty list, with a negative count raised to 0. A count of
        // -1 thus reserves 0 and returns the empty collection with the code Reserve gave.
        hr = values->Reserve(count < 0 ? 0 : count);
        if (FAILED(hr) || count < 1)
            return hr;
        // The converter is needed only once there is a text to convert, so an empty answer passes
        // without one. The type is that of the prompt, not of the engine field.
        auto toValue = [&](BSTR text, CComVariant& value) -> HRESULT {
            if (!m_pValueConverter)
                return E_UNEXPECTED;
            return m_pValueConverter->ToValue(type, text, &value);
        };
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IValue> item;
            hr = promptValues->get_Item(i, &item);
            if (FAILED(hr))
                return hr;
            CComQIPtr<IDiscreteValue> spDiscreteValue(item);
            CComQIPtr<IRangeValue> spRangeValue(item);
            // As on the way out, the discrete interface wins over the range interface.
            if (spDiscreteValue)
            {
                CComBSTR text;
                CComVariant typed;
                CComPtr<IVELValue> value;
                hr = spDiscreteValue->get_Value(&text);
                if (SUCCEEDED(hr))
                    hr = toValue(text, typed);
                if (SUCCEEDED(hr))
                    hr = value.CoCreateInstance(CLSID_VELValue, nullptr, kCreateContext);
                if (SUCCEEDED(hr))
                    hr = value->put_Value(typed);
                // Appended: after a skipped item the prompt's index lies past the end of the list.
                LONG position = 0;
                if (SUCCEEDED(hr))
                    hr = values->get_Count(&position);
                if (SUCCEEDED(hr))
                    hr = values->Insert(position, value);
            }
            else if (spRangeValue)
            {
                CComBSTR startText;
                CComBSTR endText;
                LONG lower = 0;
                LONG upper = 0;
                CComVariant start;
                CComVariant end;
                hr = spRangeValue->get_StartValue(&startText);
                if (SUCCEEDED(hr))
                    hr = spRangeValue->get_EndValue(&endText);
                if (SUCCEEDED(hr))
                    hr = spRangeValue->get_LowerBoundType(&lower);
                if (SUCCEEDED(hr))
                    hr = spRangeValue->get_UpperBoundType(&upper);
                if (SUCCEEDED(hr))
                    hr = toValue(startText, start);
                if (SUCCEEDED(hr))
                    hr = toValue(endText, end);
                // The bounds are translated and the range added only when both ends were
                // converted, so a range with one unreadable end adds nothing and fails the call.
                if (SUCCEEDED(hr))
                {
                    toFieldBoundType(lower, &lower);
                    toFieldBoundType(upper, &upper);
                    // Each end is followed by its own bound type: start with lower, then end with
                    // upper.
                    hr = values->AddRange(start, lower, end, upper);
                }
            }
            else
            {
                // An item of neither kind is logged and left out. hr is still a success code here,
                // so the loop goes on with the next item.
                missinginfo::assertion(__LINE__, "spDiscreteValue != NULL || spRangeValue != NULL");
            }
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

// Looks up the answer of each field by group name and then prompt name, and collects the fields
// that have one. The current values are set on the caller's own field objects, which are then
// added to the new collection. After a failure *resolvedFields is untouched, but fields handled
// earlier keep their new values.
HRESULT MissingInfoHandler::getResolvedParameterFields(IVELFields* fields, IVELFields** resolvedFields)
{
    return guarded([&]() -> HRESULT {
        if (!fields)
            return E_INVALIDARG;
        if (!resolvedFields)
            return missinginfo::nullPointer(__LINE__, u"getResolvedParameterFields");
        LONG count = 0;
        HRESULT hr = fields->get_Count(&count);
        if (FAILED(hr))
            return hr;
        CComPtr<IVELFields> resolved;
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
            // Tested inside the loop, after the names are made, so a field whose names cannot be
            // built fails the call even when there are no answers yet.
            if (!m_pResolvedPromptGroups)
                continue;
            LONG index = 0;
            CComPtr<IPromptGroup> group;
            hr = findPromptGroupByName(groupName, m_pResolvedPromptGroups, &index, &group, CComBSTR(u""));
            if (FAILED(hr))
                return hr;
            if (!group)
                continue;
            CComPtr<IPrompt> prompt;
            // A group without the expected prompt counts as unanswered here, and even a failed
            // lookup is passed over. applyResolvedParameterValues treats the same case as an
            // error.
            if (FAILED(findPromptByName(promptName, group, &prompt)) || !prompt)
                continue;
            CComPtr<IValues> answers;
            ParameterValueType type = ParameterValueType_String;
            hr = prompt->get_values(&answers);
            if (SUCCEEDED(hr))
                hr = prompt->get_ValueType(&type);
            if (FAILED(hr))
                return hr;
            CComPtr<IVELValues> values;
            // An answer with no values still counts as one: the field gets an empty collection as
            // its current values and is listed as resolved.
            hr = promptValuesToFieldValues(answers, type, &values);
            if (FAILED(hr))
                return hr;
            CComQIPtr<IVELParameterField> field(item);
            if (!field)
                return E_UNEXPECTED;
            hr = field->put_CurrentValues(values);
            if (FAILED(hr))
                return hr;
            // The collection is created with the first answered field, so "no answers" can be told
            // from the untouched out pointer.
            if (!resolved)
            {
                hr = resolved.CoCreateInstance(CLSID_VELFields, nullptr, kCreateContext);
                if (FAILED(hr))
                    return hr;
            }
            hr = resolved->Add(item);
            if (FAILED(hr))
                return hr;
        }
        if (resolved)
            *resolvedFields = resolved.Detach();
        return S_OK;
    });
}

// Passes the answers to the controller by prompt name instead of writing them to the field
// objects. Fields without an answer are skipped, and values set before a failure stay set.
HRESULT MissingInfoHandler::applyResolvedParameterValues(IVELParameterFieldController* controller, IVELFields* fields)
{
    return guarded([&]() -> HRESULT {
        if (!fields)
            return missinginfo::nullPointer(__LINE__, u"applyResolvedParameterValues");
        // Without any answers the fields are not looked at, so not even their names are built.
        if (!m_pResolvedPromptGroups)
            return S_OK;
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
            LONG index = 0;
            CComPtr<IPromptGroup> group;
            hr = findPromptGroupByName(groupName, m_pResolvedPromptGroups, &index, &group, CComBSTR(u""));
            if (FAILED(hr))
                return hr;
            if (!group)
                continue;
            CComPtr<IPrompt> prompt;
            // The group name matched, so a missing prompt means that the answer does not fit the
            // field, and the call stops with E_UNEXPECTED.
            if (FAILED(findPromptByName(promptName, group, &prompt)) || !prompt)
                return E_UNEXPECTED;
            CComPtr<IValues> answers;
            ParameterValueType type = ParameterValueType_String;
            hr = prompt->get_values(&answers);
            if (SUCCEEDED(hr))
                hr = prompt->get_ValueType(&type);
            CComPtr<IVELValues> values;
            if (SUCCEEDED(hr))
                hr = promptValuesToFieldValues(answers, type, &values);
            // A null controller is accepted: the answers are still looked up and converted, so
            // conversion errors show, but nothing is applied.
            if (SUCCEEDED(hr) && controller)
                hr = controller->SetCurrentValues(CComBSTR(u""), promptName, values);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

// Builds the field from the prompt alone: name, description, type and current values. Each prompt
// of the group writes to the same field, so with several the last one would win;
// addParameterPromptGroups puts exactly one in a group. A group with no prompts leaves the field
// unchanged and succeeds.
HRESULT MissingInfoHandler::setParameterFieldFromPrompt(IPromptGroup* group, IVELParameterField* field)
{
    return guarded([&]() -> HRESULT {
        if (!group || !field)
            return missinginfo::nullPointer(__LINE__, u"setParameterFieldFromPrompt");
        CComPtr<IPrompts> prompts;
        HRESULT hr = group->get_prompts(&prompts);
        if (FAILED(hr))
            return hr;
        // A group may report success and still have no prompt collection; that is an error here,
        // unlike an empty collection.
        if (!prompts)
            return E_UNEXPECTED;
        LONG count = 0;
        hr = prompts->get_Count(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i)
        {
            CComPtr<IPrompt> prompt;
            CComBSTR name;
            CComBSTR description;
            ParameterValueType type = ParameterValueType_String;
            KtFieldValueTypeEnum fieldType = stringField;
            CComPtr<IValues> answers;
            CComPtr<IVELValues> values;
            hr = prompts->get_Item(i, &prompt);
            if (SUCCEEDED(hr))
                hr = prompt->get_Name(&name);
            if (SUCCEEDED(hr))
                hr = field->put_Name(name);
            if (SUCCEEDED(hr))
                hr = prompt->get_Description(&description);
            if (SUCCEEDED(hr))
                hr = field->put_Description(description);
            if (SUCCEEDED(hr))
                hr = prompt->get_ValueType(&type);
            if (SUCCEEDED(hr))
                hr = toFieldValueType(type, &fieldType);
            // The field gets its type before its values, so that the values are set on a field
            // that already has the matching type. The answers are converted with the prompt's own
            // type, from which the field type was derived.
            if (SUCCEEDED(hr))
                hr = field->put_Type(fieldType);
            if (SUCCEEDED(hr))
                hr = prompt->get_values(&answers);
            if (SUCCEEDED(hr))
                hr = promptValuesToFieldValues(answers, type, &values);
            if (SUCCEEDED(hr))
                hr = field->put_CurrentValues(values);
        }
        return hr;
    });
}

// Makes new parameter fields from the resolved answers alone, for callers that have no fields to
// start from. Without parameter answers the call succeeds and *fields is null.
HRESULT MissingInfoHandler::createParameterFieldsFromPromptGroups(IVELFields** fields)
{
    return guarded([&]() -> HRESULT {
        if (!fields)
            return missinginfo::nullPointer(__LINE__, u"createParameterFieldsFromPromptGroups");
        // An out argument: never read, null unless the whole collection is built.
        *fields = nullptr;
        if (!m_pResolvedPromptGroups)
            return S_OK;
        CComPtr<IVELFields> created;
        LONG count = 0;
        HRESULT hr = m_pResolvedPromptGroups->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            CComBSTR name;
            hr = m_pResolvedPromptGroups->get_Item(i, &group);
            if (SUCCEEDED(hr))
                hr = group->get_Name(&name);
            if (FAILED(hr))
                return hr;
            // Only parameter groups are wanted. A group named "Parameter:Region" is turned into a
            // field, while a group without the prefix is passed over without an error.
            if (!missinginfo::startsWith(name, kParameterGroupPrefix))
                continue;
            // Created with the first parameter group, so a resolved set that holds logon answers
            // only leaves the result null instead of an empty collection.
            if (!created)
            {
                hr = created.CoCreateInstance(CLSID_VELFields, nullptr, kCreateContext);
                if (FAILED(hr))
                    return hr;
            }
            CComPtr<IVELParameterField> field;
            hr = field.CoCreateInstance(CLSID_VELParameterField, nullptr, kCreateContext);
            if (SUCCEEDED(hr))
                hr = setParameterFieldFromPrompt(group, field);
            // The field is added once it is completely filled. If any group fails, created is
            // released on the way out together with the fields added so far.
            if (SUCCEEDED(hr))
                hr = created->Add(field);
            if (FAILED(hr))
                return hr;
        }
        *fields = created.Detach();
        return S_OK;
    });
}
