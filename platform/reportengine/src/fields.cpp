// Database fields, parameter fields and the field collection.
#include "persistent.h"

#include "reportengine/fields.h"

#include "win/wide.h"

namespace reportengine
{
namespace
{
// The IVELField members that every field class has, and their persistence.
template <class Interface>
class ATL_NO_VTABLE FieldMembers : public Interface, public Persistent
{
public:
    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }
    STDMETHOD(get_Type)(KtFieldValueTypeEnum* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_Type)(KtFieldValueTypeEnum type) override { m_type = type; return S_OK; }
    STDMETHOD(get_Length)(LONG* length) override { return getPlain(m_length, length); }
    STDMETHOD(put_Length)(LONG length) override { m_length = length; return S_OK; }
    STDMETHOD(get_HeadingText)(BSTR* text) override { return getText(m_headingText, text); }
    STDMETHOD(put_HeadingText)(BSTR text) override { return putText(m_headingText, text); }
    // Builds the name in braces, with the table in front when there is one: table "Orders" and
    // name "Id" give "{Orders.Id}", while a field without a table gives "{Id}". Fields::Find
    // compares against this text, so a change of format also changes which lookups succeed.
    STDMETHOD(get_FormulaForm)(BSTR* formula) override
    {
        if (!formula)
            return E_POINTER;
        *formula = nullptr;
        CComBSTR text(u"{");
        HRESULT hr = S_OK;
        // The table name and its dot are added or left out together, so a field without a table
        // gets no stray dot. SysStringLen counts a null BSTR as 0, which covers both the base
        // tableName and an unset table.
        if (SysStringLen(tableName()) != 0 && (FAILED(hr = text.Append(tableName())) || FAILED(hr = text.Append(u"."))))
            return hr;
        if (FAILED(hr = text.Append(m_name)) || FAILED(hr = text.Append(u"}")))
            return hr;
        *formula = text.Detach();
        // The string now belongs to the caller, who frees it. On the failure paths above, the
        // output stays null and the partly built text is freed by its destructor.
        return S_OK;
    }

protected:
    // Lets get_FormulaForm ask the derived class for a table; null means that there is none. An
    // override returns its own string without copying it, so the result must not be freed or kept
    // beyond the object's life.
    virtual BSTR tableName() const { return nullptr; }

    // Writes the members common to the field classes. A derived saveMembers calls it before
    // writing its own, so these come first in the output.
    HRESULT saveFieldMembers(ISAXElementWriter* writer, IXmlSerializeContext* context)
    {
        HRESULT hr;
        if (FAILED(hr = writer->WriteString(u"Name", m_name, context, nullptr)) ||
            FAILED(hr = writer->WriteString(u"Description", m_description, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"Type", m_type, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"Length", m_length, context, nullptr)))
            return hr;
        return writer->WriteString(u"HeadingText", m_headingText, context, nullptr);
    }

    // The last step of a derived memberType: a name that the derived class does not list is looked
    // up here, and one that is not listed here either becomes kUnknownMember.
    static ULONG fieldMemberType(std::u16string_view path)
    {
        if (path == u"Name" || path == u"Description" || path == u"HeadingText")
            return SAXVT_STRING;
        if (path == u"Type" || path == u"Length")
            return SAXVT_LONG;
        return kUnknownMember;
    }

    // Stores one common member. Type has no test of its own: any path that reaches the end is read
    // as the type. A derived loadMember must therefore handle all its own names before it calls
    // this, and a new common member needs a branch above that point.
    HRESULT loadFieldMember(std::u16string_view path, const VARIANT& value)
    {
        if (path == u"Name")
            return take(value, m_name);
        if (path == u"Description")
            return take(value, m_description);
        if (path == u"HeadingText")
            return take(value, m_headingText);
        if (path == u"Length")
            return take(value, m_length);
        // The type is saved with WriteLong and announced as SAXVT_LONG, so it is read into a LONG
        // and then cast to the enum.
        LONG type = 0;
        HRESULT hr = take(value, type);
        m_type = static_cast<KtFieldValueTypeEnum>(type);
        return hr;
    }

