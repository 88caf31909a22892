// Report options.
#include "engineobjects.h"

#include "reportengine/reportoptions.h"

namespace reportengine
{
namespace
{
// Holds the settings that shape how a report's rows are read: null group values, distinct rows,
// case sensitivity and a record limit. Setters normalise or check a value before storing it, so
// the getters can hand the members back as they are. Clone copies the values into a new object
// that shares nothing with this one.
class ReportOptions : public CComObjectRootEx<CComMultiThreadModel>, public IVELReportOptions
{
public:
    BEGIN_COM_MAP(ReportOptions)
    COM_INTERFACE_ENTRY(IVELReportOptions)
    END_COM_MAP()

    STDMETHOD(Clone)(VARIANT_BOOL, IVELReportOptions** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        CComObject<ReportOptions>* copy = nullptr;
        HRESULT hr = CComObject<ReportOptions>::CreateInstance(&copy);
        if (FAILED(hr))
            return hr;
        // A setting added to the class must be copied here too, or clones silently fall back to
        // its default.
        copy->m_skipNull = m_skipNull;
        copy->m_distinct = m_distinct;
        copy->m_caseSensitive = m_caseSensitive;
        copy->m_maxRecords = m_maxRecords;
        // CreateInstance leaves the reference count at zero, so this QueryInterface takes the
        // first reference, which belongs to the caller.
        return copy->QueryInterface(clone);
    }
    STDMETHOD(get_SkipNullGroupValues)(VARIANT_BOOL* skip) override { return getPlain(m_skipNull, skip); }
    // Any nonzero input is stored as VARIANT_TRUE: a caller passing 1 reads back -1.
    STDMETHOD(put_SkipNullGroupValues)(VARIANT_BOOL skip) override { m_skipNull = skip ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
    STDMETHOD(get_DistinctRows)(VARIANT_BOOL* distinct) override { return getPlain(m_distinct, distinct); }
    STDMETHOD(put_DistinctRows)(VARIANT_BOOL distinct) override { m_distinct = distinct ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
    STDMETHOD(get_CaseSensitive)(VARIANT_BOOL* sensitive) override { return getPlain(m_caseSensitive, sensitive); }
    STDMETHOD(put_CaseSensitive)(VARIANT_BOOL sensitive) override
    {
        m_caseSensitive = sensitive ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(get_MaxRecordsToRead)(LONG* count) override { return getPlain(m_maxRecords, count); }
    STDMETHOD(put_MaxRecordsToRead)(LONG count) override
    {
        // A negative count is refused and the old limit stays; 0 is accepted.
        if (count < 0)
            return E_INVALIDARG;
        m_maxRecords = count;
        return S_OK;
    }

private:
    VARIANT_BOOL m_skipNull = VARIANT_FALSE;
    VARIANT_BOOL m_distinct = VARIANT_FALSE;
    VARIANT_BOOL m_caseSensitive = VARIANT_TRUE;
    LONG m_maxRecords = 0;
};
} // namespace

HRESULT makeReportOptions(REFIID riid, void** ppv) { return createObject<ReportOptions>(riid, ppv); }
} // namespace reportengine
