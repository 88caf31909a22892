// The options of a report. A document hands out its options; a change takes effect only when the
// changed copy is handed back (IVELReportDocument::ModifyReportOptions).
#pragma once

#include "com/unknown.h"

struct IVELReportOptions : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Clone(VARIANT_BOOL deep, IVELReportOptions** clone) = 0;
    // Rows whose group value is null are left out of a rowset (default: false).
    virtual HRESULT STDMETHODCALLTYPE get_SkipNullGroupValues(VARIANT_BOOL* skip) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SkipNullGroupValues(VARIANT_BOOL skip) = 0;
    // A rowset holds each value of its columns once (default: false).
    virtual HRESULT STDMETHODCALLTYPE get_DistinctRows(VARIANT_BOOL* distinct) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DistinctRows(VARIANT_BOOL distinct) = 0;
    // Texts compare with regard to case when grouping and sorting (default: true).
    virtual HRESULT STDMETHODCALLTYPE get_CaseSensitive(VARIANT_BOOL* sensitive) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CaseSensitive(VARIANT_BOOL sensitive) = 0;
    // The most rows a rowset reads; 0 (the default) is no limit. Negative is E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE get_MaxRecordsToRead(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxRecordsToRead(LONG count) = 0;
};
KT_INTERFACE_ID(IVELReportOptions, "5D1F8A34-7B62-4E09-A3C5-92E7B0F4D618");

inline constexpr CLSID CLSID_VELReportOptions = makeGuid("5D1F8A34-7B62-4E09-A3C5-92E7B0F4D619");
