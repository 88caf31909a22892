// CReportLOVDataSource: the report LOV source. The host gives it a query definition, a schema (the
// tree of LOV fields) and a locale; GetValues builds an in-process report from them once (again after
// a failed build, after the process locale changed, and after a new definition or schema) and hands
// out the report engine's composite cursor over one rowset per group path.
//
// The object keeps no lock and adopts no thread: one object is called by one thread at a time. It
// owns its report document, the per-level sequences of the last build (group fields, sort orders,
// description fields; entry i of each belongs to level i), and its missing-information handler,
// which it makes on first need.
#pragma once

#include "lovds/persistxmlimpl.h"

#include "lovcursor/missinginfohandler.h"
#include "module/ktlovlib.h"
#include "reportengine/cursor.h"
#include "reportengine/lovfield.h"
#include "reportengine/querydefinition.h"
#include "reportengine/reportdocument.h"
#include "reportengine/strings.h"

#include "atl/coclass.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "com/errorinfo.h"

#include <memory>
#include <vector>

#pragma GCC visibility push(hidden)

// The members saved and loaded on both persistence routes, in the element map's order.
struct ReportLOVPersistedMembers
{
    CComBSTR m_bstrName;
    CComBSTR m_bstrDesc;
    CComPtr<ILOVField> m_pSchema;
    CComPtr<IVELQueryDefinition> m_pQueryDefinition;
};

class ATL_NO_VTABLE CReportLOVDataSource : public CComObjectRootEx<CComMultiThreadModel>,
                                           public CComCoClass<CReportLOVDataSource, &CLSID_ReportLOVDataSource>,
                                           public ISupportErrorInfo,
                                           public ReportLOVPersistedMembers,
                                           public IKTSAXEventHandlerImpl<CReportLOVDataSource>,
                                           public CSAXElementMapImpl<CReportLOVDataSource>,
                                           public IKTXmlSerializeImpl<CReportLOVDataSource>,
                                           public ISXmlSerializableImpl<CReportLOVDataSource>,
                                           public IDispatchImpl<ILOVDataSource, &IID_ILOVDataSource, &LIBID_KTLOVLib, 1, 0>
{
public:
    using PersistedMembers = ReportLOVPersistedMembers;
    static constexpr const char16_t* persistClassName = u"ReportLOVDataSource";
    static constexpr const char16_t* persistVersion = u"2";

    CReportLOVDataSource() = default;
    virtual ~CReportLOVDataSource();

    static HRESULT WINAPI UpdateRegistry(BOOL bRegister);

    BEGIN_COM_MAP(CReportLOVDataSource)
    COM_INTERFACE_ENTRY(ILOVDataSource)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    static const SAXElementMapEntry* GetElementMap();
    static const ATL::_ATL_INTMAP_ENTRY* GetInterfaceList() { return _GetEntries(); }

    // ISupportErrorInfo
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

    // The DOM route's persist (both directions).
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
    STDMETHOD(put_DerurezoviToken)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(put_Session)(VARIANT) override { return E_NOTIMPL; }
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

    // The handler, made on the first call with the current LocaleID; null when it cannot be made.
    MissingInfoHandler* getMissingInfoHandler();

    // The report build (each raises its failures as _com_error unless it returns them).
    void buildReport();
    HRESULT createReportDocument();
    HRESULT updateReportOptions();
    HRESULT addTablesToReport(IVELQueryDefinition* definition, IVELDatabaseController* controller);
    HRESULT updateTableLogonInfo(IVELTable* table, SHORT* applied);
    HRESULT handleTableLogonFailure(IVELTable* table);
    HRESULT addJoinsToReport(IVELQueryDefinition* definition, IVELDatabaseController* controller);
    HRESULT copyTableJoin(IVELQueryJoin* source, IVELTableJoin* target);
    static LONG mapJoinType(ULONG joinKind, ULONG linkOperator);
    HRESULT getParameterInfo(IVELParameterController** controller, IVELFields** fields);
    HRESULT applyKnownParameterValues();
    HRESULT collectMissingParameters();

    // The LOV side of the build and the fetch of the cursors.
    HRESULT getLOV(ILOVContext* context, IVELStrings* names, IVELCursor** cursor);
    HRESULT getCursors(IVELRowsetController* controller, const std::vector<CComPtr<IVELGroupPath>>& paths,
                       IVELRowsetMetaData* metadata, IVELCursor** cursor);
    HRESULT getGroupsFields(IVELDataDefinitionController* controller);
    HRESULT addGroupsToReport(IVELDataDefinitionController* dataDefinition,
                              IVELReportDefinitionController* reportDefinition);
    HRESULT addDescFieldsToGroupHeader(LONG groupIndex, LONG count, IVELFields* descriptionFields,
                                       IVELReportDefinition* definition, IVELReportObjectController* objects,
                                       IVELDatabase* database);
    static bool isDescending(LONG sortOrder) { return sortOrder == LOVDSSortOrderDescending; }

private:
    CComPtr<IVELReportDocument> m_pDoc;
    CComPtr<IVELFields> m_pGroupFields;
    std::vector<LONG> m_sortForGroupVec;
    std::vector<CComPtr<IVELFields>> m_descFieldsVec;
    ULONG m_localeID = 1033;
    LONG m_maxRows = 0;
    bool m_bMaxRowsRead = false;
    bool m_bReportBuilt = false;
    std::unique_ptr<MissingInfoHandler> m_pMissingInfoHandler;
    ULONG m_buildLocale = 1033;
};

#pragma GCC visibility pop
