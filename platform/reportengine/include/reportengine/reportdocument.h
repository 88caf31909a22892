// The report document: an in-process report built through its controllers and read through its
// rowset controller. It reads its tables from SQLite databases (see README.md: connection infos,
// logons, parameters). The controllers it hands out keep the document alive.
#pragma once

#include "reportengine/controllers.h"
#include "reportengine/reportdefinition.h"
#include "reportengine/reportoptions.h"

// The one engine location this engine serves: in this process, called from any thread.
inline constexpr OLECHAR kEngineLocationInProcess[] = u"inproc:multithreaded";

struct IVELReportDocument : IUnknown
{
    // Another location than kEngineLocationInProcess is E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE put_EngineLocation(BSTR location) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Locale(ULONG locale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Locale(ULONG* locale) = 0;
    // Starts an empty report; everything before is dropped. Every other call but the two puts above
    // is E_UNEXPECTED until then.
    virtual HRESULT STDMETHODCALLTYPE NewReport() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReportOptions(IVELReportOptions** options) = 0;
    virtual HRESULT STDMETHODCALLTYPE ModifyReportOptions(IVELReportOptions* options) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DatabaseController(IVELDatabaseController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DataDefinitionController(IVELDataDefinitionController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReportDefinitionController(IVELReportDefinitionController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowsetController(IVELRowsetController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Database(IVELDatabase** database) = 0;
};
KT_INTERFACE_ID(IVELReportDocument, "2397A5B9-F31E-4D5A-A0E5-8C6BC8416B4B");

inline constexpr CLSID CLSID_VELReportDocument = makeGuid("4EF8BF2F-E5A8-4D1E-B1C2-CFC113CA25CA");
