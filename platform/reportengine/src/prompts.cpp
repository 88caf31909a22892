// The prompt model: pick-list columns, pick lists, prompts, prompt lists, groups and the group
// collection.
#include "objects.h"

#include "reportengine/prompts.h"

namespace reportengine
{
namespace
{
// A deep copy of an optional member: null stays null.
template <class I>
HRESULT cloneMember(const CComPtr<I>& member, CComPtr<I>& copy)
{
    // The target is emptied first for two reasons: a null source must give a null copy, and the
    // address of a CComPtr that still holds an object must not be used as an out parameter, since
    // ATL asserts on it and the old reference would leak. Prompt::copyFrom relies on this for its
    // values and pick list, PromptGroup::Clone for its prompts.
    copy.Release();
    if (!member)
        return S_OK;
    // The member is cloned through its own interface, so its concrete class does not matter here,
    // and a failure goes back to the caller unchanged.
    return member->Clone(&copy);
}

// One column of a pick list. A new column is visible, of string type and without a name. A member
// added here has to be added to Clone as well, or it silently falls back to its default in every
// cloned pick list.
class PickListColumn : public CComObjectRootEx<CComMultiThreadModel>, public IPromptPickListColumn
{
public:
    BEGIN_COM_MAP(PickListColumn)
    COM_INTERFACE_ENTRY(IPromptPickListColumn)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_ValueType)(ParameterValueType* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_ValueType)(ParameterValueType type) override { m_type = type; return S_OK; }
    STDMETHOD(get_Visible)(VARIANT_BOOL* visible) override { return getPlain(m_visible, visible); }
    STDMETHOD(put_Visible)(VARIANT_BOOL visible) override { m_visible = visible; return S_OK; }

    // The copy is filled through its own setters, each step running only while the earlier ones
    // succeeded, so the first failure is the one reported.
    STDMETHOD(Clone)(IPromptPickListColumn** copy) override
    {
        CComPtr<IPromptPickListColumn> column;
        HRESULT hr = createObject<PickListColumn>(&column);
        if (SUCCEEDED(hr))
            hr = column->put_Name(m_name);
        if (SUCCEEDED(hr))
            hr = column->put_ValueType(m_type);
        if (SUCCEEDED(hr))
            hr = column->put_Visible(m_visible);
        // CopyTo adds a reference for the caller and the local pointer then drops its own, which
        // leaves the caller as the only owner. It also answers E_POINTER for a null out pointer,
        // so this method has no such check at its start.
        if (SUCCEEDED(hr))
            hr = column.CopyTo(copy);
        return hr;
    }

private:
    CComBSTR m_name;
    ParameterValueType m_type = ParameterValueType_String;
    VARIANT_BOOL m_visible = VARIANT_TRUE;
};

// The columns and rows a prompt offers, with a sorting type and index. Both sorting members are
// only stored and copied: nothing in this class reorders the rows or compares the index with the
// number of columns.
class PickList : public CComObjectRootEx<CComMultiThreadModel>, public IPromptPickList
{
public:
    BEGIN_COM_MAP(PickList)
    COM_INTERFACE_ENTRY(IPromptPickList)
    END_COM_MAP()

    STDMETHOD(AddColumn)(IPromptPickListColumn* column) override { return m_columns.add(column); }
    STDMETHOD(get_ColumnCount)(LONG* count) override { return m_columns.count(count); }
    STDMETHOD(get_Column)(LONG index, IPromptPickListColumn** column) override { return m_columns.item(index, column); }
    STDMETHOD(AddRow)(IValues* row) override { return m_rows.add(row); }
    STDMETHOD(get_RowCount)(LONG* count) override { return m_rows.count(count); }
    STDMETHOD(get_Row)(LONG index, IValues** row) override { return m_rows.item(index, row); }
    STDMETHOD(get_SortingType)(ParameterSortingType* type) override { return getPlain(m_sortingType, type); }
    STDMETHOD(put_SortingType)(ParameterSortingType type) override { m_sortingType = type; return S_OK; }
    STDMETHOD(get_SortingIndex)(LONG* index) override { return getPlain(m_sortingIndex, index); }
    STDMETHOD(put_SortingIndex)(LONG index) override { m_sortingIndex = index; return S_OK; }

