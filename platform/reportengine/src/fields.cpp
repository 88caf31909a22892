// Parameter fields and the field collection.
#include "objects.h"

#include "reportengine/fields.h"

namespace reportengine
{
namespace
{
class ParameterField : public CComObjectRootEx<CComMultiThreadModel>, public IVELParameterField
{
public:
    BEGIN_COM_MAP(ParameterField)
    COM_INTERFACE_ENTRY(IVELParameterField)
    COM_INTERFACE_ENTRY(IVELField)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeVELValues, &m_defaultValues); }

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }
    STDMETHOD(get_Type)(KtFieldValueTypeEnum* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_Type)(KtFieldValueTypeEnum type) override { m_type = type; return S_OK; }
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
    STDMETHOD(put_DefaultValues)(IVELValues* values) override { m_defaultValues = values; return S_OK; }
    STDMETHOD(get_MinimumValue)(IVELValue** value) override { return getObject(m_minimum, value); }
    STDMETHOD(put_MinimumValue)(IVELValue* value) override { m_minimum = value; return S_OK; }
    STDMETHOD(get_MaximumValue)(IVELValue** value) override { return getObject(m_maximum, value); }
    STDMETHOD(put_MaximumValue)(IVELValue* value) override { m_maximum = value; return S_OK; }
    STDMETHOD(get_CurrentValues)(IVELValues** values) override { return getObject(m_currentValues, values); }
    STDMETHOD(put_CurrentValues)(IVELValues* values) override { m_currentValues = values; return S_OK; }

private:
    CComBSTR m_name;
    CComBSTR m_description;
    KtFieldValueTypeEnum m_type = stringField;
    VARIANT_BOOL m_allowMultiple = VARIANT_FALSE;
    VARIANT_BOOL m_allowNull = VARIANT_FALSE;
    CComBSTR m_editMask;
    VARIANT_BOOL m_allowCustom = VARIANT_TRUE;
    LONG m_rangeKind = 1;
    LONG m_valueDisplay = 1;
    LONG m_sortType = 0;
    LONG m_sortColumn = 0;
    CComPtr<IVELValues> m_defaultValues;
    CComPtr<IVELValue> m_minimum;
    CComPtr<IVELValue> m_maximum;
    CComPtr<IVELValues> m_currentValues;
};

class Fields : public CComObjectRootEx<CComMultiThreadModel>, public IVELFields
{
public:
    BEGIN_COM_MAP(Fields)
    COM_INTERFACE_ENTRY(IVELFields)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELField** field) override { return m_items.item(index, field); }
    STDMETHOD(Add)(IVELField* field) override { return m_items.add(field); }

private:
    ItemList<IVELField> m_items;
};
} // namespace

HRESULT makeParameterField(REFIID riid, void** ppv) { return createObject<ParameterField>(riid, ppv); }
HRESULT makeFields(REFIID riid, void** ppv) { return createObject<Fields>(riid, ppv); }
} // namespace reportengine
