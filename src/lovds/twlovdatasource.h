// CTWLOVDataSource: the repository LOV source. The host gives it a definition (the CUID of an LOV
// object of the enterprise repository, or the object itself), a logon token or a session and a
// locale; the source logs on, loads the LOV's definition (its levels, description fields and sorts)
// with one field-object query, hands out the LOV field tree, and reads the values through the
// repository's page server.
//
// The object keeps no lock: one object is called by one thread at a time. It owns its repository
// session and query service, its LOV definition record, its page-server document (kept for its life)
// and its missing-information handler, made on first need. A new definition, token or session drops
// the loaded state that came from the old one, so the next GetValues logs on and loads again.
#pragma once

#include "lovds/persistxmlimpl.h"

#include "lovcursor/missinginfohandler.h"
#include "module/ktlovlib.h"
#include "module/lovinterfaces.h"
#include "repository/sdk.h"
#include "reportengine/cursor.h"
#include "reportengine/fields.h"
#include "reportengine/lists.h"
#include "reportengine/lovfield.h"
#include "reportengine/propertybag.h"
#include "reportengine/strings.h"

#include "atl/coclass.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "com/errorinfo.h"

#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(hidden)

class CLovCursor2;

// What the definition load fills (the LOV object last: a record without it is not loaded).
struct LOVDefinition
{
    CComPtr<ISOrraObject> m_pLOVObject;
    CComPtr<IVELFields> m_pFields;
    CComPtr<IVELFieldsList> m_pDescFieldsList;
    CComBSTR m_bstrName;
    CComBSTR m_bstrDesc;
    CComVariant m_vDataConnAttributes;
    LONG m_lDataConnKind = 3;
    CComPtr<IVELPropertyBagList> m_pSortList;
    bool m_bHasPSInstance = false;

    // Everything but the has-page-server-instance flag back to its initial value.
    void clear();
    ~LOVDefinition();
};

// The members saved and loaded on both persistence routes, in the element map's order.
struct TWLOVPersistedMembers
{
    CComPtr<ILOVField> m_pSchema;
    CComPtr<IVELFields> m_pGroupFields;
    CComBSTR m_bstrName;
    CComBSTR m_bstrDesc;
    CComBSTR m_bstrCuid;
    CComBSTR m_bstrDerurezoviToken; // stored encrypted on both routes
    CComBSTR m_bstrRptInstanceCUID;
};

class ATL_NO_VTABLE CTWLOVDataSource : public CComObjectRootEx<CComMultiThreadModel>,
                                       public CComCoClass<CTWLOVDataSource, &CLSID_TWLOVDataSource>,
                                       public ISupportErrorInfo,
                                       public TWLOVPersistedMembers,
                                       public IKTSAXEventHandlerImpl<CTWLOVDataSource>,
                                       public CSAXElementMapImpl<CTWLOVDataSource>,
                                       public IKTXmlSerializeImpl<CTWLOVDataSource>,
                                       public ISXmlSerializableImpl<CTWLOVDataSource>,
                                       public IDispatchImpl<ILOVDataSource, &IID_ILOVDataSource, &LIBID_KTLOVLib, 1, 0>,
                                       public IJavaServer
{
public:
    using PersistedMembers = TWLOVPersistedMembers;
    static constexpr const char16_t* persistClassName = u"TWLOVDataSource";
    static constexpr const char16_t* persistVersion = u"2";

    // The repository's classes reach the class table with its library, which the module must load.
    CTWLOVDataSource() { repository::linkRepositoryClasses(); }
    virtual ~CTWLOVDataSource();

    static HRESULT WINAPI UpdateRegistry(BOOL bRegister);

    BEGIN_COM_MAP(CTWLOVDataSource)
    COM_INTERFACE_ENTRY(ILOVDataSource)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(IJavaServer)
    END_COM_MAP()

    static const SAXElementMapEntry* GetElementMap();
    static const ATL::_ATL_INTMAP_ENTRY* GetInterfaceList() { return _GetEntries(); }

    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;
    virtual void serializeElements(IXMLDOMElement* element, bool load, IUnknown* context);

    // ILOVDataSource
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_Description)(BSTR* description) override;
    STDMETHOD(put_Description)(BSTR description) override;
    STDMETHOD(get_Schema)(ILOVField** schema) override;
    STDMETHOD(put_Schema)(ILOVField* schema) override;
    STDMETHOD(get_Definition)(VARIANT* definition) override;
    STDMETHOD(put_Definition)(VARIANT definition) override;
    STDMETHOD(put_DerurezoviToken)(BSTR token) override;
    STDMETHOD(put_Session)(VARIANT session) override;
    STDMETHOD(reserve9)() override { return E_NOTIMPL; }
    STDMETHOD(reserve8)() override { return E_NOTIMPL; }
    STDMETHOD(reserve7)() override { return E_NOTIMPL; }
    STDMETHOD(reserve6)() override { return E_NOTIMPL; }
    STDMETHOD(reserve5)() override { return E_NOTIMPL; }
    STDMETHOD(reserve4)() override { return E_NOTIMPL; }
    STDMETHOD(reserve3)() override { return E_NOTIMPL; }
    STDMETHOD(reserve2)() override { return E_NOTIMPL; }
    STDMETHOD(reserve1)() override { return E_NOTIMPL; }
    STDMETHOD(GetValues)(ILOVContext* context, IVELStrings* names, IVELCursor** cursor) override;
    STDMETHOD(GetMissingInfo)(IPromptGroups** groups) override;
    STDMETHOD(SetMissingInfo)(IPromptGroups* groups) override;
    STDMETHOD(put_LocaleID)(ULONG localeId) override;
    STDMETHOD(Clone)(VARIANT_BOOL deepClone, ILOVDataSource** clone) override;
    STDMETHOD(CopyTo)(ILOVDataSource* target, VARIANT_BOOL deepCopy) override;
    STDMETHOD(Equals)(ILOVDataSource*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_ClassName)(BSTR* className) override;
    STDMETHOD(reserve20)() override { return E_NOTIMPL; }
    STDMETHOD(reserve19)() override { return E_NOTIMPL; }
    STDMETHOD(reserve18)() override { return E_NOTIMPL; }
    STDMETHOD(reserve17)() override { return E_NOTIMPL; }
    STDMETHOD(reserve16)() override { return E_NOTIMPL; }
    STDMETHOD(reserve15)() override { return E_NOTIMPL; }
    STDMETHOD(reserve14)() override { return E_NOTIMPL; }
    STDMETHOD(reserve13)() override { return E_NOTIMPL; }
    STDMETHOD(reserve12)() override { return E_NOTIMPL; }
    STDMETHOD(reserve11)() override { return E_NOTIMPL; }

    // IJavaServer
    STDMETHOD(StartUp)() override;
    STDMETHOD(ShutDown)() override;

    MissingInfoHandler* getMissingInfoHandler();

    // The repository session and queries (each raises what it says it raises).
    HRESULT getDerurezoviSessionFromDerurezoviToken();
    HRESULT getFirstOrraObject(BSTR query, ISOrraObject** object);
    HRESULT getReportInstanceFromCUID(BSTR parentCuid, ISOrraObject** object);

    // The definition load.
    void ensureLOVLoaded();
    HRESULT loadLOV(const VARIANT& definition);
    HRESULT setRptInstanceCUID(BSTR cuid);

    // The page-server road.
    HRESULT getValuesFromPS(ILOVContext* context, IVELStrings* names, IVELCursor** cursor);
    HRESULT getResolvedMissingConnectionInfo(CLovCursor2* cursor, IVELConnectionInfos** infos);
    HRESULT getResolvedMissingParameterInfo(CLovCursor2* cursor, IVELFields** fields);

    // The state a test looks at.
    const LOVDefinition& lovDefinition() const { return m_LOVDefinition; }
    BSTR rptInstanceCUID() const { return m_bstrRptInstanceCUID; }
    IRepositorySession* session() const { return m_pSession; }