    // A deep copy: every column and every row is cloned, so a later change to the copy's columns
    // or rows does not reach this list.
    STDMETHOD(Clone)(IPromptPickList** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        CComPtr<IPromptPickList> list;
        HRESULT hr = createObject<PickList>(&list);
        // The result is tested before the index, so the loop ends at the first failed clone or
        // add. An empty list skips both loops and still gives a valid, empty copy.
        for (size_t i = 0; SUCCEEDED(hr) && i < m_columns.items().size(); ++i)
        {
            // Declared inside the loop so that the pointer is null again on each pass, as an out
            // parameter needs.
            CComPtr<IPromptPickListColumn> column;
            hr = m_columns.items()[i]->Clone(&column);
            if (SUCCEEDED(hr))
                hr = list->AddColumn(column);
        }
        for (size_t i = 0; SUCCEEDED(hr) && i < m_rows.items().size(); ++i)
        {
            // A row is a value list of its own, and its Clone copies the single values too. Adding
            // the rows in index order keeps their order in the copy.
            CComPtr<IValues> row;
            hr = m_rows.items()[i]->Clone(&row);
            if (SUCCEEDED(hr))
                hr = list->AddRow(row);
        }
        if (SUCCEEDED(hr))
            hr = list->put_SortingType(m_sortingType);
        if (SUCCEEDED(hr))
            hr = list->put_SortingIndex(m_sortingIndex);
        // The caller's pointer is set only once everything is copied. After a failure it stays
        // null and the half-filled list is released with the local pointer.
        if (SUCCEEDED(hr))
            *copy = list.Detach();
        return hr;
    }

private:
    ItemList<IPromptPickListColumn> m_columns;
    ItemList<IValues> m_rows;
    ParameterSortingType m_sortingType = ParameterSortingType_NoSort;
    // With the default NoSort this index of 0 is just a starting value.
    LONG m_sortingIndex = 0;
};

// One question put to the user: its texts, its type, the flags for the kinds of answer it accepts,
// and two optional objects, the values and the pick list. A new prompt is of string type with
// every flag off, so it allows neither discrete nor range values until a caller turns one on.
class Prompt : public CComObjectRootEx<CComMultiThreadModel>, public IPrompt
{
public:
    BEGIN_COM_MAP(Prompt)
    COM_INTERFACE_ENTRY(IPrompt)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }
    STDMETHOD(get_ValueType)(ParameterValueType* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_ValueType)(ParameterValueType type) override { m_type = type; return S_OK; }
    STDMETHOD(get_AllowDiscreteValue)(VARIANT_BOOL* allow) override { return getPlain(m_allowDiscrete, allow); }
    STDMETHOD(put_AllowDiscreteValue)(VARIANT_BOOL allow) override { m_allowDiscrete = allow; return S_OK; }
    STDMETHOD(get_AllowRangeValue)(VARIANT_BOOL* allow) override { return getPlain(m_allowRange, allow); }
    STDMETHOD(put_AllowRangeValue)(VARIANT_BOOL allow) override { m_allowRange = allow; return S_OK; }
    STDMETHOD(get_AllowMultipleValues)(VARIANT_BOOL* allow) override { return getPlain(m_allowMultiple, allow); }
    STDMETHOD(put_AllowMultipleValues)(VARIANT_BOOL allow) override { m_allowMultiple = allow; return S_OK; }
    STDMETHOD(get_AllowCustomValue)(VARIANT_BOOL* allow) override { return getPlain(m_allowCustom, allow); }
    STDMETHOD(put_AllowCustomValue)(VARIANT_BOOL allow) override { m_allowCustom = allow; return S_OK; }
    STDMETHOD(get_Nullable)(VARIANT_BOOL* nullable) override { return getPlain(m_nullable, nullable); }
    STDMETHOD(put_Nullable)(VARIANT_BOOL nullable) override { m_nullable = nullable; return S_OK; }
    STDMETHOD(get_EditMask)(BSTR* mask) override { return getText(m_editMask, mask); }
    STDMETHOD(put_EditMask)(BSTR mask) override { return putText(m_editMask, mask); }
    STDMETHOD(get_IsPassword)(VARIANT_BOOL* isPassword) override { return getPlain(m_isPassword, isPassword); }
    STDMETHOD(put_IsPassword)(VARIANT_BOOL isPassword) override { m_isPassword = isPassword; return S_OK; }
    // The limits are kept as text whatever the value type is, and nothing here checks that Min is
    // not above Max.
    STDMETHOD(get_Min)(BSTR* text) override { return getText(m_min, text); }
    STDMETHOD(put_Min)(BSTR text) override { return putText(m_min, text); }
    STDMETHOD(get_Max)(BSTR* text) override { return getText(m_max, text); }
    STDMETHOD(put_Max)(BSTR text) override { return putText(m_max, text); }
    STDMETHOD(get_values)(IValues** values) override { return getObject(m_values, values); }
    // Keeps a reference to the caller's list, not a copy, so both see later changes to it. Null
    // takes the list away. Only Clone separates the two.
    STDMETHOD(put_values)(IValues* values) override { m_values = values; return S_OK; }
    STDMETHOD(get_pickList)(IPromptPickList** pickList) override { return getObject(m_pickList, pickList); }
    STDMETHOD(put_pickList)(IPromptPickList* pickList) override { m_pickList = pickList; return S_OK; }

