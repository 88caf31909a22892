// Record batches, their collection and rowsets. A batch keeps its values row after row in one
// vector (row r, column c at r * columns + c); a cursor made from it holds the batch alive and reads
// it in place, so moving never copies a row. All three persist in the engine's XML format: a batch as
// its Fields and, under Rows, its values row after row (the column count comes from the fields).
#include "engineobjects.h"
#include "engineerror.h"
#include "persistent.h"

#include "reportengine/fields.h"
#include "reportengine/rowset.h"

#include "atl/dispatch.h"

namespace reportengine
{
namespace
{
// Stores rows of variants in memory and lets callers walk them through a forward cursor, with a
// list of batches and a rowset object on top. Fields must be set before rows arrive, because they
// fix the column count that all index arithmetic uses. Creating a cursor seals the batch, so the
// cursor and its single record can read the values in place. Rows come in one at a time, from XML,
// or as a finished vector through makeFilledRecordBatch.
class RecordBatch;

// The row a batch cursor stands on. It is the cursor's view: it follows the cursor as it moves.
class BatchRecord : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<IVELRecord>
{
public:
    BEGIN_COM_MAP(BatchRecord)
    COM_INTERFACE_ENTRY(IVELRecord)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void attach(RecordBatch* batch) { m_batch = batch; }
    // The row is not checked here; get_CurrentRecord calls this only after onRow has confirmed
    // that the row exists.
    void moveTo(LONG row) { m_row = row; }

    STDMETHOD(get_Count)(LONG* count) override;
    STDMETHOD(get_Value)(LONG column, VARIANT* value) override;
    STDMETHOD(get_Fields)(IVELFields** fields) override;

private:
    RecordBatch* m_batch = nullptr; // the cursor that owns this record holds the batch
    LONG m_row = 0;
};

// Owns the values and the column count that gives them their row structure. A new batch has an
// empty field collection and m_columns 0, so it takes no values until put_Fields supplies at least
// one column.
class RecordBatch : public CComObjectRootEx<CComMultiThreadModel>, public IVELRecordBatch, public Persistent
{
public:
    BEGIN_COM_MAP(RecordBatch)
    COM_INTERFACE_ENTRY(IVELRecordBatch)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeFields, &m_fields); }

