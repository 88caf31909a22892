/*
 * Walks rows that a CORBA servant delivers one serialised rowset at a time and shows them to a COM
 * host as a forward-only cursor. Group paths and rowset metadata are turned into octets by
 * initialize before the walk. getNextRowset then decodes a rowset into child cursors of
 * m_innerCursor, and must have done so once before MoveFirst, MoveNext or get_IsEOF can work.
 * m_batchPosition counts rows of the current rowset, m_recordNumber counts rows of the whole walk,
 * and m_moreRowsets decides whether the end of one rowset ends the data.
 */
#include "lovcursor/lovcursor.h"

#include "lovcursor/comerror.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "orb/exceptions.h"
#include "orb/jtc.h"
#include "reportengine/rowsetmeta.h"

#include "win/codepage.h"

#include <memory>

namespace
{
constexpr char kSource[] = "lovCursor";
constexpr DWORD kCreateContext = CLSCTX_ALL;

void runtimeMessage(int line, const char16_t* text) { RuntimeInfoToLogfile(kSource, line, text, kLevelError); }

[[noreturn]] void nullPointer(int line, const char16_t* text)
{
    runtimeMessage(line, text);
    throw makeOwnComError(E_POINTER);
}

// Serialises a counted reference taken by value, and releases it.
void serializeObject(CComPtr<IUnknown> object, ZMA_ZMAktlov_SeqOctet* octets) { throwIfFailed(serialize(object, octets)); }

// Every IVELCursor method's boundary: no exception leaves it.
template <class F>
HRESULT guarded(F&& f)
{
    try
    {
        return f();
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
    catch (const CORBA_SystemException& e)
    {
        const std::u16string reason = win::fromUtf8(e.reason());
        return reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource),
                              CComBSTR(u"CORBA_SystemException "), CComBSTR(reason.c_str()));
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}
} // namespace

// The body runs before the members are destroyed, so the servant reference goes before
// m_documentOwner lets go of the document.
ClovCursor::~ClovCursor() { OBRelease(m_servant); }

// Not run under guarded: failed COM calls leave as exceptions, while a missing servant or a
// negative servant result comes back as an HRESULT. A caller has to handle both.
HRESULT ClovCursor::initialize(ILOVField* root, ILOVContext* context, IVELStrings* names)
{
    serializeGroupPaths(context, root, m_groupPaths);
    if (!m_servant)
        m_servant = acquireServantReference();
    if (!m_servant)
    {
        runtimeMessage(__LINE__, u"\nNULL CORBA Object pointer");
        return E_POINTER;
    }
    ZMA_ZMAktlov_SeqOctet* raw = nullptr;
    ZMA_ZMAktlov_ErrorInfo* rawError = nullptr;
    const CORBA_Long result = m_servant->getDbSchema(m_documentId, raw, rawError);
    // Owning the servant's raw pointers before the result is tested frees both on every path
    // below, including the throwing ones.
    std::unique_ptr<ZMA_ZMAktlov_SeqOctet> schema(raw);
    std::unique_ptr<ZMA_ZMAktlov_ErrorInfo> error(rawError);
    if (result < 0)
        return servantFailure(result, error.get(), u"getDbSchema ");
    if (!schema)
        throwOwnError(E_POINTER);
    CComPtr<IVELDatabase> database;
    getIVELDatabaseObject(*schema, &database);
    CComPtr<IVELRowsetMetaData> metadata;
    throwIfFailed(metadata.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, kCreateContext));
    throwIfFailed(buildRowsetMeta(database, names, root, metadata, true));
    serializeObject(CComPtr<IUnknown>(metadata), &m_rowsetMeta);
    return S_OK;
}

void ClovCursor::serializeGroupPaths(ILOVContext* context, ILOVField* root, ZMA_ZMAktlov_SeqXMLGroupPaths& paths)
{
    GroupPathList list;
    throwIfFailed(buildGroupPaths(context, root, list));
    // A CORBA sequence needs its length set before its elements are indexed; each path is then
    // written straight into its slot.
    paths.length(static_cast<CORBA_ULong>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        serializeObject(CComPtr<IUnknown>(list[i]), &paths[static_cast<CORBA_ULong>(i)]);
}

void ClovCursor::getIVELDatabaseObject(const ZMA_ZMAktlov_SeqOctet& octets, IVELDatabase** database)
{
    CComPtr<IUnknown> root;
    throwIfFailed(deSerialize(&octets, &root));
    if (!root || FAILED(root->QueryInterface(IID_IVELDatabase, reinterpret_cast<void**>(database))) || !*database)
        nullPointer(__LINE__, u"\nNULL pointer@getIVELDatabaseObject");
}

void ClovCursor::getIVELRecordBatches(const ZMA_ZMAktlov_SeqOctet& octets, IVELRecordBatches** batches)
{
    CComPtr<IUnknown> root;
    throwIfFailed(deSerialize(&octets, &root));
    CComPtr<IVELRowset> rowset;
    if (!root || FAILED(root->QueryInterface(IID_IVELRowset, reinterpret_cast<void**>(&rowset))) || !rowset)
        nullPointer(__LINE__, u"\nNULL pointer@getIVELRecordBatches");
    throwIfFailed(rowset->get_RecordBatches(batches));
}

HRESULT ClovCursor::servantFailure(CORBA_Long result, const ZMA_ZMAktlov_ErrorInfo* error, const char16_t* operation)
{
    if (!error)
        return static_cast<HRESULT>(result);
    const CORBA_WChar* message = error->errmsg.in();
    return reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(operation),
                          CComBSTR(message ? message : u""));
}