    CComBSTR m_name;
    CComBSTR m_description;
    // A new field counts as a string field of length 0 until it is set or loaded.
    KtFieldValueTypeEnum m_type = stringField;
    LONG m_length = 0;
    CComBSTR m_headingText;
};

// A field that belongs to a table: it adds the table name to the common members and, by overriding
// tableName, puts it in the formula form. The COM map lists IVELField beside IVELDBField, so the
// object can be queried for the interface that the Fields collection stores.
class DBField : public CComObjectRootEx<CComMultiThreadModel>, public FieldMembers<IVELDBField>
{
public:
    BEGIN_COM_MAP(DBField)
    COM_INTERFACE_ENTRY(IVELDBField)
    COM_INTERFACE_ENTRY(IVELField)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_TableName)(BSTR* table) override { return getText(m_table, table); }
    STDMETHOD(put_TableName)(BSTR table) override { return putText(m_table, table); }

protected:
    // Hands out the member itself, not a copy; get_FormulaForm only reads it while building its
    // text.
    BSTR tableName() const override { return m_table; }
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"DBField"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr = saveFieldMembers(writer, context);
        // The table name is written only if the common members were, so the first failure is the
        // one returned.
        return SUCCEEDED(hr) ? writer->WriteString(u"TableName", m_table, context, nullptr) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        return path == u"TableName" ? SAXVT_STRING : fieldMemberType(path);
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        // TableName is tested first because loadFieldMember would read an unfamiliar path as the
        // field type.
        return path == u"TableName" ? take(value, m_table) : loadFieldMember(path, value);
    }

private:
    CComBSTR m_table;
};

