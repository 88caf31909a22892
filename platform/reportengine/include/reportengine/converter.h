// The prompt value converter: the text of a prompt value and the typed value it stands for.
// Typed values: Number VT_R8, Currency VT_CY, Boolean VT_BOOL, Date, DateTime and Time VT_DATE,
// String VT_BSTR. Texts are those of the locale given (com/variant.h lists them; the user default
// reads as 1033): numbers "1.5", booleans "True" and "False", a Date its date only ("10/24/2010"), a
// Time its time only ("9:05:03 AM"), a DateTime both. Reading takes any text the locale's
// conversions accept (booleans also "true", "false", "1", "0"). An empty or null VARIANT is the empty
// text; the empty text reads as VT_EMPTY. A text that does not read is DISP_E_TYPEMISMATCH, a value
// type outside ParameterValueType E_INVALIDARG.
#pragma once

#include "reportengine/prompttypes.h"

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IPromptValueConverter : IUnknown
{
    // Reads text under the user-default locale.
    virtual HRESULT STDMETHODCALLTYPE ToValue(ParameterValueType type, BSTR text, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ToText(ParameterValueType type, LCID locale, VARIANT value, BSTR* text) = 0;
};
KT_INTERFACE_ID(IPromptValueConverter, "2830F7C9-9A8F-4D3E-829C-65BECF04138E");

inline constexpr CLSID CLSID_PromptValueConverter = makeGuid("14FD9000-5AC8-4BFE-8772-6199717389C8");