// Adds batches to the inner cursor without emptying it; moveToNextRowset calls Clear beforehand.
// Like initialize, it can throw as well as return a failure.
HRESULT ClovCursor::getNextRowset()
{
    if (!m_servant)
        m_servant = acquireServantReference();
    if (!m_servant)
    {
        runtimeMessage(__LINE__, u"\nNULL CORBA Object pointer");
        return E_POINTER;
    }
    ZMA_ZMAktlov_SeqOctet* raw = nullptr;
    ZMA_ZMAktlov_ErrorInfo* rawError = nullptr;
    CORBA_Boolean more = 0;
    const CORBA_Long result = m_servant->getNextRowset(m_documentId, raw, more, rawError);
    std::unique_ptr<ZMA_ZMAktlov_SeqOctet> octets(raw);
    std::unique_ptr<ZMA_ZMAktlov_ErrorInfo> error(rawError);
    m_moreRowsets = more ? 1 : 0;
    if (result < 0)
        return servantFailure(result, error.get(), u"getNextRowset ");
    if (!octets)
        throwOwnError(E_POINTER);
    CComPtr<IVELRecordBatches> batches;
    getIVELRecordBatches(*octets, &batches);
    if (!batches)
    {
        // A later rowset without batches holds no row; a first one leaves nothing to walk at all.
        if (!m_fetched)
            return reportComError(E_FAIL, CLSID_TWLOVDataSource, CComBSTR(kErrorSource), CComBSTR(u"getNextRowset "),
                                  CComBSTR(u"The first rowset holds no record batches"));
        m_batchPosition = 0;
        return S_OK;
    }
    LONG count = 0;
    throwIfFailed(batches->get_Count(&count));
    // Made when the first batches arrive and reused for later rowsets. Until then the methods that
    // need a row answer E_UNEXPECTED.
    if (!m_innerCursor)
        throwIfFailed(m_innerCursor.CoCreateInstance(CLSID_VELCompositeCursor, nullptr, kCreateContext));
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELRecordBatch> batch;
        throwIfFailed(batches->get_Item(i, &batch));
        if (!batch)
            throwOwnError(E_POINTER);
        CComPtr<IVELCursor> cursor;
        throwIfFailed(batch->CreateCursor(0, 0, &cursor));
        if (!cursor)
            throwOwnError(E_OUTOFMEMORY);
        throwIfFailed(m_innerCursor->Add(cursor));
    }
    m_fetched = true;
    m_batchPosition = 0;
    return S_OK;
}

bool ClovCursor::innerOnRow()
{
    VARIANT_BOOL eof = VARIANT_TRUE;
    throwIfFailed(m_innerCursor->get_IsEOF(&eof));
    if (eof == VARIANT_TRUE)
        return false;
    // A cursor can be short of its end and still stand before its first row, so the number must be
    // above 0 as well.
    LONG number = 0;
    throwIfFailed(m_innerCursor->get_CurrentRecordNumber(&number));
    return number > 0;
}

// Example: 3 rows have been walked, the next rowset is empty and the one after it has rows. The
// loop runs twice, getNextRowset resets m_batchPosition to 0 each time, and the row found makes
// m_batchPosition 1 and m_recordNumber 4. If no row turns up, the result is S_OK with *onRow false
// and m_recordNumber still 3.
HRESULT ClovCursor::moveToNextRowset(bool* onRow)
{
    *onRow = false;
    do
    {
        // Dropping the old children keeps the inner record count to the current rowset, which
        // get_IsEOF compares with m_batchPosition.
        throwIfFailed(m_innerCursor->Clear());
        const HRESULT hr = getNextRowset();
        if (FAILED(hr))
            return hr;
        throwIfFailed(m_innerCursor->MoveFirst());
        *onRow = innerOnRow();
    } while (!*onRow && m_moreRowsets == 1);
    if (*onRow)
    {
        ++m_batchPosition;
        ++m_recordNumber;
    }
    return S_OK;
}

