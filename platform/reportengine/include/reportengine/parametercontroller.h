// The report's parameter controller, as far as answered parameter values reach it: it sets the
// current values of a report parameter by name. The report document that hands it out implements it.
#pragma once

#include "reportengine/values.h"

struct IVELParameterFieldController : IUnknown
{
    // reportName names a subreport; empty is the main report.
    virtual HRESULT STDMETHODCALLTYPE SetCurrentValues(BSTR reportName, BSTR parameterName, IVELValues* values) = 0;
};
KT_INTERFACE_ID(IVELParameterFieldController, "467E57A8-06B9-4D16-8C34-16B291F26432");