    STDMETHOD(get_Fields)(IVELFields** fields) override { return getObject(m_fields, fields); }
    STDMETHOD(put_Fields)(IVELFields* fields) override
    {
        if (!fields)
            return E_POINTER;
        // Changing the column count under stored values would regroup them: six values are two
        // rows of three columns but three rows of two.
        if (!m_values.empty())
            return E_UNEXPECTED;
        LONG count = 0;
        HRESULT hr = fields->get_Count(&count);
        if (FAILED(hr))
            return hr;
        m_fields = fields;
        // The count is taken once. Fields added to the collection later do not widen the rows
        // until put_Fields is called again, which works only while the batch is empty.
        m_columns = count;
        return S_OK;
    }
    STDMETHOD(get_RecordCount)(LONG* count) override { return getPlain(rows(), count); }
    STDMETHOD(AppendRow)(LONG valueCount, const VARIANT* values) override
    {
        if (!values && valueCount)
            return E_POINTER;
        // Each row must fill all columns exactly, since a short or long one would shift every row
        // after it.
        if (valueCount != m_columns)
            return E_INVALIDARG;
        // A cursor may be reading the vector in place, and growing it could move the values and
        // change the row count in mid-walk.
        if (m_sealed)
            return E_UNEXPECTED;
        try
        {
            // With three columns and two rows stored, start is 6 and the vector grows to 9; the
            // new row fills indexes 6 to 8. If the growth itself runs out of memory, the vector
            // keeps its old contents.
            const size_t start = m_values.size();
            m_values.resize(start + static_cast<size_t>(valueCount));
            for (LONG c = 0; c < valueCount; ++c)
            {
                HRESULT hr = m_values[start + static_cast<size_t>(c)].Copy(&values[c]);
                if (FAILED(hr))
                {
                    // Drops the half-copied row, so the size stays a multiple of the column count
                    // and the earlier rows are untouched.
                    m_values.resize(start);
                    return hr;
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHOD(get_Value)(LONG row, LONG column, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // The output is initialised, not cleared, so the caller must not pass a variant that still
        // owns something. After a failed range check it is left empty.
        VariantInit(value);
        if (row < 0 || row >= rows() || column < 0 || column >= m_columns)
            return E_INVALIDARG;
        return VariantCopy(value, &at(row, column));
    }
    STDMETHOD(CreateCursor)(LONG first, LONG limit, IVELCursor** cursor) override;

    // Moves rows in without copying their values; the batch takes them over.
    HRESULT takeRows(std::vector<CComVariant>&& values)
    {
        // Accepts whole rows only, and only into an empty batch with columns. With three columns,
        // six values make two rows and seven are refused; an empty vector passes and gives no
        // rows. On refusal the caller's vector is left as it was.
        if (m_columns == 0 || values.size() % static_cast<size_t>(m_columns) != 0 || !m_values.empty())
            return E_INVALIDARG;
        m_values = std::move(values);
        return S_OK;
    }

    // The zero test avoids a division by zero before fields are set. The division rounds down, so
    // a row still being loaded is not counted: seven values in three columns give 2.
    LONG rows() const noexcept { return m_columns ? static_cast<LONG>(m_values.size() / static_cast<size_t>(m_columns)) : 0; }
    LONG columns() const noexcept { return m_columns; }
    // Does no range check; callers test row and column first. With three columns, row 1, column 2
    // is index 5.
    const CComVariant& at(LONG row, LONG column) const
    {
        return m_values[static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column)];
    }
    // Returns the pointer without adding a reference; whoever passes it on must add one.
    IVELFields* fields() const noexcept { return m_fields; }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"RecordBatch"; }
    // Fields are written before Rows because loadMember refuses values while the column count is
    // still 0. The first failure stops the loop and is returned.
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr = writeObject(writer, u"Fields", m_fields, context);
        if (SUCCEEDED(hr))
            hr = writer->StartElement(u"Rows", context, nullptr);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_values.size(); ++i)
            hr = writer->WriteVariant(u"Value", &m_values[i], context, nullptr);
        return SUCCEEDED(hr) ? writer->EndElement(u"Rows", context) : hr;
    }
    // Lists the paths a stored batch may contain. loadMember treats everything except Fields as a
    // cell value, so a new path here also needs its own branch there.
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"Fields")
            return SAXVT_OBJECT;
        if (path == u"Rows")
            return SAXVT_NONE;
        return path == u"Rows/Value" ? SAXVT_VARIANT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        // Loading changes the rows just as AppendRow does, so a batch that has given out a cursor
        // refuses it too.
        if (m_sealed)
            return E_UNEXPECTED;
        if (path == u"Fields")
        {
            CComPtr<IVELFields> fields;
            HRESULT hr = take(value, fields);
            if (FAILED(hr))
                return hr;
            if (!fields)
                return E_INVALIDARG;
            // Going through put_Fields sets the column count as well, and refuses fields that
            // arrive after values.
            return put_Fields(fields);
        }
        // The values come after their fields: without columns there is no row to put them in.
        if (m_columns == 0)
            return E_INVALIDARG;
        try
        {
            m_values.emplace_back();
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        // Copies into the empty element just appended. Row boundaries are not tracked here;
        // endMember checks the total when Rows closes.
        return m_values.back().Copy(&value);
    }
    HRESULT endMember(std::u16string_view path) override
    {
        // A batch whose last row lacks values is refused rather than read with its columns shifted.
        if (path == u"Rows" && m_columns && m_values.size() % static_cast<size_t>(m_columns) != 0)
            return E_INVALIDARG;
        return S_OK;
    }
    // Emptying the values lets put_Fields succeed again, and the zero column count makes
    // loadMember refuse values until new fields have been read.
    void clearMembers() override
    {
        m_values.clear();
        m_columns = 0;
    }

private:
    CComPtr<IVELFields> m_fields;
    LONG m_columns = 0;
    bool m_sealed = false; // set once a cursor reads the batch
    std::vector<CComVariant> m_values;

    friend class BatchCursor;
};

// The record's methods are defined down here because they call into RecordBatch, which is only
// declared where BatchRecord is defined.
HRESULT BatchRecord::get_Count(LONG* count) { return getPlain(m_batch->columns(), count); }

