// The engine's forward cursors and their current record. A cursor starts before its first row:
// MoveFirst or a first MoveNext reaches it. The composite cursor walks its child cursors one after
// the other, in the order they were appended; it holds one reference per child.
#pragma once

#include "com/dispatch.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IVELFields;

// The row under a cursor: one value per column of the rowset, in the columns' order.
struct IVELRecord : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // E_INVALIDARG for a column past the end.
    virtual HRESULT STDMETHODCALLTYPE get_Value(LONG column, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fields(IVELFields** fields) = 0;
};
KT_INTERFACE_ID(IVELRecord, "5C7D3E21-8A46-4F0B-9D1E-2B7A64C3F815");

struct IVELCursor : IDispatch
{
    // E_FAIL while the cursor is before its first row or past its last.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentRecord(IVELRecord** record) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFirst() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveLast() = 0;
    // more: VARIANT_TRUE when the cursor now stands on a row.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(VARIANT_BOOL* more) = 0;
    virtual HRESULT STDMETHODCALLTYPE MovePrevious() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveTo(LONG recordNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddNew() = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RecordCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsTotalRecordKnown(VARIANT_BOOL* known) = 0;
    // 1 on the first row; 0 before it.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentRecordNumber(LONG* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsEOF(VARIANT_BOOL* eof) = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved10() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved9() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved6() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved3() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved2() = 0;
    virtual HRESULT STDMETHODCALLTYPE reserved1() = 0;
};
KT_INTERFACE_ID(IVELCursor, "66E0E83E-3C9F-4945-99C3-7DE401994C38");

struct IVELCompositeCursor : IVELCursor
{
    // Only while no move has been made (E_UNEXPECTED after).
    virtual HRESULT STDMETHODCALLTYPE Add(IVELCursor* child) = 0;
    // Drops every child; the cursor stands before its first row again.
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
};
KT_INTERFACE_ID(IVELCompositeCursor, "8C05A5E6-9791-4D44-AE8A-170CEAD73E36");

inline constexpr CLSID CLSID_VELCompositeCursor = makeGuid("2209A333-22A4-47DD-8734-80DBB2092A2D");
