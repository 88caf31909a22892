// CLovCursor2: the page-server cursor. The repository source's page-server road gives it the page
// server's data interface; the cursor builds the request's group paths and rowset metadata from the
// LOV field tree, carries the answered logons and parameter values in its resolved-info holder, and
// asks the data interface for one rowset cursor per group path, the children of one composite
// cursor through which the host moves. It adds only the row limit.
//
// States: constructed (inner cursor, rowset options and holder made by FinalConstruct) -> prepared
// (prepareRowsets) -> open (initRowset) -> capped (the record number reached a maximum of at least
// 1; every further MoveNext still moves the inner cursor and reports no more records). One thread at
// a time; the object's critical section is never entered.
#pragma once

#include "lovcursor/lovhelper.h"
#include "module/ktlovlib.h"
#include "repository/pageserver.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/cursor.h"
#include "reportengine/rowsetmeta.h"

#include "atl/coclass.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "com/errorinfo.h"

#include <vector>

#pragma GCC visibility push(hidden)

class ATL_NO_VTABLE CLovCursor2 : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<CLovCursor2, &CLSID_lovCursor>,
                                  public ISupportErrorInfo,
                                  public IDispatchImpl<IVELCursor, &IID_IVELCursor, &LIBID_KTLOVLib, 1, 0>
{
public:
    BEGIN_COM_MAP(CLovCursor2)
    COM_INTERFACE_ENTRY(IVELCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT FinalConstruct();
    virtual ~CLovCursor2();

    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

    STDMETHOD(get_CurrentRecord)(IVELRecord** record) override;
    STDMETHOD(MoveFirst)() override;
    STDMETHOD(MoveLast)() override { return E_NOTIMPL; }
    STDMETHOD(MoveNext)(VARIANT_BOOL* more) override;
    STDMETHOD(MovePrevious)() override { return E_NOTIMPL; }
    STDMETHOD(MoveTo)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(AddNew)() override { return E_NOTIMPL; }
    STDMETHOD(Delete)() override { return E_NOTIMPL; }
    STDMETHOD(get_RecordCount)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* known) override;
    STDMETHOD(get_CurrentRecordNumber)(LONG* number) override;
    STDMETHOD(get_IsEOF)(VARIANT_BOOL* eof) override;
    STDMETHOD(reserved10)() override { return E_NOTIMPL; }
    STDMETHOD(reserved9)() override { return E_NOTIMPL; }
    STDMETHOD(reserved8)() override { return E_NOTIMPL; }
    STDMETHOD(reserved7)() override { return E_NOTIMPL; }
    STDMETHOD(reserved6)() override { return E_NOTIMPL; }
    STDMETHOD(reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(reserved1)() override { return E_NOTIMPL; }

    // For the page-server road, in its order of use. The void ones raise _com_error.
    void setMaxRecords(const LONG& maximum) { m_maxRecords = maximum; }
    void prepareRowsets(ILOVField* root, ILOVContext* context, IVELStrings* names);
    void setParameterFields(IVELFields* fields);
    void setConnectionInfos(IVELConnectionInfos* infos);
    void initRowset();
    HRESULT getMissingConnectionInfos(IVELConnectionInfos** infos);
    HRESULT getMissingParameterFields(IVELFields** fields);

    void buildRowsetMetaFromLOV(IVELStrings* names, ILOVField* root, IVELRowsetMetaData** metadata);

    CComPtr<IPageServerDataInterface> DataInterface;

    size_t groupPathCount() const { return m_groupPaths.size(); }

private:
    HRESULT queryOptions(CComPtr<IPageServerMissingInfo>& missing, CComPtr<IPageServerQueryOptions>& options);

    CComPtr<IVELCompositeCursor> m_pInner;
    LONG m_recordNumber = 0;
    LONG m_batchPosition = 0;
    LONG m_maxRecords = 0;
    GroupPathList m_groupPaths;
    CComPtr<IVELRowsetMetaData> m_pRowsetMeta;
    CComPtr<IRowsetOptions> m_pRowsetOptions;
    CComPtr<IResolvedInfoHolder> m_pResolvedInfo;
};

#pragma GCC visibility pop