HRESULT BatchRecord::get_Value(LONG column, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    VariantInit(value);
    // Only the column is checked; the row was checked when the cursor placed the record.
    if (column < 0 || column >= m_batch->columns())
        return E_INVALIDARG;
    return VariantCopy(value, &m_batch->at(m_row, column));
}

// Hands out the batch's own collection, not a copy, with a reference added for the caller.
HRESULT BatchRecord::get_Fields(IVELFields** fields)
{
    if (!fields)
        return E_POINTER;
    *fields = m_batch->fields();
    if (*fields)
        (*fields)->AddRef();
    return S_OK;
}

// States: before the first row (m_row -1), on a row (0 <= m_row < rows), past the last (m_row == rows).
class BatchCursor : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<IVELCursor>
{
public:
    BEGIN_COM_MAP(BatchCursor)
    COM_INTERFACE_ENTRY(IVELCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT init(RecordBatch* batch)
    {
        m_batch = batch;
        // From here on AppendRow and loadMember refuse. Nothing resets the flag, so the rows stay
        // fixed even after the cursor is released.
        batch->m_sealed = true;
        CComObject<BatchRecord>* record = nullptr;
        HRESULT hr = CComObject<BatchRecord>::CreateInstance(&record);
        if (FAILED(hr))
            return hr;
        // Takes the first reference to the new record, which CreateInstance returns with a count
        // of zero.
        m_record = record;
        record->attach(batch);
        return S_OK;
    }

    STDMETHOD(get_CurrentRecord)(IVELRecord** record) override
    {
        if (!record)
            return E_POINTER;
        *record = nullptr;
        if (!onRow())
            return E_FAIL;
        // One record object serves the whole walk, and its row is set only here. A record fetched
        // on row 0 still reads row 0 after MoveNext, and switches to row 1 when the current record
        // is asked for again.
        m_recordObject()->moveTo(m_row);
        return m_record.CopyTo(record);
    }
    STDMETHOD(MoveFirst)() override
    {
        // In an empty batch both choices are 0, which equals the row count and therefore means
        // past the last row. The call still succeeds, so callers learn of emptiness from
        // get_IsEOF.
        m_row = m_batch->rows() ? 0 : m_batch->rows();
        return S_OK;
    }
    STDMETHOD(MoveLast)() override { return E_NOTIMPL; }
    STDMETHOD(MoveNext)(VARIANT_BOOL* more) override
    {
        if (!more)
            return E_POINTER;
        // A new cursor stands at -1, so the first call lands on row 0. With two rows the calls
        // give row 0 true, row 1 true, then 2 false; further calls stay at 2. After MoveFirst,
        // this moves to the second row.
        if (m_row < m_batch->rows())
            ++m_row;
        *more = onRow() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(MovePrevious)() override { return E_NOTIMPL; }
    STDMETHOD(MoveTo)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(AddNew)() override { return E_NOTIMPL; }
    STDMETHOD(Delete)() override { return E_NOTIMPL; }
    STDMETHOD(get_RecordCount)(LONG* count) override { return getPlain(m_batch->rows(), count); }
    STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* known) override { return getPlain<VARIANT_BOOL>(VARIANT_TRUE, known); }
    STDMETHOD(get_CurrentRecordNumber)(LONG* number) override
    {
        // Numbers count from 1, with 0 before the first row. Past the end the last number is kept:
        // over two rows a walk gives 0, 1, 2, 2, so only get_IsEOF tells the last row from the
        // end.
        return getPlain<LONG>(m_row < 0 ? 0 : (onRow() ? m_row + 1 : m_batch->rows()), number);
    }
    STDMETHOD(get_IsEOF)(VARIANT_BOOL* eof) override
    {
        // Before the first move this is false even for an empty batch, because -1 is below a row
        // count of 0.
        return getPlain<VARIANT_BOOL>(m_row >= m_batch->rows() ? VARIANT_TRUE : VARIANT_FALSE, eof);
    }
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

private:
    bool onRow() const noexcept { return m_row >= 0 && m_row < m_batch->rows(); }
    // The downcast holds because init is the only place that sets m_record, and it stores a
    // BatchRecord.
    BatchRecord* m_recordObject() const noexcept { return static_cast<BatchRecord*>(m_record.p); }

    CComPtr<IVELRecordBatch> m_batchRef;
    RecordBatch* m_batch = nullptr; // kept alive by m_batchRef
    CComPtr<IVELRecord> m_record;
    LONG m_row = -1;

public:
    // Takes the reference that keeps the raw m_batch pointer valid, so CreateCursor calls it along
    // with init.
    void hold(IVELRecordBatch* batch) { m_batchRef = batch; }
};

HRESULT RecordBatch::CreateCursor(LONG first, LONG limit, IVELCursor** cursor)
{
    if (!cursor)
        return E_POINTER;
    *cursor = nullptr;
    // Both arguments must be 0: a cursor covers the whole batch, not a range of it.
    if (first != 0 || limit != 0)
        return E_INVALIDARG;
    CComObject<BatchCursor>* object = nullptr;
    HRESULT hr = CComObject<BatchCursor>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // The holder owns the new cursor from here on, so a failing init destroys it and gives back
    // its reference to the batch. On success Detach passes the reference to the caller.
    CComPtr<IVELCursor> holder(object);
    object->hold(this);
    hr = object->init(this);
    if (FAILED(hr))
        return hr;
    *cursor = holder.Detach();
    return S_OK;
}

// Keeps the batches in an ItemList that serves the interface methods and the XML hooks alike, so
// loaded batches and added ones end up in the same list.
class RecordBatches : public CComObjectRootEx<CComMultiThreadModel>, public IVELRecordBatches, public Persistent
{
public:
    BEGIN_COM_MAP(RecordBatches)
    COM_INTERFACE_ENTRY(IVELRecordBatches)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELRecordBatch** batch) override { return m_items.item(index, batch); }
    STDMETHOD(Add)(IVELRecordBatch* batch) override { return m_items.add(batch); }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"RecordBatches"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IVELRecordBatch> m_items;
};

