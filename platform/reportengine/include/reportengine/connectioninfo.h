// A database logon of the engine: user name, password, a kind, and the attributes that name the
// driver, server and database (a property bag of its own, made with the connection info). The
// password is kept as given and handed only to whoever asks for it: nothing here traces it.
// The collection appends in order; an index past the end is E_INVALIDARG.
#pragma once

#include "reportengine/propertybag.h"

struct IVELConnectionInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_UserName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserName(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Password(BSTR* password) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Password(BSTR password) = 0;
    // 5 is a connection described by "QE_ServerDescription" and "QE_DatabaseName".
    virtual HRESULT STDMETHODCALLTYPE get_Kind(LONG* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Kind(LONG kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(IVELPropertyBag** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Attributes(IVELPropertyBag* attributes) = 0;
};
KT_INTERFACE_ID(IVELConnectionInfo, "EF8B20C3-207F-4F35-A2CF-45932262BFFC");

struct IVELConnectionInfos : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELConnectionInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELConnectionInfo* info) = 0;
};
KT_INTERFACE_ID(IVELConnectionInfos, "2EC325E7-C720-49CD-B2E1-BA09F9C18C5A");

inline constexpr CLSID CLSID_VELConnectionInfo = makeGuid("FCFA5AB7-9ED0-4E51-83D6-820AFB0FF56E");
inline constexpr CLSID CLSID_VELConnectionInfos = makeGuid("7EC75E83-028A-4775-9EBF-C627F22DB959");