// A parameter: the common field members plus its input settings, default values, bounds and
// current values. It leaves tableName alone, so its formula form is just the name in braces. Of
// its value objects, only the default values are created up front; the bounds and current values
// are null until they are set or loaded.
class ParameterField : public CComObjectRootEx<CComMultiThreadModel>, public FieldMembers<IVELParameterField>
{
public:
    BEGIN_COM_MAP(ParameterField)
    COM_INTERFACE_ENTRY(IVELParameterField)
    COM_INTERFACE_ENTRY(IVELField)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeVELValues, &m_defaultValues); }

    // The settings from here to SortColumn are only kept and persisted by this class; nothing here
    // applies them to the value objects below.
    STDMETHOD(get_AllowMultipleValues)(VARIANT_BOOL* allow) override { return getPlain(m_allowMultiple, allow); }
    STDMETHOD(put_AllowMultipleValues)(VARIANT_BOOL allow) override { m_allowMultiple = allow; return S_OK; }
    STDMETHOD(get_AllowNullValue)(VARIANT_BOOL* allow) override { return getPlain(m_allowNull, allow); }
    STDMETHOD(put_AllowNullValue)(VARIANT_BOOL allow) override { m_allowNull = allow; return S_OK; }
    STDMETHOD(get_EditMask)(BSTR* mask) override { return getText(m_editMask, mask); }
    STDMETHOD(put_EditMask)(BSTR mask) override { return putText(m_editMask, mask); }
    STDMETHOD(get_AllowCustomValues)(VARIANT_BOOL* allow) override { return getPlain(m_allowCustom, allow); }
    STDMETHOD(put_AllowCustomValues)(VARIANT_BOOL allow) override { m_allowCustom = allow; return S_OK; }
    STDMETHOD(get_ValueRangeKind)(LONG* kind) override { return getPlain(m_rangeKind, kind); }
    STDMETHOD(put_ValueRangeKind)(LONG kind) override { m_rangeKind = kind; return S_OK; }
    STDMETHOD(get_ValueDisplay)(LONG* display) override { return getPlain(m_valueDisplay, display); }
    STDMETHOD(put_ValueDisplay)(LONG display) override { m_valueDisplay = display; return S_OK; }
    STDMETHOD(get_SortType)(LONG* type) override { return getPlain(m_sortType, type); }
    STDMETHOD(put_SortType)(LONG type) override { m_sortType = type; return S_OK; }
    STDMETHOD(get_SortColumn)(LONG* column) override { return getPlain(m_sortColumn, column); }
    STDMETHOD(put_SortColumn)(LONG column) override { m_sortColumn = column; return S_OK; }
    STDMETHOD(get_DefaultValues)(IVELValues** values) override { return getObject(m_defaultValues, values); }
    // Null is accepted, unlike in Table's setters, and drops the collection made in
    // FinalConstruct. Code that uses m_defaultValues therefore cannot count on an object being
    // there. The smart pointer releases the old object and holds a reference to the new one.
    STDMETHOD(put_DefaultValues)(IVELValues* values) override { m_defaultValues = values; return S_OK; }
    STDMETHOD(get_MinimumValue)(IVELValue** value) override { return getObject(m_minimum, value); }
    STDMETHOD(put_MinimumValue)(IVELValue* value) override { m_minimum = value; return S_OK; }
    STDMETHOD(get_MaximumValue)(IVELValue** value) override { return getObject(m_maximum, value); }
    STDMETHOD(put_MaximumValue)(IVELValue* value) override { m_maximum = value; return S_OK; }
    STDMETHOD(get_CurrentValues)(IVELValues** values) override { return getObject(m_currentValues, values); }
    STDMETHOD(put_CurrentValues)(IVELValues* values) override { m_currentValues = values; return S_OK; }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"ParameterField"; }
    // Writes the common members, then the settings, then the value objects, and stops at the first
    // failure. A setting added here also needs its type in memberType and a branch in loadMember.
    // The kinds must correspond: WriteBool goes with SAXVT_BOOL, WriteLong with SAXVT_LONG, and
    // writeObject with SAXVT_OBJECT.
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        if (FAILED(hr = saveFieldMembers(writer, context)) ||
            FAILED(hr = writer->WriteBool(u"AllowMultipleValues", m_allowMultiple, context, nullptr)) ||
            FAILED(hr = writer->WriteBool(u"AllowNullValue", m_allowNull, context, nullptr)) ||
            FAILED(hr = writer->WriteString(u"EditMask", m_editMask, context, nullptr)) ||
            FAILED(hr = writer->WriteBool(u"AllowCustomValues", m_allowCustom, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"ValueRangeKind", m_rangeKind, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"ValueDisplay", m_valueDisplay, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"SortType", m_sortType, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"SortColumn", m_sortColumn, context, nullptr)) ||
            FAILED(hr = writeObject(writer, u"DefaultValues", m_defaultValues, context)) ||
            FAILED(hr = writeObject(writer, u"MinimumValue", m_minimum, context)) ||
            FAILED(hr = writeObject(writer, u"MaximumValue", m_maximum, context)))
            return hr;
        // The current values are saved along with the definition, so a parameter's present input
        // is part of its persisted form.
        return writeObject(writer, u"CurrentValues", m_currentValues, context);
    }
    // Gives the type for the parameter's own names and leaves the rest to the common lookup. The
    // two sets of names do not overlap, so no common member is hidden.
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"AllowMultipleValues" || path == u"AllowNullValue" || path == u"AllowCustomValues")
            return SAXVT_BOOL;
        if (path == u"EditMask")
            return SAXVT_STRING;
        if (path == u"ValueRangeKind" || path == u"ValueDisplay" || path == u"SortType" || path == u"SortColumn")
            return SAXVT_LONG;
        if (path == u"DefaultValues" || path == u"MinimumValue" || path == u"MaximumValue" ||
            path == u"CurrentValues")
            return SAXVT_OBJECT;
        return fieldMemberType(path);
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"AllowMultipleValues")
            return take(value, m_allowMultiple);
        if (path == u"AllowNullValue")
            return take(value, m_allowNull);
        if (path == u"AllowCustomValues")
            return take(value, m_allowCustom);
        if (path == u"EditMask")
            return take(value, m_editMask);
        if (path == u"ValueRangeKind")
            return take(value, m_rangeKind);
        if (path == u"ValueDisplay")
            return take(value, m_valueDisplay);
        if (path == u"SortType")
            return take(value, m_sortType);
        if (path == u"SortColumn")
            return take(value, m_sortColumn);
        // The value objects are taken straight into their members, without the null test that
        // Table makes, because the setters of this class allow null too.
        if (path == u"DefaultValues")
            return take(value, m_defaultValues);
        if (path == u"MinimumValue")
            return take(value, m_minimum);
        if (path == u"MaximumValue")
            return take(value, m_maximum);
        if (path == u"CurrentValues")
            return take(value, m_currentValues);
        // This has to stay last. A parameter name without a branch above would fall through to
        // loadFieldMember and be stored as the field type: with the SortColumn branch gone, a
        // saved column of 2 would become type 2.
        return loadFieldMember(path, value);
    }

