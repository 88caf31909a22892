// The servant cursor: the cursor the host walks over the values that the LOV servant reads. The road
// that creates it fills its group paths and rowset metadata (initialize), has the servant create the
// rowsets and lets the cursor take the first one; the cursor pulls the next rowset when the host has
// walked past the last row of the current one. Only one rowset is held at a time: each record batch's
// own cursor becomes a child of the inner composite cursor.
//
// What the cursor needs lives as long as it does: it calls the servant through the reference of the
// server that holds its document (a counted duplicate taken by initialize), and it holds the owner of
// that document (setDocumentOwner), so releasing the data source never ends the document under it.
#pragma once

#include "lovcursor/lovhelper.h"

#include "atl/coclass.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "module/ktlovlib.h"
#include "reportengine/cursor.h"
#include "reportengine/rowset.h"

#include "idl/ZMAjavaserver.h"

class ATL_NO_VTABLE ClovCursor : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                 public ATL::CComCoClass<ClovCursor, &CLSID_lovCursor>,
                                 public ISupportErrorInfo,
                                 public ATL::IDispatchImpl<IVELCursor, &IID_IVELCursor, &LIBID_KTLOVLib, 1, 0>
{
public:
    BEGIN_COM_MAP(ClovCursor)
    COM_INTERFACE_ENTRY(IVELCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    ClovCursor() = default;
    ~ClovCursor();

    void setDocumentId(CORBA_Long id) { m_documentId = id; }
    void setMaxRecords(const LONG& maximum) { m_maxRecords = maximum; }
    // The object whose lifetime keeps the servant document alive (the data source's document holder).
    void setDocumentOwner(IUnknown* owner) { m_documentOwner = owner; }

    // Group paths of the context, the database schema from the servant, the rowset metadata of names.
    HRESULT initialize(ILOVField* root, ILOVContext* context, IVELStrings* names);
    ZMA_ZMAktlov_SeqXMLGroupPaths& groupPathsRef() { return m_groupPaths; }
    ZMA_ZMAktlov_SeqOctet& rowsetMetaRef() { return m_rowsetMeta; }
    // Fetches one rowset into the inner cursor.
    HRESULT getNextRowset();

    // IVELCursor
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

    // ISupportErrorInfo
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

private:
    void serializeGroupPaths(ILOVContext* context, ILOVField* root, ZMA_ZMAktlov_SeqXMLGroupPaths& paths);
    void getIVELDatabaseObject(const ZMA_ZMAktlov_SeqOctet& octets, IVELDatabase** database);
    // The rowset's record batches; null when the rowset has no collection.
    void getIVELRecordBatches(const ZMA_ZMAktlov_SeqOctet& octets, IVELRecordBatches** batches);
    // Clears the inner cursor and fetches rowsets until one has a row or none follows; *onRow tells
    // whether the inner cursor stands on a row.
    HRESULT moveToNextRowset(bool* onRow);
    // Whether the inner cursor stands on a row.
    bool innerOnRow();
    // A servant result below 0: E_FAIL with the record's message, or the result itself without one.
    HRESULT servantFailure(CORBA_Long result, const ZMA_ZMAktlov_ErrorInfo* error, const char16_t* operation);

    CComPtr<IVELCompositeCursor> m_innerCursor;
    LONG m_recordNumber = 0;
    LONG m_batchPosition = 0;
    BYTE m_moreRowsets = 1;
    bool m_fetched = false;   // a first rowset came
    bool m_exhausted = false; // the last row was handed out and no rowset follows
    ZMA_ZMAktlov_SeqXMLGroupPaths m_groupPaths;
    ZMA_ZMAktlov_SeqOctet m_rowsetMeta;
    LONG m_maxRecords = 0;
    CORBA_Long m_documentId = 0;
    ZMA_ZMAjavaserver_JavaServer* m_servant = nullptr; // counted; the server that holds the document
    CComPtr<IUnknown> m_documentOwner;
};
