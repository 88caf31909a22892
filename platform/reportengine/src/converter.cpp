// The prompt value converter. Both directions go through the platform's variant conversions, so a
// text reads back as the value it was written from under the same locale.
#include "objects.h"

#include "reportengine/converter.h"

namespace reportengine
{
namespace
{
// Converts prompt values between text and typed variants, with typeOf choosing the variant type
// that both directions convert to. ToValue reads text under the user's default locale and sends
// booleans through readBoolean; ToText first brings the value to the parameter's type and then
// writes it under the caller's locale. No text and no value stand for each other in both
// directions. A type that typeOf does not list ends in E_INVALIDARG.
bool typeOf(ParameterValueType type, VARTYPE* vt)
{
    switch (type)
    {
    case ParameterValueType_Number: *vt = VT_R8; return true;
    case ParameterValueType_Currency: *vt = VT_CY; return true;
    case ParameterValueType_Boolean: *vt = VT_BOOL; return true;
    case ParameterValueType_Date:
    case ParameterValueType_DateTime:
    case ParameterValueType_Time: *vt = VT_DATE; return true;
    case ParameterValueType_String: *vt = VT_BSTR; return true;
    }
    return false;
}

// The words "true" and "false" in any case, and the numbers; the conversions know only "True",
// "False" and numbers.
HRESULT readBoolean(BSTR text, VARIANT* value)
{
    static const struct
    {
        const OLECHAR* word;
        VARIANT_BOOL flag;
    } words[] = {{u"true", VARIANT_TRUE}, {u"false", VARIANT_FALSE}};
    for (const auto& w : words)
    {
        CComBSTR lower(text);
        if (FAILED(lower.ToLower()))
            return E_OUTOFMEMORY;
        // "TRUE" is lowered and matches the first word. "0" matches neither and goes to the
        // conversion below, which gives VARIANT_FALSE.
        if (lower == w.word)
        {
            value->vt = VT_BOOL;
            value->boolVal = w.flag;
            return S_OK;
        }
    }
    CComVariant source(text);
    return VariantChangeTypeEx(value, &source, LOCALE_USER_DEFAULT, 0, VT_BOOL);
}

class PromptValueConverter : public CComObjectRootEx<CComMultiThreadModel>, public IPromptValueConverter
{
public:
    BEGIN_COM_MAP(PromptValueConverter)
    COM_INTERFACE_ENTRY(IPromptValueConverter)
    END_COM_MAP()

    STDMETHOD(ToValue)(ParameterValueType type, BSTR text, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // Initializes without clearing, so the caller must not pass a variant that still owns
        // something.
        VariantInit(value);
        VARTYPE vt = VT_EMPTY;
        if (!typeOf(type, &vt))
            return E_INVALIDARG;
        // Null and empty text both give VT_EMPTY with S_OK, also for the string type, which
        // therefore never yields an empty string.
        if (SysStringLen(text) == 0)
            return S_OK;
        try
        {
            if (vt == VT_BOOL)
                return readBoolean(text, value);
            CComVariant source(text);
            return VariantChangeTypeEx(value, &source, LOCALE_USER_DEFAULT, 0, vt);
        }
        catch (const CAtlException& e)
        {
            // Copying the text can throw when memory runs out; the exception must not leave a COM
            // method, so it becomes its HRESULT.
            return e;
        }
    }

    STDMETHOD(ToText)(ParameterValueType type, LCID locale, VARIANT value, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        VARTYPE vt = VT_EMPTY;
        if (!typeOf(type, &vt))
            return E_INVALIDARG;
        if (value.vt == VT_EMPTY || value.vt == VT_NULL)
            return S_OK;
        CComVariant typed;
        HRESULT hr = VariantChangeTypeEx(&typed, &value, locale, 0, vt);
        if (FAILED(hr))
            return hr;
        if (vt == VT_DATE)
        {
            // For the date value 2.75, Date writes only the day, 1 January 1900, Time only 18:00,
            // and DateTime, with no flag, both.
            const ULONG flags = type == ParameterValueType_Date   ? VAR_DATEVALUEONLY
                                : type == ParameterValueType_Time ? VAR_TIMEVALUEONLY
                                                                  : 0;
            return VarBstrFromDate(typed.date, locale, flags, text);
        }
        CComVariant words;
        // VARIANT_ALPHABOOL makes a boolean come out as a word instead of -1 or 0.
        hr = VariantChangeTypeEx(&words, &typed, locale, VARIANT_ALPHABOOL, VT_BSTR);
        if (FAILED(hr))
            return hr;
        *text = words.bstrVal;
        // The caller now owns the string; without this reset the destructor of words would free
        // it.
        words.vt = VT_EMPTY;
        return S_OK;
    }
};
} // namespace

HRESULT makePromptValueConverter(REFIID riid, void** ppv) { return createObject<PromptValueConverter>(riid, ppv); }
} // namespace reportengine
