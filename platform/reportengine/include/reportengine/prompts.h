// The prompt model: groups of prompts that the host shows and answers. A prompt has a value type, its
// input rules, its values (IValues) and an optional pick list of rows (one IValues per row, a cell per
// column). Collections own a reference on each item, append in order and look nothing up themselves;
// Item hands out a new reference; an index past the end, or a negative one, is E_INVALIDARG. A null
// item is E_POINTER. New prompts allow nothing and have no values, pick list, mask, minimum or maximum.
// Clone makes a deep copy: every prompt, value, column and row is a new object.
#pragma once

#include "reportengine/prompttypes.h"
#include "reportengine/promptvalues.h"

struct IPromptPickListColumn : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValueType(ParameterValueType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ValueType(ParameterValueType type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IPromptPickListColumn** copy) = 0;
};
KT_INTERFACE_ID(IPromptPickListColumn, "A9C3160B-99E1-4A83-B1E3-DB34D7DE5759");

struct IPromptPickList : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE AddColumn(IPromptPickListColumn* column) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Column(LONG index, IPromptPickListColumn** column) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddRow(IValues* row) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Row(LONG index, IValues** row) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SortingType(ParameterSortingType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SortingType(ParameterSortingType type) = 0;
    // The column the rows sort by.
    virtual HRESULT STDMETHODCALLTYPE get_SortingIndex(LONG* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SortingIndex(LONG index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IPromptPickList** copy) = 0;
};
KT_INTERFACE_ID(IPromptPickList, "1CC83F53-64E3-4FBE-AC4D-171D37770777");

struct IPrompt : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValueType(ParameterValueType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ValueType(ParameterValueType type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowDiscreteValue(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowDiscreteValue(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowRangeValue(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowRangeValue(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowMultipleValues(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowMultipleValues(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowCustomValue(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowCustomValue(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Nullable(VARIANT_BOOL* nullable) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Nullable(VARIANT_BOOL nullable) = 0;
    // The host's input mask; "disabled" and "hidden" are shown read-only and not at all.
    virtual HRESULT STDMETHODCALLTYPE get_EditMask(BSTR* mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EditMask(BSTR mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPassword(VARIANT_BOOL* isPassword) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPassword(VARIANT_BOOL isPassword) = 0;
    // The limits as text of the value type.
    virtual HRESULT STDMETHODCALLTYPE get_Min(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Min(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Max(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Max(BSTR text) = 0;
    // Null until set.
    virtual HRESULT STDMETHODCALLTYPE get_values(IValues** values) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_values(IValues* values) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_pickList(IPromptPickList** pickList) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_pickList(IPromptPickList* pickList) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IPrompt** copy) = 0;
};
KT_INTERFACE_ID(IPrompt, "7B0E4C8D-6A0F-4A6B-8E0C-3C1D2B5A9F21");

struct IPrompts : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IPrompt** prompt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IPrompt* prompt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(LONG index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IPrompts** copy) = 0;
};
KT_INTERFACE_ID(IPrompts, "3F7ACAC6-5F50-4187-8F6E-27B362C53BFB");

struct IPromptGroup : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
    // Null until set.
    virtual HRESULT STDMETHODCALLTYPE get_prompts(IPrompts** prompts) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_prompts(IPrompts* prompts) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IPromptGroup** copy) = 0;
};
KT_INTERFACE_ID(IPromptGroup, "8B5983F4-C703-44A0-996D-F35753222F7D");

struct IPromptGroups : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IPromptGroup** group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IPromptGroup* group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(LONG index) = 0;
    // Empties target, then adds this collection's groups to it in order: copies of them when deep,
    // the groups themselves otherwise. Copying into itself is E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IPromptGroups* target, VARIANT_BOOL deep) = 0;
};
KT_INTERFACE_ID(IPromptGroups, "A33E2EF8-3505-4F15-AA27-BC152B1E1728");

inline constexpr CLSID CLSID_PromptGroups = makeGuid("BA57C682-690E-4CCE-B518-F351B35B8C5B");
inline constexpr CLSID CLSID_PromptGroup = makeGuid("44CB2D2F-E400-44BB-B19E-87EB36243E0D");
inline constexpr CLSID CLSID_Prompts = makeGuid("45A20A0B-82E0-4A74-91B2-782558097598");
inline constexpr CLSID CLSID_Prompt = makeGuid("2D6F3E51-9C47-4B8A-A0E2-5F81C3D7B64E");
inline constexpr CLSID CLSID_PromptPickList = makeGuid("1064637C-47B5-42A5-81FC-D7D81414DD5B");
inline constexpr CLSID CLSID_PromptPickListColumn = makeGuid("5D0289D9-C0FF-4AB6-8801-CC65F5559D5B");
