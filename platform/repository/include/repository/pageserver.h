// The repository's page server as the system calls it: the report factory behind the session's
// service "PSReportFactory", its documents (one per opened "vqcuid:///<CUID>" URI, of an LOV or of an
// instance of one), their data interface and missing-information interface, and the option objects
// that carry the host's answered logons and parameter values to it. A document reads its LOV's rows
// from the LOV's SQLite database through the report engine, with the engine's logon and parameter
// rules. Out interfaces carry one reference for the caller.
#pragma once

#include "com/unknown.h"
#include "com/variant.h"

struct IVELConnectionInfos;
struct IVELCursor;
struct IVELFields;
struct IVELGroupPath;
struct IVELRowsetMetaData;

// The logons and parameter values the host answered.
struct IResolvedInfoHolder : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE put_ConnectionInfos(IVELConnectionInfos* infos) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfos(IVELConnectionInfos** infos) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParameterFields(IVELFields* fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParameterFields(IVELFields** fields) = 0;
};
KT_INTERFACE_ID(IResolvedInfoHolder, "7CC5AA56-015D-41C3-9E30-F31929509812");
inline constexpr CLSID CLSID_ResolvedInfoHolder = makeGuid("66FB26E8-9CA1-4390-AF34-D6B281DE433E");

struct IRowsetOptions : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE put_ResolvedInfoHolder(IResolvedInfoHolder* holder) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResolvedInfoHolder(IResolvedInfoHolder** holder) = 0;
};
KT_INTERFACE_ID(IRowsetOptions, "8B2C02F0-5D53-4A41-B2AB-79C3547223A1");
inline constexpr CLSID CLSID_RowsetOptions = makeGuid("BE2486E2-3D8E-4B45-B813-342EA9F31D1B");

struct IPageServerQueryOptions : IUnknown
{
    // No value but 0 is defined: another is E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE put_QueryFlags(LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ResolvedInfoHolder(IResolvedInfoHolder* holder) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResolvedInfoHolder(IResolvedInfoHolder** holder) = 0;
};
KT_INTERFACE_ID(IPageServerQueryOptions, "DFCB8B01-FBB6-494E-8F86-199B92F80EE5");
inline constexpr CLSID CLSID_PageServerQueryOptions = makeGuid("E76AC4ED-2F1C-4B56-BF88-BB309C8E5C20");

struct IPageServerDataInterface : IUnknown
{
    // 0 or below: no limit.
    virtual HRESULT STDMETHODCALLTYPE put_MaxRecords(LONG maximum) = 0;
    // A cursor over the rows of the level below the path's choices, with the metadata's fields as
    // columns. 0x8004100F when the database refuses the logon, 0x8004100E while a parameter has no value.
    virtual HRESULT STDMETHODCALLTYPE CreateRowsetCursor(IRowsetOptions* options, IVELGroupPath* path,
                                                         IVELRowsetMetaData* metadata, IVELCursor** cursor) = 0;
};
KT_INTERFACE_ID(IPageServerDataInterface, "BB70F973-BDCF-4731-A632-48D6E1DDF60B");

struct IPageServerMissingInfo : IUnknown
{
    // The connections that still need a logon (null when none), and the parameter fields that still
    // need values under the options' answered logons (null when none or while the logon fails).
    virtual HRESULT STDMETHODCALLTYPE GetMissingConnectionInfos(IPageServerQueryOptions* options,
                                                                IVELConnectionInfos** infos) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMissingParameterFields(IPageServerQueryOptions* options,
                                                                IVELFields** fields) = 0;
};
KT_INTERFACE_ID(IPageServerMissingInfo, "7F382C78-9D70-4184-9E5F-1975D4262902");

struct IPageServerReportFactory : IUnknown
{
    // uri: VT_BSTR "vqcuid:///<CUID>". A CUID of no LOV and no instance: E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE OpenDocument(VARIANT uri, IUnknown** document) = 0;
};
KT_INTERFACE_ID(IPageServerReportFactory, "F513A222-C9B2-423F-BD1C-95A8B1ED9373");
