// The repository source's access to the repository: the logon, the query helpers and texts, and the
// property helpers through which the definition load and the field builder read repository objects.
#include "lovds/twlovdatasource.h"
#include "lovds/twlovsource.h"

#include "lovcursor/comerror.h"
#include "module/ktlogger.h"

#include "win/codepage.h"

#include <string>

namespace
{
// The name passed to GetService when the logged-on session is asked for the store service.
constexpr OLECHAR kOrraStoreService[] = u"OrraStore";
// Given to the list view's Configure call in openList as its first argument.
constexpr OLECHAR kCountProperty[] = u"QX_TOTAL";

// Tells whether a text contains a single quote, which would end the quoted literal of the query
// texts below. A null text holds none.
bool holdsQuote(const WCHAR* text)
{
    for (const WCHAR* c = text; c && *c; ++c)
        if (*c == u'\'')
            return true;
    return false;
}

// Appends the code as a signed decimal number: E_NOINTERFACE, 0x80004002, ends the message with "
// - -2147467262".
std::u16string withHResult(const char16_t* message, HRESULT hr)
{
    return std::u16string(message) + u" - " + win::fromUtf8(std::to_string(hr));
}

// Only the line and the text "false" go to the log, and only while asserts are enabled. The
// message is not used here; the void cast keeps the compiler from warning about it.
void assertMessage(int line, const std::u16string& message)
{
    if (g_assertsEnabled)
        AssertToLogfile(twlovsource::kSource, line, "false");
    (void)message;
}
} // namespace

// Pastes the cuid between single quotes, so a cuid that has a quote itself is refused with false
// and text stays as it was. A null cuid gives an empty literal.
bool lovQueryText(const WCHAR* cuid, std::u16string& text)
{
    if (holdsQuote(cuid))
        return false;
    text = u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = '";
    text += cuid ? cuid : u"";
    text += u"'";
    return true;
}

// Asks for one row only: sorting by QX_ENDTIME descending puts the instance that ended last first,
// and TOP 1 keeps just that one. Quotes and null are treated as in lovQueryText.
bool instanceQueryText(const WCHAR* parentCuid, std::u16string& text)
{
    if (holdsQuote(parentCuid))
        return false;
    text = u"SELECT TOP 1 QX_FILES, QX_CUID, QX_SCHEDULE_STATUS FROM KX_APPOBJECTS WHERE QX_PARENT_CUID = '";
    text += parentCuid ? parentCuid : u"";
    text += u"' AND QX_INSTANCE_OBJECT = 1 ORDER BY QX_ENDTIME DESC";
    return true;
}

// Logs on only while there is no session, so later calls reuse the first one, but asks for the
// store service anew on every call. It must succeed before getFirstOrraObject can query.
HRESULT CTWLOVDataSource::getDerurezoviSessionFromDerurezoviToken()
{
    if (!m_pSession)
    {
        twlovsource::trace(__LINE__, u"TWLOV: log on to enterprise.");
        if (m_bstrDerurezoviToken.Length() == 0)
        {
            assertMessage(__LINE__, u"TWLOV: NULL Pointer@getDerurezoviSessionFromDerurezoviToken");
            twlovsource::runtimeMessage(__LINE__, u"TWLOV: NULL Pointer@getDerurezoviSessionFromDerurezoviToken");
            return E_UNEXPECTED;
        }
        CComPtr<IRepositorySessionManager> manager;
        HRESULT hr = manager.CoCreateInstance(CLSID_SessionMgr, nullptr, twlovsource::kCreateContext);
        if (FAILED(hr))
        {
            assertMessage(__LINE__, withHResult(u"TWLOV: failed to create CLSID_SessionMgr", hr));
            return hr;
        }
        // The session goes straight into the member, and its presence is what makes the next call
        // skip the logon.
        hr = manager->LogonWithToken(m_bstrDerurezoviToken, &m_pSession);
        if (FAILED(hr))
        {
            assertMessage(__LINE__, withHResult(u"TWLOV: failed to log on to enterprise.", hr));
            return hr;
        }
    }
    CComPtr<IUnknown> service;
    HRESULT hr = m_pSession->GetService(CComBSTR(u""), CComBSTR(kOrraStoreService), &service);
    if (FAILED(hr))
    {
        assertMessage(__LINE__, withHResult(u"TWLOV: fail to get an OrraStore service.", hr));
        twlovsource::runtimeMessage(__LINE__, withHResult(u"TWLOV: fail to get an OrraStore service.", hr).c_str());
        return hr;
    }
    // The earlier store must be let go first, because QueryInterface writes over the raw pointer
    // and its reference would be lost.
    m_pOrraStore.Release();
    hr = service ? service->QueryInterface(IID_ISOrraStore, reinterpret_cast<void**>(&m_pOrraStore)) : E_NOINTERFACE;
    if (FAILED(hr) || !m_pOrraStore)
    {
        // A success code with a null interface must not pass as success, so it is turned into
        // E_NOINTERFACE before it is logged and returned.
        if (SUCCEEDED(hr))
            hr = E_NOINTERFACE;
        assertMessage(__LINE__, withHResult(u"TWLOV: Unexpected OrraStore interface.", hr));
        twlovsource::runtimeMessage(__LINE__, withHResult(u"TWLOV: Unexpected OrraStore interface.", hr).c_str());
        return hr;
    }
    return S_OK;
}