private:
    // A new definition, token or session: what was loaded or opened from the old one goes.
    void forgetLoadedState(bool logonToo);
    // The token as stored: a copy, with "SERVER" appended unless it ends with it in any case.
    HRESULT storeToken(BSTR token);

    bool m_bUsePageServer = true;
    CComPtr<ISOrraStore> m_pOrraStore;
    CComPtr<IRepositorySession> m_pSession;
    bool m_bSessionFromHost = false;
    CComVariant m_vDefinition;
    ULONG m_localeID = 1033;
    LONG m_maxRows = 0;
    bool m_bMaxRowsRead = false;
    CComPtr<IUnknown> m_pPSDocument;
    std::unique_ptr<MissingInfoHandler> m_pMissingInfoHandler;
    LOVDefinition m_LOVDefinition;
};

// The field objects' helpers of the definition load and of get_Schema.
HRESULT buildDBField(ISOrraObject* fieldObject, IVELPropertyBag* bag, IVELDBField** field);
HRESULT makeFieldFromRepositoryObject(IVELField* field, ISOrraProperties* properties, ISOrraProperties* metadata);
HRESULT readFieldMetadata(IVELField* field, ISOrraObject* child);
HRESULT loadLOVDefinition(LOVDefinition& record, ISOrraObject* lov);
HRESULT queryFieldObjects(ISOrraObject* lov, CComPtr<IVELPropertyBag>& bag);

// The property helpers over repository objects (none raises).
HRESULT getNestedProperties(ISOrraProperties* properties, const WCHAR* name, ISOrraProperties** nested);
HRESULT getStringProperty(ISOrraProperties* properties, const WCHAR* name, BSTR* value, bool optional = false);
HRESULT getLongProperty(ISOrraProperties* properties, const WCHAR* name, LONG* value, bool optional = false);
HRESULT getSubPropertyBag(ISOrraProperties* properties, const WCHAR* name, ISOrraListView** view,
                          ISOrraProperties** nested);
HRESULT getOptionalSubPropertyBag(ISOrraProperties* properties, const WCHAR* name, ISOrraListView** view,
                                  ISOrraProperties** nested);
HRESULT addOrraObjectsToBag(ISOrraObjects* objects, CComPtr<IVELPropertyBag>& bag);

// The query texts the source sends; false (and no text) for a CUID holding a single quote.
bool lovQueryText(const WCHAR* cuid, std::u16string& text);
bool instanceQueryText(const WCHAR* parentCuid, std::u16string& text);
// The field-object query of the listed CUIDs (none of them holds a quote; the caller leaves those out).
std::u16string fieldObjectsQueryText(const std::vector<std::u16string>& cuids);

#pragma GCC visibility pop
