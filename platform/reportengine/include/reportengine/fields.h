// The engine's fields, database fields and parameter fields, and the field collection. A database
// field names its table; its formula form is "{table.name}". A parameter field carries the input
// rules of its prompt, its default values, optional limits, and the current values answered for it.
// The collection appends in order; an index past the end is E_INVALIDARG.
#pragma once

#include "reportengine/lovtypes.h"
#include "reportengine/prompttypes.h"
#include "reportengine/values.h"

struct IVELField : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(KtFieldValueTypeEnum* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Type(KtFieldValueTypeEnum type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Length(LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Length(LONG length) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HeadingText(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HeadingText(BSTR text) = 0;
    // The name by which a formula refers to the field: "{name}", or "{table.name}" for a database field.
    virtual HRESULT STDMETHODCALLTYPE get_FormulaForm(BSTR* formula) = 0;
};
KT_INTERFACE_ID(IVELField, "ACAA1DD6-A570-40E7-A092-086FAC79F96A");

// Value-range kinds: 0 ranges only, 1 discrete values only, 2 both. Value display 1 shows the values
// themselves beside their descriptions. Sort type: ParameterSortingType's numbers; sort column 0 the
// value, otherwise the description. A new parameter field is a string field that allows custom
// discrete values, shows its values and sorts nothing.
struct IVELParameterField : IVELField
{
    virtual HRESULT STDMETHODCALLTYPE get_AllowMultipleValues(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowMultipleValues(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowNullValue(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowNullValue(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EditMask(BSTR* mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EditMask(BSTR mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowCustomValues(VARIANT_BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowCustomValues(VARIANT_BOOL allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValueRangeKind(LONG* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ValueRangeKind(LONG kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValueDisplay(LONG* display) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ValueDisplay(LONG display) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SortType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SortType(LONG type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SortColumn(LONG* column) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SortColumn(LONG column) = 0;
    // A new field has an empty default-value collection and no current values (null).
    virtual HRESULT STDMETHODCALLTYPE get_DefaultValues(IVELValues** values) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultValues(IVELValues* values) = 0;
    // Null (with S_OK) when the field has no such limit.
    virtual HRESULT STDMETHODCALLTYPE get_MinimumValue(IVELValue** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MinimumValue(IVELValue* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaximumValue(IVELValue** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaximumValue(IVELValue* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValues(IVELValues** values) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CurrentValues(IVELValues* values) = 0;
};
KT_INTERFACE_ID(IVELParameterField, "8B2643CB-2DA9-4C65-AADF-BA7BF1C12C14");

struct IVELFields : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELField** field) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELField* field) = 0;
    // The index of the first field whose name in the given form equals name (ktFieldDisplayNameFormula:
    // the formula form, without regard to case; any other form: the name, exactly), or -1 and S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE Find(BSTR name, KtFieldDisplayNameTypeEnum form, VqLocaleEnum locale,
                                           LONG* index) = 0;
};
KT_INTERFACE_ID(IVELFields, "F694DEB3-042A-4916-843F-66955C929C57");

// A field of a database table: the IVELField properties and the name (in a schema, the alias) of the
// field's table. A new one is a string field of length 0 with empty texts.
struct IVELDBField : IVELField
{
    virtual HRESULT STDMETHODCALLTYPE get_TableName(BSTR* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TableName(BSTR table) = 0;
};
KT_INTERFACE_ID(IVELDBField, "25EB12D7-7131-4FF9-B2C3-9F54DE5F6132");

inline constexpr CLSID CLSID_VELParameterField = makeGuid("43A6F30C-8862-4B03-852B-B48338D06DD6");
inline constexpr CLSID CLSID_VELDBField = makeGuid("F7918B93-6E3C-4541-9809-E649FBC3D745");
inline constexpr CLSID CLSID_VELFields = makeGuid("E2819A24-EE43-4D2B-B641-3D3A60AC60CB");