// Returns the first object of the query's result. An empty result is returned as E_FAIL, while a
// missing query or store and failing repository calls throw, so callers must be ready for both.
HRESULT CTWLOVDataSource::getFirstOrraObject(BSTR query, ISOrraObject** object)
{
    // SysStringLen gives 0 for a null BSTR too, so one test covers null and empty.
    if (SysStringLen(query) == 0)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL Pointer@getFirstOrraObject");
        throwOwnError(E_POINTER);
    }
    if (!m_pOrraStore)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL OrraStore Pointer@getFirstOrraObject");
        throwOwnError(E_POINTER);
    }
    CComPtr<ISOrraObjects> objects;
    throwIfFailed(m_pOrraStore->Query(query, &objects));
    if (!objects)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL ISOrraObjects Pointer@getFirstOrraObject:Fail to query OrraObjects");
        throwOwnError(E_POINTER);
    }
    LONG count = 0;
    throwIfFailed(objects->get_Count(&count));
    if (count < 1)
        return E_FAIL;
    // The collection counts from 1, so item 1 is the first object.
    throwIfFailed(objects->get_Item(CComVariant(static_cast<LONG>(1)), object));
    return S_OK;
}

HRESULT CTWLOVDataSource::getReportInstanceFromCUID(BSTR parentCuid, ISOrraObject** object)
{
    if (!object)
    {
        twlovsource::runtimeMessage(__LINE__, u"NULL Pointer@getReportInstanceFromCUID");
        throwOwnError(E_POINTER);
    }
    std::u16string text;
    // The text is refused only when the parent cuid holds a quote, hence the invalid argument.
    if (!instanceQueryText(parentCuid, text))
        throwOwnError(E_INVALIDARG);
    CComBSTR query(text.c_str());
    if (!query)
        throwOwnError(E_OUTOFMEMORY);
    return getFirstOrraObject(query, object);
}

// Looks up one property by name and returns the property collection below it; the caller owns the
// returned reference.
HRESULT getNestedProperties(ISOrraProperties* properties, const WCHAR* name, ISOrraProperties** nested)
{
    if (!name || !*name)
        return E_INVALIDARG;
    if (!properties || !nested)
        return E_POINTER;
    CComPtr<ISOrraProperty> property;
    HRESULT hr = properties->get_Item(CComVariant(name), &property);
    if (FAILED(hr))
        return hr;
    if (!property)
        return E_UNEXPECTED;
    return property->get_Properties(nested);
}