STDMETHODIMP ClovCursor::get_CurrentRecord(IVELRecord** record)
{
    if (!record)
        return E_POINTER;
    if (!m_innerCursor)
        return E_UNEXPECTED;
    return m_innerCursor->get_CurrentRecord(record);
}

STDMETHODIMP ClovCursor::MoveFirst()
{
    if (!m_innerCursor)
        return E_UNEXPECTED;
    // Earlier rowsets are dropped as the walk goes on, so it cannot restart once a row has been
    // handed out.
    if (m_batchPosition != 0)
        return E_NOTIMPL;
    return guarded([&]() -> HRESULT {
        // The host's thread need not be one that JTC started, so it is adopted for this scope, in
        // which the ORB may be called.
        JTCAdoptCurrentThread adopt;
        throwIfFailed(m_innerCursor->MoveFirst());
        if (innerOnRow())
        {
            ++m_batchPosition;
            ++m_recordNumber;
            return S_OK;
        }
        // An empty first rowset: the first row is in a later one, if any.
        bool onRow = false;
        // S_OK does not promise a row: when no rowset has one, both counters stay 0.
        return m_moreRowsets == 1 ? moveToNextRowset(&onRow) : S_OK;
    });
}

STDMETHODIMP ClovCursor::MoveNext(VARIANT_BOOL* more)
{
    if (!more)
        return E_POINTER;
    if (!m_innerCursor)
        return E_UNEXPECTED;
    if (m_exhausted)
    {
        *more = VARIANT_FALSE;
        return S_OK;
    }
    return guarded([&]() -> HRESULT {
        JTCAdoptCurrentThread adopt;
        HRESULT hr = m_innerCursor->MoveNext(more);
        if (FAILED(hr))
            return hr;
        // With a maximum of 2, MoveFirst makes m_recordNumber 1 and the next call makes it 2; the
        // call after that stops here, before another rowset is fetched. A maximum of 0 or less
        // sets no limit.
        if (m_maxRecords >= 1 && m_recordNumber >= m_maxRecords)
        {
            *more = VARIANT_FALSE;
            return S_OK;
        }
        if (*more != VARIANT_FALSE)
        {
            ++m_batchPosition;
            ++m_recordNumber;
            return S_OK;
        }
        VARIANT_BOOL eof = VARIANT_FALSE;
        hr = m_innerCursor->get_IsEOF(&eof);
        if (FAILED(hr))
            return hr;
        // The inner cursor covers one rowset only, so its end leads to the next one. If that fetch
        // fails, *more is still false.
        if (eof == VARIANT_TRUE && m_moreRowsets == 1)
        {
            bool onRow = false;
            hr = moveToNextRowset(&onRow);
            if (FAILED(hr))
                return hr;
            *more = onRow ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    });
}

STDMETHODIMP ClovCursor::get_IsTotalRecordKnown(VARIANT_BOOL* known)
{
    if (known)
        *known = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP ClovCursor::get_CurrentRecordNumber(LONG* number)
{
    if (!number)
        return E_POINTER;
    *number = m_recordNumber;
    return S_OK;
}

STDMETHODIMP ClovCursor::get_IsEOF(VARIANT_BOOL* eof)
{
    if (!eof)
        return E_POINTER;
    if (!m_innerCursor)
        return E_UNEXPECTED;
    if (m_exhausted)
    {
        *eof = VARIANT_TRUE;
        return S_OK;
    }
    return guarded([&]() -> HRESULT {
        HRESULT hr = m_innerCursor->get_IsEOF(eof);
        if (FAILED(hr) || *eof != VARIANT_TRUE)
            return hr;
        LONG count = 0;
        hr = m_innerCursor->get_RecordCount(&count);
        if (FAILED(hr))
            return hr;
        // With 5 rows in the rowset, the steps below run only at position 5; at any other position
        // the inner cursor's answer stands and nothing is cleared.
        if (count != m_batchPosition)
            return S_OK;
        // Reporting the end now would stop the host too early: false lets it call MoveNext, which
        // fetches the next rowset and says whether a row was found.
        if (m_moreRowsets == 1)
        {
            *eof = VARIANT_FALSE;
            return S_OK;
        }
        // An emptied composite cursor stands before its first row again: the end is remembered here.
        hr = m_innerCursor->Clear();
        if (SUCCEEDED(hr))
            m_exhausted = true;
        return hr;
    });
}

STDMETHODIMP ClovCursor::InterfaceSupportsErrorInfo(REFIID riid)
{
    return InlineIsEqualGUID(riid, IID_IVELCursor) ? S_OK : S_FALSE;
}
