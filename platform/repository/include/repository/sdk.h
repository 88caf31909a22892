// The enterprise repository's COM SDK as the system calls it: the session manager (logon by token), the
// session and its services, the query service "OrraStore" over the table KX_APPOBJECTS, and the
// repository objects with their property collections, properties and numbered-list views.
// Every out interface carries one reference for the caller; every out BSTR is the caller's to free.
#pragma once

#include "com/unknown.h"
#include "com/variant.h"

struct IRepositorySession;
struct ISOrraObjects;
struct ISOrraProperties;

struct IRepositorySessionManager : IUnknown
{
    // A token the repository did not issue is refused with E_ACCESSDENIED and error information.
    virtual HRESULT STDMETHODCALLTYPE LogonWithToken(BSTR token, IRepositorySession** session) = 0;
};
KT_INTERFACE_ID(IRepositorySessionManager, "21B601E6-205A-4A05-A589-FDC554FE66DA");

// The logon token of a session.
struct IRepositoryLogonToken : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Token(BSTR* token) = 0;
};
KT_INTERFACE_ID(IRepositoryLogonToken, "5F58E1AF-1380-4EE0-86E3-CB3B5835840B");

struct IRepositorySession : IUnknown
{
    // Services: "OrraStore" (the query service) and "PSReportFactory" (the page server's report
    // factory); the server name "" is the session's own server. Another name: E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE GetService(BSTR serverName, BSTR serviceName, IUnknown** service) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LogonToken(IRepositoryLogonToken** token) = 0;
};
KT_INTERFACE_ID(IRepositorySession, "613896DB-A929-4CFE-89AD-70BA36F65BD4");

// The query service. Its language (platform/repository/README.md): SELECT [TOP n] properties FROM
// KX_APPOBJECTS [WHERE condition {AND condition}] [ORDER BY property [ASC|DESC]].
struct ISOrraStore : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Query(BSTR text, ISOrraObjects** result) = 0;
};
KT_INTERFACE_ID(ISOrraStore, "044A97E3-8FE0-448E-A9A9-2ED25EC9D5AE");

// The schedule state of an instance object.
struct ISOrraSchedulingInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Status(LONG* status) = 0;
};
KT_INTERFACE_ID(ISOrraSchedulingInfo, "2737DF8A-3F5A-41B8-9EEE-059B771BA59C");

struct ISOrraObject : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Properties(ISOrraProperties** properties) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CUID(BSTR* cuid) = 0;
    // The result collection the object came in.
    virtual HRESULT STDMETHODCALLTYPE get_ParentObjects(ISOrraObjects** objects) = 0;
    // E_NOINTERFACE for an object that is no instance.
    virtual HRESULT STDMETHODCALLTYPE get_SchedulingInfo(ISOrraSchedulingInfo** info) = 0;
};
KT_INTERFACE_ID(ISOrraObject, "7C45BF48-9C72-4184-8E57-95D2831EB36E");

struct ISOrraObjects : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // index: VT_I4, 1-based; past the end E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, ISOrraObject** object) = 0;
    // The query service that made the collection.
    virtual HRESULT STDMETHODCALLTYPE get_OrraStore(ISOrraStore** store) = 0;
};
KT_INTERFACE_ID(ISOrraObjects, "3E71E4D8-9A2E-4181-BDC5-780F87BE7463");

struct ISOrraProperty : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    // E_FAIL for a property without nested properties.
    virtual HRESULT STDMETHODCALLTYPE get_Properties(ISOrraProperties** properties) = 0;
};
KT_INTERFACE_ID(ISOrraProperty, "B10A49F4-0FF3-43D4-A7B4-E21289744493");

struct ISOrraProperties : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // index: VT_BSTR name (without case) or VT_I4 1-based position; none such: E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, ISOrraProperty** property) = 0;
};
KT_INTERFACE_ID(ISOrraProperties, "41C3D0C0-B9F2-4D94-B17C-9D2E480644D7");

// The view of a numbered list's nested collection: once configured with the name of its count
// property, Count is that property's value (E_UNEXPECTED before).
struct ISOrraListView : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Configure(BSTR countProperty, BSTR options) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
};
KT_INTERFACE_ID(ISOrraListView, "53E03B21-1DBF-4010-98E3-3ED271995FBA");

inline constexpr CLSID CLSID_SessionMgr = makeGuid("7348644C-D5F5-42F6-A7B1-86E6E94A4E55");

// The environment variable naming the repository's content file (default: the user's
// ~/.config/ktlov/repository.lov).
inline constexpr const char kRepositoryContentVariable[] = "KTLOV_REPOSITORY";

namespace repository {
// Referenced by a program that links the library only to have its classes in the class table.
__attribute__((visibility("default"))) void linkRepositoryClasses();
} // namespace repository