private:
    VARIANT_BOOL m_allowMultiple = VARIANT_FALSE;
    VARIANT_BOOL m_allowNull = VARIANT_FALSE;
    CComBSTR m_editMask;
    // Custom values are allowed from the start, whereas multiple values and null have to be
    // switched on.
    VARIANT_BOOL m_allowCustom = VARIANT_TRUE;
    LONG m_rangeKind = 1;
    LONG m_valueDisplay = 1;
    LONG m_sortType = 0;
    LONG m_sortColumn = 0;
    // Made in FinalConstruct; the three pointers after it start as null.
    CComPtr<IVELValues> m_defaultValues;
    CComPtr<IVELValue> m_minimum;
    CComPtr<IVELValue> m_maximum;
    CComPtr<IVELValues> m_currentValues;
};

// A collection of fields behind the common IVELField interface, so database and parameter fields
// can stand in the same list. Lookups go through that interface as well and rely on each field to
// supply its own name or formula form.
class Fields : public CComObjectRootEx<CComMultiThreadModel>, public IVELFields, public Persistent
{
public:
    BEGIN_COM_MAP(Fields)
    COM_INTERFACE_ENTRY(IVELFields)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELField** field) override { return m_items.item(index, field); }
    STDMETHOD(Add)(IVELField* field) override { return m_items.add(field); }

    // Finds the first field that matches and gives its index, or -1 with S_FALSE when there is
    // none. The formula form is compared without regard to case, plain names exactly. For field
    // "Id" of table "Orders", "{orders.id}" is found as a formula, but "id" is not found as a
    // name. The locale argument has no effect.
    STDMETHOD(Find)(BSTR name, KtFieldDisplayNameTypeEnum form, VqLocaleEnum, LONG* index) override
    {
        if (!index)
            return E_POINTER;
        *index = -1;
        // Every other value of form falls back to the comparison by name.
        const bool formula = form == ktFieldDisplayNameFormula;
        const UINT length = SysStringLen(name);
        const auto& items = m_items.items();
        for (size_t i = 0; i < items.size(); ++i)
        {
            // A fresh string for each pass, since the getter overwrites the pointer it is given.
            // In formula mode the text is built anew for each field visited.
            CComBSTR candidate;
            HRESULT hr = formula ? items[i]->get_FormulaForm(&candidate) : items[i]->get_Name(&candidate);
            if (FAILED(hr))
                return hr;
            // Both comparisons below read exactly length characters, so without this test "Id"
            // would also match "IdCode".
            if (candidate.Length() != length)
                continue;
            // Length 0 is settled first because an empty BSTR may be null and must not reach the
            // comparison functions. An empty name thus finds the first field without a name; a
            // formula form has at least its braces, so it is never matched by an empty text.
            const bool same = length == 0 || (formula ? _wcsnicmp(candidate, name, length) == 0
                                                      : std::char_traits<char16_t>::compare(candidate, name, length) == 0);
            if (same)
            {
                *index = static_cast<LONG>(i);
                return S_OK;
            }
        }
        return S_FALSE;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Fields"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    // The path is ignored because the collection persists nothing but its items.
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELField> m_items;
};
} // namespace

// These functions let other source files create the classes, which are hidden in the unnamed
// namespace. Table::FinalConstruct uses makeFields for its starting collection.
HRESULT makeDBField(REFIID riid, void** ppv) { return createObject<DBField>(riid, ppv); }
HRESULT makeParameterField(REFIID riid, void** ppv) { return createObject<ParameterField>(riid, ppv); }
HRESULT makeFields(REFIID riid, void** ppv) { return createObject<Fields>(riid, ppv); }
} // namespace reportengine
