// The servant document of a repository source: the document id and the reference of the Java server
// that created it. The source holds it while the document is its current one, and every servant
// cursor it hands out holds it too, so the document ends only when the last of them lets go.
// It ends only on the server that created it: when that server was shut down or replaced meanwhile
// (the module's servant reference is another one, or the server is not known to run), the document
// went with its server and nothing is sent.
#pragma once

#include "atl/coclass.h"
#include "atl/object.h"
#include "com/errorinfo.h"

#include "idl/ZMAjavaserver.h"

#pragma GCC visibility push(hidden)

class ATL_NO_VTABLE TWLOVServantDocument : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                           public ISupportErrorInfo
{
public:
    BEGIN_COM_MAP(TWLOVServantDocument)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID) override { return S_FALSE; }

    // A new holder of the document; it takes over the counted servant reference (released also when
    // the holder cannot be made).
    static HRESULT create(ZMA_ZMAjavaserver_JavaServer* servant, CORBA_Long id,
                          ATL::CComPtr<TWLOVServantDocument>& holder);

    CORBA_Long id() const { return m_id; }
    // Whether the module's servant reference still is the server that created the document.
    bool onCurrentServer() const;

    // Ends the document with terminationEx, under the module lock, on the server that created it.
    void FinalRelease();

private:
    ZMA_ZMAjavaserver_JavaServer* m_servant = nullptr; // counted
    CORBA_Long m_id = 0;
};

#pragma GCC visibility pop