    // Unlike the other clones in this group of classes, this one works on the concrete class,
    // because copyFrom writes the private members directly instead of going through the setters.
    STDMETHOD(Clone)(IPrompt** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        // CreateInstance returns an object with a reference count of zero, so this raw pointer
        // owns nothing yet.
        CComObject<Prompt>* prompt = nullptr;
        HRESULT hr = CComObject<Prompt>::CreateInstance(&prompt);
        if (FAILED(hr))
            return hr;
        // The holder takes the first reference and must do so before copyFrom runs: if the copy
        // fails, leaving the method releases the unfinished prompt.
        CComPtr<IPrompt> holder(prompt);
        hr = prompt->copyFrom(*this);
        if (SUCCEEDED(hr))
            *copy = holder.Detach();
        return hr;
    }

private:
    // Fills a newly created prompt from another one. Every member has to appear here, as no
    // compiler check points out a forgotten one.
    HRESULT copyFrom(const Prompt& other)
    {
        // AssignBSTR duplicates the text and reports a failed allocation as an HRESULT, so each
        // string can be chained on the result of the one before.
        HRESULT hr = m_name.AssignBSTR(other.m_name);
        if (SUCCEEDED(hr))
            hr = m_description.AssignBSTR(other.m_description);
        if (SUCCEEDED(hr))
            hr = m_editMask.AssignBSTR(other.m_editMask);
        if (SUCCEEDED(hr))
            hr = m_min.AssignBSTR(other.m_min);
        if (SUCCEEDED(hr))
            hr = m_max.AssignBSTR(other.m_max);
        // Values and pick list are optional, so they go through cloneMember, which keeps null as
        // null and otherwise makes a deep copy.
        if (SUCCEEDED(hr))
            hr = cloneMember(other.m_values, m_values);
        if (SUCCEEDED(hr))
            hr = cloneMember(other.m_pickList, m_pickList);
        // Plain members cannot fail to copy and are assigned whatever the result so far. That does
        // no harm after a failure, since Clone then discards the whole prompt.
        m_type = other.m_type;
        m_allowDiscrete = other.m_allowDiscrete;
        m_allowRange = other.m_allowRange;
        m_allowMultiple = other.m_allowMultiple;
        m_allowCustom = other.m_allowCustom;
        m_nullable = other.m_nullable;
        m_isPassword = other.m_isPassword;
        return hr;
    }

    CComBSTR m_name;
    CComBSTR m_description;
    ParameterValueType m_type = ParameterValueType_String;
    VARIANT_BOOL m_allowDiscrete = VARIANT_FALSE;
    VARIANT_BOOL m_allowRange = VARIANT_FALSE;
    VARIANT_BOOL m_allowMultiple = VARIANT_FALSE;
    VARIANT_BOOL m_allowCustom = VARIANT_FALSE;
    VARIANT_BOOL m_nullable = VARIANT_FALSE;
    CComBSTR m_editMask;
    VARIANT_BOOL m_isPassword = VARIANT_FALSE;
    CComBSTR m_min;
    CComBSTR m_max;
    CComPtr<IValues> m_values;
    CComPtr<IPromptPickList> m_pickList;
};

// An ordered list of prompts, addressed by index. It holds references, so a prompt that was added
// is shared with whoever added it.
class Prompts : public CComObjectRootEx<CComMultiThreadModel>, public IPrompts
{
public:
    BEGIN_COM_MAP(Prompts)
    COM_INTERFACE_ENTRY(IPrompts)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IPrompt** prompt) override { return m_items.item(index, prompt); }
    STDMETHOD(Add)(IPrompt* prompt) override { return m_items.add(prompt); }
    STDMETHOD(Remove)(LONG index) override { return m_items.remove(index); }

    // A deep copy in the same order. For three prompts whose second fails to clone, the loop stops
    // at index 1, the new list with its single prompt is released and the caller gets null with
    // the error.
    STDMETHOD(Clone)(IPrompts** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        CComPtr<IPrompts> prompts;
        HRESULT hr = createObject<Prompts>(&prompts);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_items.items().size(); ++i)
        {
            CComPtr<IPrompt> prompt;
            hr = m_items.items()[i]->Clone(&prompt);
            if (SUCCEEDED(hr))
                hr = prompts->Add(prompt);
        }
        // Detach passes the list's only reference on to the caller without counting it up and
        // down.
        if (SUCCEEDED(hr))
            *copy = prompts.Detach();
        return hr;
    }

private:
    ItemList<IPrompt> m_items;
};