// The caller owns the returned string and must free it. With optional set, a failed lookup counts
// as a missing property and gives an empty string; a failure to read or convert a property that
// exists is still returned.
HRESULT getStringProperty(ISOrraProperties* properties, const WCHAR* name, BSTR* value, bool optional)
{
    if (!properties || !value)
        return E_POINTER;
    CComPtr<ISOrraProperty> property;
    HRESULT hr = properties->get_Item(CComVariant(name), &property);
    if (FAILED(hr) || !property)
    {
        if (!optional)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        *value = SysAllocString(u"");
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    CComVariant held;
    hr = property->get_Value(&held);
    if (FAILED(hr))
        return hr;
    // Another type is only noted; the conversion below still turns it into text, so a long 7
    // becomes "7".
    if (held.vt != VT_BSTR)
        twlovsource::assertion(__LINE__, "VV_VT(vtPropVal) == VT_BSTR");
    hr = held.ChangeType(VT_BSTR);
    if (FAILED(hr))
        return hr;
    *value = held.bstrVal;
    // The string now belongs to the caller. Marking the variant empty keeps its destructor from
    // freeing it.
    held.vt = VT_EMPTY;
    return S_OK;
}

// Follows getStringProperty, with 0 in place of a missing optional property. A text such as "12"
// is converted to 12; one that is no number returns the conversion's error.
HRESULT getLongProperty(ISOrraProperties* properties, const WCHAR* name, LONG* value, bool optional)
{
    if (!properties || !value)
        return E_POINTER;
    CComPtr<ISOrraProperty> property;
    HRESULT hr = properties->get_Item(CComVariant(name), &property);
    if (FAILED(hr) || !property)
    {
        if (!optional)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        *value = 0;
        return S_OK;
    }
    CComVariant held;
    hr = property->get_Value(&held);
    if (FAILED(hr))
        return hr;
    hr = held.ChangeType(VT_I4);
    if (FAILED(hr))
        return hr;
    *value = held.lVal;
    return S_OK;
}

namespace
{
// Opens the collection below a named property together with its list view. Both outputs are set
// only after each step has succeeded.
HRESULT openList(ISOrraProperties* properties, const WCHAR* name, ISOrraListView** view, ISOrraProperties** nested,
                 bool optional)
{
    if (!properties || !view || !nested)
        return E_POINTER;
    CComPtr<ISOrraProperty> property;
    HRESULT hr = properties->get_Item(CComVariant(name), &property);
    // A missing optional list is a success that leaves both outputs untouched, so callers must set
    // them to null beforehand and test them afterwards.
    if (optional && (FAILED(hr) || !property))
        return S_OK;
    if (FAILED(hr))
        return hr;
    if (!property)
        return E_UNEXPECTED;
    CComPtr<ISOrraProperties> entries;
    hr = property->get_Properties(&entries);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraListView> listView;
    if (!entries || FAILED(entries->QueryInterface(IID_ISOrraListView, reinterpret_cast<void**>(&listView))) ||
        !listView)
        return E_NOINTERFACE;
    hr = listView->Configure(CComBSTR(kCountProperty), CComBSTR(u""));
    if (FAILED(hr))
        return hr;
    *view = listView.Detach();
    *nested = entries.Detach();
    return S_OK;
}
} // namespace

HRESULT getSubPropertyBag(ISOrraProperties* properties, const WCHAR* name, ISOrraListView** view,
                          ISOrraProperties** nested)
{
    return openList(properties, name, view, nested, false);
}

HRESULT getOptionalSubPropertyBag(ISOrraProperties* properties, const WCHAR* name, ISOrraListView** view,
                                  ISOrraProperties** nested)
{
    return openList(properties, name, view, nested, true);
}

// Collects the objects under their cuid in a bag that can be filled over several calls; it is
// created on the first. An error stops the loop, and what was added before stays in the bag.
HRESULT addOrraObjectsToBag(ISOrraObjects* objects, CComPtr<IVELPropertyBag>& bag)
{
    if (!objects)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (!bag)
    {
        hr = bag.CoCreateInstance(CLSID_VELPropertyBag, nullptr, twlovsource::kCreateContext);
        if (FAILED(hr))
            return hr;
    }
    LONG count = 0;
    hr = objects->get_Count(&count);
    if (FAILED(hr))
        return hr;
    for (LONG i = 1; i <= count; ++i)
    {
        CComPtr<ISOrraObject> object;
        hr = objects->get_Item(CComVariant(i), &object);
        if (FAILED(hr))
            return hr;
        CComBSTR cuid;
        hr = object->get_CUID(&cuid);
        if (FAILED(hr))
            return hr;
        CComVariant held;
        hr = bag->get_Item(cuid, &held);
        if (FAILED(hr))
            return hr;
        // The cuid is in the bag already, so the object stored first stays and a duplicate is
        // skipped.
        if (held.vt != VT_EMPTY)
            continue;
        CComPtr<IDispatch> dispatch;
        // The bag holds the object itself; an object without IDispatch is held as IUnknown.
        CComVariant value;
        if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch)
            value = static_cast<IDispatch*>(dispatch);
        else
            value = static_cast<IUnknown*>(object.p);
        hr = bag->put_Item(cuid, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
