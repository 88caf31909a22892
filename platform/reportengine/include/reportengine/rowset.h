// Rowsets: the rows a report returns for one group path, held in record batches. A batch owns its
// values and its column fields; a cursor made from a batch holds the batch alive. Batches are built
// with AppendRow and never change once a cursor has been made from them.
#pragma once

#include "reportengine/cursor.h"

struct IVELRecordBatch : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Fields(IVELFields** fields) = 0;
    // The columns are set once, before the first row.
    virtual HRESULT STDMETHODCALLTYPE put_Fields(IVELFields* fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RecordCount(LONG* count) = 0;
    // values: VT_ARRAY is not used here; a row is given one value per column through this call.
    virtual HRESULT STDMETHODCALLTYPE AppendRow(LONG valueCount, const VARIANT* values) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(LONG row, LONG column, VARIANT* value) = 0;
    // A cursor over the whole batch; both arguments are 0 (the first row, no limit).
    virtual HRESULT STDMETHODCALLTYPE CreateCursor(LONG first, LONG limit, IVELCursor** cursor) = 0;
};
KT_INTERFACE_ID(IVELRecordBatch, "9E2B7C14-3F58-4A6D-B0C9-71D5E8A2F436");

struct IVELRecordBatches : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELRecordBatch** batch) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELRecordBatch* batch) = 0;
};
KT_INTERFACE_ID(IVELRecordBatches, "3A6F1D92-C48E-4B07-8E5A-D2910B7C64E3");

struct IVELRowset : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_RecordBatches(IVELRecordBatches** batches) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RecordBatches(IVELRecordBatches* batches) = 0;
};
KT_INTERFACE_ID(IVELRowset, "DBEF0B92-5ACC-497D-ABCB-9EB5F242ECE5");

inline constexpr CLSID CLSID_VELRecordBatch = makeGuid("C1F4A6B3-7D29-4E85-9A0B-36E8D4F27C51");
inline constexpr CLSID CLSID_VELRecordBatches = makeGuid("6B8D2E47-1A3C-4F96-B5E0-8C7A9D13F2B4");
inline constexpr CLSID CLSID_VELRowset = makeGuid("E47A3C85-92B1-4D6F-A80E-5F1B6C29D7A3");