// A named and described list of prompts. A new group has no list at all: the prompts member stays
// null until put_prompts is called, so code that reads it has to allow for null.
class PromptGroup : public CComObjectRootEx<CComMultiThreadModel>, public IPromptGroup
{
public:
    BEGIN_COM_MAP(PromptGroup)
    COM_INTERFACE_ENTRY(IPromptGroup)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }
    STDMETHOD(get_prompts)(IPrompts** prompts) override { return getObject(m_prompts, prompts); }
    STDMETHOD(put_prompts)(IPrompts* prompts) override { m_prompts = prompts; return S_OK; }

    STDMETHOD(Clone)(IPromptGroup** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        CComPtr<IPromptGroup> group;
        HRESULT hr = createObject<PromptGroup>(&group);
        // The list is cloned into a local first and handed to the new group afterwards, because
        // the group is known here only by its interface.
        CComPtr<IPrompts> prompts;
        if (SUCCEEDED(hr))
            hr = group->put_Name(m_name);
        if (SUCCEEDED(hr))
            hr = group->put_Description(m_description);
        // A group without prompts gives a null local, and the new group then gets null as well, so
        // the clone does not turn a missing list into an empty one.
        if (SUCCEEDED(hr))
            hr = cloneMember(m_prompts, prompts);
        if (SUCCEEDED(hr))
            hr = group->put_prompts(prompts);
        if (SUCCEEDED(hr))
            *copy = group.Detach();
        return hr;
    }

private:
    CComBSTR m_name;
    CComBSTR m_description;
    CComPtr<IPrompts> m_prompts;
};

// The collection of groups. It has no Clone; CopyTo fills a collection the caller already has.
class PromptGroups : public CComObjectRootEx<CComMultiThreadModel>, public IPromptGroups
{
public:
    BEGIN_COM_MAP(PromptGroups)
    COM_INTERFACE_ENTRY(IPromptGroups)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IPromptGroup** group) override { return m_items.item(index, group); }
    STDMETHOD(Add)(IPromptGroup* group) override { return m_items.add(group); }
    STDMETHOD(Remove)(LONG index) override { return m_items.remove(index); }

    // Replaces the whole content of the target with this collection's groups. With deep set the
    // target gets clones; otherwise both collections hold the same group objects, and a change to
    // a group shows in both.
    STDMETHOD(CopyTo)(IPromptGroups* target, VARIANT_BOOL deep) override
    {
        if (!target)
            return E_POINTER;
        // IsEqualObject compares COM identity, so the same collection is recognised even through a
        // different interface pointer. Copying onto itself is refused, as the target is emptied
        // below.
        if (CComPtr<IPromptGroups>(this).IsEqualObject(target))
            return E_INVALIDARG;

        // Copies are made before the target is touched, so a failure leaves it as it was.
        std::vector<CComPtr<IPromptGroup>> copies;
        // Only the vector can throw in this block, and no C++ exception may cross a COM method, so
        // it is turned into E_OUTOFMEMORY.
        try
        {
            copies.reserve(m_items.items().size());
            for (const CComPtr<IPromptGroup>& group : m_items.items())
            {
                // The shallow case is ready with this line: the copy is one more reference to the
                // same group.
                CComPtr<IPromptGroup> copy = group;
                if (deep)
                {
                    // For the deep case the shared reference is dropped again, so that Clone
                    // receives the address of an empty pointer.
                    copy.Release();
                    HRESULT hr = group->Clone(&copy);
                    if (FAILED(hr))
                        return hr;
                }
                copies.push_back(copy);
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }

        LONG count = 0;
        HRESULT hr = target->get_Count(&count);
        // Removing from the end keeps the remaining indexes valid: with three groups the calls are
        // Remove(2), Remove(1) and Remove(0).
        for (; SUCCEEDED(hr) && count > 0; --count)
            hr = target->Remove(count - 1);
        // The target takes its own references here; those in the vector go away when the method
        // returns.
        for (size_t i = 0; SUCCEEDED(hr) && i < copies.size(); ++i)
            hr = target->Add(copies[i]);
        return hr;
    }

private:
    ItemList<IPromptGroup> m_items;
};
} // namespace

// The classes above sit in an unnamed namespace, so code elsewhere can create them only through
// these functions, asking for the interface it wants by riid.
HRESULT makePromptGroups(REFIID riid, void** ppv) { return createObject<PromptGroups>(riid, ppv); }
HRESULT makePromptGroup(REFIID riid, void** ppv) { return createObject<PromptGroup>(riid, ppv); }
HRESULT makePrompts(REFIID riid, void** ppv) { return createObject<Prompts>(riid, ppv); }
HRESULT makePrompt(REFIID riid, void** ppv) { return createObject<Prompt>(riid, ppv); }
HRESULT makePromptPickList(REFIID riid, void** ppv) { return createObject<PickList>(riid, ppv); }
HRESULT makePromptPickListColumn(REFIID riid, void** ppv) { return createObject<PickListColumn>(riid, ppv); }
} // namespace reportengine