// Wraps one batch collection. An empty one is made at construction, so get_RecordBatches has an
// object to return before anything is set or loaded.
class Rowset : public CComObjectRootEx<CComMultiThreadModel>, public IVELRowset, public Persistent
{
public:
    BEGIN_COM_MAP(Rowset)
    COM_INTERFACE_ENTRY(IVELRowset)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    HRESULT FinalConstruct() { return make(makeRecordBatches, &m_batches); }

    STDMETHOD(get_RecordBatches)(IVELRecordBatches** batches) override { return getObject(m_batches, batches); }
    STDMETHOD(put_RecordBatches)(IVELRecordBatches* batches) override
    {
        if (!batches)
            return E_POINTER;
        // Replaces the whole collection and shares the caller's object; the batches are not merged
        // into the old one.
        m_batches = batches;
        return S_OK;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Rowset"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeObject(writer, u"RecordBatches", m_batches, context);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        return path == u"RecordBatches" ? SAXVT_OBJECT : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override
    {
        CComPtr<IVELRecordBatches> batches;
        HRESULT hr = take(value, batches);
        if (FAILED(hr))
            return hr;
        // A rowset stored without a collection object is refused, so m_batches is not replaced by
        // null.
        return batches ? put_RecordBatches(batches) : E_INVALIDARG;
    }

private:
    CComPtr<IVELRecordBatches> m_batches;
};
} // namespace

HRESULT makeRecordBatch(REFIID riid, void** ppv) { return createObject<RecordBatch>(riid, ppv); }
HRESULT makeRecordBatches(REFIID riid, void** ppv) { return createObject<RecordBatches>(riid, ppv); }
HRESULT makeRowset(REFIID riid, void** ppv) { return createObject<Rowset>(riid, ppv); }

// Builds a batch from a finished vector without copying the values. The output pointer is written
// only on success, so callers should set it to null beforehand.
HRESULT makeFilledRecordBatch(IVELFields* fields, std::vector<CComVariant>&& values, IVELRecordBatch** batch)
{
    CComObject<RecordBatch>* object = nullptr;
    HRESULT hr = CComObject<RecordBatch>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    CComPtr<IVELRecordBatch> holder(object);
    // Must come before takeRows, which needs the column count to check that the values form whole
    // rows. Null fields fail here with E_POINTER.
    hr = object->put_Fields(fields);
    if (SUCCEEDED(hr))
        hr = object->takeRows(std::move(values));
    if (FAILED(hr))
        return hr;
    *batch = holder.Detach();
    return S_OK;
}
} // namespace reportengine
