// The composite cursor: its children one after the other. States: not started (m_child -1), on a
// row of child m_child, past the end (m_child == count). Children are appended only before the first
// move, so the walk never meets a child that changed under it.
#include "engineobjects.h"

#include "reportengine/cursor.h"

#include "atl/dispatch.h"

namespace reportengine
{
namespace
{
// Presents several cursors as a single forward-only one and holds no rows of its own. A caller
// adds the children and then calls MoveNext, which asks the current child first and, when that
// child runs out, lets advance find the next one that yields a row. The value of m_child decides
// whether Add is still accepted, which child get_CurrentRecord asks and whether the end is
// reached. Clear drops the children and makes Add possible again.
class CompositeCursor : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<IVELCompositeCursor>
{
public:
    BEGIN_COM_MAP(CompositeCursor)
    COM_INTERFACE_ENTRY(IVELCompositeCursor)
    COM_INTERFACE_ENTRY(IVELCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_CurrentRecord)(IVELRecord** record) override
    {
        if (!record)
            return E_POINTER;
        *record = nullptr;
        // There is no record before the first move or past the end; child() may not be called in
        // either state.
        if (!onChild())
            return E_FAIL;
        return child()->get_CurrentRecord(record);
    }
    STDMETHOD(MoveFirst)() override
    {
        // Works only as the first move, since the children are walked forward and cannot be
        // rewound from here. It returns S_OK even when no child has a row; get_IsEOF then tells.
        if (m_child != -1)
            return E_NOTIMPL;
        return advance();
    }
    STDMETHOD(MoveLast)() override { return E_NOTIMPL; }
    STDMETHOD(MoveNext)(VARIANT_BOOL* more) override
    {
        if (!more)
            return E_POINTER;
        *more = VARIANT_FALSE;
        HRESULT hr = S_OK;
        if (m_child == -1)
            hr = advance();
        else if (onChild())
        {
            VARIANT_BOOL childMore = VARIANT_FALSE;
            hr = child()->MoveNext(&childMore);
            // With children of 2, 0 and 3 rows, the third call finds child 0 exhausted, advance
            // passes over child 1 and lands on child 2 as row 3. The sixth call leaves m_child at
            // 3, the count, and reports no more rows.
            if (SUCCEEDED(hr) && childMore == VARIANT_FALSE)
                hr = advance();
            else if (SUCCEEDED(hr))
                ++m_number;
        }
        if (FAILED(hr))
            return hr;
        *more = onChild() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(MovePrevious)() override { return E_NOTIMPL; }
    STDMETHOD(MoveTo)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(AddNew)() override { return E_NOTIMPL; }
    STDMETHOD(Delete)() override { return E_NOTIMPL; }
    STDMETHOD(get_RecordCount)(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        LONG total = 0;
        for (const CComPtr<IVELCursor>& c : m_children.items())
        {
            LONG n = 0;
            HRESULT hr = c->get_RecordCount(&n);
            if (FAILED(hr))
                return hr;
            // The sum covers all the children wherever the walk stands, and the caller's count is
            // written only after each child has answered.
            total += n;
        }
        *count = total;
        return S_OK;
    }
    STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* known) override
    {
        if (!known)
            return E_POINTER;
        *known = VARIANT_TRUE;
        for (const CComPtr<IVELCursor>& c : m_children.items())
        {
            VARIANT_BOOL childKnown = VARIANT_FALSE;
            HRESULT hr = c->get_IsTotalRecordKnown(&childKnown);
            if (FAILED(hr))
                return hr;
            // One child with an unknown total makes the sum unknown; without children the total is
            // known and is 0.
            if (!childKnown)
                *known = VARIANT_FALSE;
        }
        return S_OK;
    }
    STDMETHOD(get_CurrentRecordNumber)(LONG* number) override { return getPlain(m_number, number); }
    STDMETHOD(get_IsEOF)(VARIANT_BOOL* eof) override
    {
        // Before the first move this is false even without children, because -1 is less than a
        // count of 0.
        return getPlain<VARIANT_BOOL>(m_child >= childCount() ? VARIANT_TRUE : VARIANT_FALSE, eof);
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

    STDMETHOD(Add)(IVELCursor* cursor) override
    {
        if (m_child != -1)
            return E_UNEXPECTED;
        return m_children.add(cursor);
    }
    STDMETHOD(Clear)() override
    {
        m_children = ItemList<IVELCursor>();
        m_child = -1;
        m_number = 0;
        return S_OK;
    }
    STDMETHOD(get_Count)(LONG* count) override { return m_children.count(count); }

private:
    LONG childCount() const noexcept { return static_cast<LONG>(m_children.items().size()); }
    bool onChild() const noexcept { return m_child >= 0 && m_child < childCount(); }
    // Precondition: onChild(). The index is not checked here, and the pointer is borrowed from the
    // list without a new reference.
    IVELCursor* child() const noexcept { return m_children.items()[static_cast<size_t>(m_child)]; }

    // Moves to the first row of the next child that has one (past the end when none has).
    HRESULT advance()
    {
        // The increment comes first, so a start from -1 enters child 0, and running out of
        // children leaves m_child equal to the count.
        while (++m_child < childCount())
        {
            VARIANT_BOOL more = VARIANT_FALSE;
            // A child is entered through MoveNext, so one that was already moved before Add gives
            // only the rows after its position.
            HRESULT hr = child()->MoveNext(&more);
            if (FAILED(hr))
            {
                // Steps back so that the failing child is not skipped: a failure in child 0
                // restores -1, and the next move tries child 0 again.
                --m_child;
                return hr;
            }
            if (more != VARIANT_FALSE)
            {
                ++m_number;
                return S_OK;
            }
        }
        return S_OK;
    }

    ItemList<IVELCursor> m_children;
    LONG m_child = -1;
    // Number of the current row across all children, counted from 1; 0 before the first move. It
    // keeps the last row's number at the end.
    LONG m_number = 0;
};
} // namespace

HRESULT makeCompositeCursor(REFIID riid, void** ppv) { return createObject<CompositeCursor>(riid, ppv); }
} // namespace reportengine
