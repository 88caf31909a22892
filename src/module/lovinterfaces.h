// The system's own interfaces of the type library KTLOVLib: the data source, the context of values
// chosen at higher prompt levels and its nodes, and the repository source's servant interfaces.
// The report engine's interfaces these methods take are declared with the report engine.
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/unknown.h"
#include "com/variant.h"

struct ILOVField;
struct IVELStrings;
struct IVELCursor;
struct IVELCompositeCursor;
struct IPromptGroups;

// One value chosen at a higher prompt level: the level's field name and the value.
struct ILOVNode : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
};
KT_INTERFACE_ID(ILOVNode, "0E0B6C3A-6A8F-4D57-9C1B-2F4E8A7D5B10");

// The values already chosen at the levels above the one asked for, top level first.
struct ILOVContext : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE GetNodeCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Node(LONG index, ILOVNode** node) = 0;
};
KT_INTERFACE_ID(ILOVContext, "0E0B6C3A-6A8F-4D57-9C1B-2F4E8A7D5B11");

// A source of lists of values. The reserved slots keep the layout of later versions; they answer
// E_NOTIMPL.
struct ILOVDataSource : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Schema(ILOVField** schema) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Schema(ILOVField* schema) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Definition(VARIANT* definition) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Definition(VARIANT definition) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DerurezoviToken(BSTR token) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Session(VARIANT session) = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve9() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve8() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve7() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve6() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve5() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve4() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve3() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve2() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve1() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValues(ILOVContext* context, IVELStrings* names, IVELCursor** cursor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMissingInfo(IPromptGroups** groups) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMissingInfo(IPromptGroups* groups) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocaleID(ULONG localeId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(VARIANT_BOOL deepClone, ILOVDataSource** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(ILOVDataSource* target, VARIANT_BOOL deepCopy) = 0;
    virtual HRESULT STDMETHODCALLTYPE Equals(ILOVDataSource* other, VARIANT_BOOL* equal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ClassName(BSTR* className) = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve20() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve19() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve18() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve17() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve16() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve15() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve14() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve13() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve12() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserve11() = 0;
};
KT_INTERFACE_ID(ILOVDataSource, "35B97787-12D9-412F-95E8-61A9DEE1E3AB");

// Document creation on the servant with a logon token and CUID given by the host.
struct ILOVReport : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateDocument(const WCHAR* logonToken, const WCHAR* cuid) = 0;
};
KT_INTERFACE_ID(ILOVReport, "8B6B6AF7-9B6D-481A-B58B-3D5584516049");

// The values of one field along one group path, read from the servant.
struct IReportData : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetReportData(const WCHAR* logonToken, const WCHAR* cuid,
                                                    const WCHAR* groupPath, const WCHAR* fieldName,
                                                    IVELCompositeCursor** cursor) = 0;
};
KT_INTERFACE_ID(IReportData, "C8CFE162-7CB8-4B93-A298-95F2B9315E67");

// Start and shutdown of the Java server of the repository source (not in the type library).
struct IJavaServer : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE StartUp() = 0;
    virtual HRESULT STDMETHODCALLTYPE ShutDown() = 0;
};
KT_INTERFACE_ID(IJavaServer, "7F2EEBEC-A21C-44CA-9E7C-4C542F9268C5");
