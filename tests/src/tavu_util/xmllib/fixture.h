// Test objects persisted through the library on both routes, and an independent reader of the saved
// text (Python's minidom as a child process) that prints one element a line: its tag, its namespace,
// its attributes in document order and its text.
#pragma once

#include "tavu_util/xmllib/saxutil.h"
#include "tavu_util/xmllib/xmlutil.h"

#include "atl/object.h"
#include "hostxml/host.h"

#include <gtest/gtest.h>

#include <string>

inline constexpr const char16_t* kDomRecordType = u"DomRecord";
inline constexpr const char16_t* kMapRecordType = u"MapRecord";

// Every value type of the DOM route.
class ATL_NO_VTABLE DomRecord : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXml
{
public:
    BEGIN_COM_MAP(DomRecord)
        COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    static HRESULT create(REFIID riid, void** object);
    static DomRecord* of(IUnknown* object);

    CComBSTR name;
    CComBSTR nullText;
    CComBSTR empty;
    CComBSTR secret;
    LONG count = 0;
    SHORT small = 0;
    CHAR tiny = 0;
    double ratio = 0;
    bool enabled = false;
    CComVariant typed[8];
    CComPtr<ISPersistXml> child;
    int loads = 0;

    STDMETHOD(GetInterfaces)(ULONG* count, IID** iids) override;
    STDMETHOD(GetClassName)(BSTR* name) override;
    STDMETHOD(Save)(IUnknown* node, BOOL deep, IUnknown* context) override;
    STDMETHOD(Load)(IUnknown* node, IUnknown* context) override;
    STDMETHOD(GetPersistRevision)(ULONG* revision) override;
};

// Every serializer of the element-map route, reached through a small element map.
struct MapRecordFields
{
    CComBSTR name;
    CComBSTR token;
    CComPtr<IUnknown> child;
    LONG count = 0;
    ULONG flags = 0;
    short small = 0;
    double ratio = 0;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    CComVariant value;
    LONG style = 0;
    _sax_util::BSTRVector items;
    _sax_util::BSTR2BSTRMap params;
    CComBSTR pendingKey;
};

class ATL_NO_VTABLE MapRecord : public CComObjectRootEx<CComMultiThreadModel>,
                                public IKTXmlSerialize,
                                public IKTSAXEventHandler
{
public:
    BEGIN_COM_MAP(MapRecord)
        COM_INTERFACE_ENTRY(IKTXmlSerialize)
        COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    END_COM_MAP()

    static HRESULT create(REFIID riid, void** object);
    static MapRecord* of(IUnknown* object);

    MapRecordFields m;

    STDMETHOD(GetClassName)(BSTR* name) override;
    STDMETHOD(GetVersion)(BSTR* version) override;
    STDMETHOD(LoadCompleted)() override { return S_OK; }
    STDMETHOD(Save)(ISAXElementWriter* writer, IXmlSerializeContext* context) override;
    STDMETHOD(GetElementType)(LPCOLESTR name, void* hostArgument, ULONG* type) override;
    STDMETHOD(OnEndElement)(LPCOLESTR) override { return S_OK; }
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    STDMETHOD(OnObject)(LPCOLESTR name, IUnknown* value) override;
    STDMETHOD(OnString)(LPCOLESTR name, BSTR value) override;
    STDMETHOD(OnLong)(LPCOLESTR name, LONG value) override;
    STDMETHOD(OnULong)(LPCOLESTR name, ULONG value) override;
    STDMETHOD(OnDouble)(LPCOLESTR name, DOUBLE value) override;
    STDMETHOD(OnVariant)(LPCOLESTR name, VARIANT* value) override;
    STDMETHOD(OnBool)(LPCOLESTR name, VARIANT_BOOL value) override;
    STDMETHOD(ClearElements)(const SAXElementMapEntry*, ULONG) override;

private:
    HRESULT deliver(LPCOLESTR name, const void* value, ULONG type);
};

extern const _sax_util::SAXEnumTable kStyleTable;

// A context whose creator knows both test records.
CComPtr<IXmlSerializeContext> testContext(ULONG flags);

// The document as minidom reads it.
std::string describeWithMinidom(BSTR xml);
std::string utf8(BSTR text);
