// The layout of a report as far as a list of values needs one: an area per group header, each with
// its sections, and the field objects placed in a section. A field object shows one field, named by
// its formula form; the fields it shows are read with the rows of the group's rowset.
#pragma once

#include "reportengine/fields.h"
#include "com/variant.h"

struct IVELFieldObject : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_DataSource(BSTR* formula) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DataSource(BSTR formula) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FieldValueType(KtFieldValueTypeEnum* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FieldValueType(KtFieldValueTypeEnum type) = 0;
};
KT_INTERFACE_ID(IVELFieldObject, "47834D2A-CB1A-461C-9CBF-CF0B59FFC9BE");

struct IVELSection : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_ObjectCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Object(LONG index, IUnknown** object) = 0;
};
KT_INTERFACE_ID(IVELSection, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2591");

struct IVELSections : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // index: a VT_I4 (or convertible) VARIANT.
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IVELSection** section) = 0;
};
KT_INTERFACE_ID(IVELSections, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2592");

struct IVELArea : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Sections(IVELSections** sections) = 0;
};
KT_INTERFACE_ID(IVELArea, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2593");

struct IVELReportDefinition : IUnknown
{
    // E_INVALIDARG for an index that names no group.
    virtual HRESULT STDMETHODCALLTYPE get_GroupHeaderArea(LONG groupIndex, IVELArea** area) = 0;
};
KT_INTERFACE_ID(IVELReportDefinition, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2594");

struct IVELReportObjectController : IUnknown
{
    // position -1 appends. The object must be a field object of this report's fields.
    virtual HRESULT STDMETHODCALLTYPE Add(IUnknown* object, IVELSection* section, LONG position) = 0;
};
KT_INTERFACE_ID(IVELReportObjectController, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2595");

struct IVELReportDefinitionController : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_ReportObjectController(IVELReportObjectController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReportDefinition(IVELReportDefinition** definition) = 0;
};
KT_INTERFACE_ID(IVELReportDefinitionController, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C2596");

inline constexpr CLSID CLSID_VELFieldObject = makeGuid("095FEE14-1C07-47C5-8220-4663FA99D7D4");
