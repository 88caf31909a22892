// A small persistable class for the framework's tests: an element map of every value type the host's
// writer and events carry (strings, an encrypted string, numbers, a bool, a VARIANT, two object
// members and a container of string items), saved through the writer and loaded through the events;
// on the DOM route it saves and loads its name and its first object member.
#pragma once

#include "hostxml/host.h"
#include "msxml/dom.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"

#include <string>
#include <vector>

inline constexpr const char16_t* kTestRecordType = u"TestRecord";

struct RecordFields
{
    CComBSTR name;
    CComBSTR desc;
    LONG count = 0;
    ULONG flags = 0;
    double ratio = 0;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    CComBSTR token;
    CComVariant value;
    CComPtr<IUnknown> child;
    CComPtr<IUnknown> other;
    std::vector<std::u16string> items;
};

class ATL_NO_VTABLE TestRecord : public CComObjectRootEx<CComMultiThreadModel>,
                                 public IKTXmlSerialize,
                                 public IKTSAXEventHandler,
                                 public ISPersistXml
{
public:
    BEGIN_COM_MAP(TestRecord)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    // A new record with one reference, for the creator and the tests.
    static HRESULT create(REFIID riid, void** object);
    static CComPtr<IUnknown> make(const char16_t* name);
    static TestRecord* of(IUnknown* object); // the record behind an interface of it, or null

    RecordFields m;
    CComBSTR m_version = u"2";
    int m_loadCompleted = 0;

    // IKTXmlSerialize
    HRESULT STDMETHODCALLTYPE GetClassName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) override;
    HRESULT STDMETHODCALLTYPE LoadCompleted() override;
    HRESULT STDMETHODCALLTYPE Save(ISAXElementWriter* writer, IXmlSerializeContext* context) override;

    // IKTSAXEventHandler
    HRESULT STDMETHODCALLTYPE GetElementType(LPCOLESTR name, void* hostArgument, ULONG* type) override;
    HRESULT STDMETHODCALLTYPE OnEndElement(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reserved() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObject(LPCOLESTR name, IUnknown* value) override;
    HRESULT STDMETHODCALLTYPE OnString(LPCOLESTR name, BSTR value) override;
    HRESULT STDMETHODCALLTYPE OnLong(LPCOLESTR name, LONG value) override;
    HRESULT STDMETHODCALLTYPE OnULong(LPCOLESTR name, ULONG value) override;
    HRESULT STDMETHODCALLTYPE OnDouble(LPCOLESTR name, DOUBLE value) override;
    HRESULT STDMETHODCALLTYPE OnVariant(LPCOLESTR name, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE OnBool(LPCOLESTR name, VARIANT_BOOL value) override;
    HRESULT STDMETHODCALLTYPE ClearElements(const SAXElementMapEntry*, ULONG) override;

    // ISPersistXml
    HRESULT STDMETHODCALLTYPE GetInterfaces(ULONG* count, IID** iids) override;
    HRESULT STDMETHODCALLTYPE Save(IUnknown* node, BOOL deep, IUnknown* context) override;
    HRESULT STDMETHODCALLTYPE Load(IUnknown* node, IUnknown* context) override;
    HRESULT STDMETHODCALLTYPE GetPersistRevision(ULONG* revision) override;
};

// A context with the test record's creator.
CComPtr<IXmlSerializeContext> contextWith(ULONG flags);

std::string utf8(const std::u16string& text);
inline std::string utf8(BSTR text)
{
    return text ? utf8(std::u16string(text, SysStringLen(text))) : "(null)";
}
