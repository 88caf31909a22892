// The host's description of what a report reads: its tables (each with the logon it is read with)
// and the joins between them. A join names its two tables by alias and holds its links, the pairs
// of fields compared; a link's operator and the join's kind are the numbers below. Clone (deep)
// copies tables, connection infos and joins, so the copy can be changed without touching the
// original; a shallow clone shares the collections.
#pragma once

#include "reportengine/database.h"

#include "com/dispatch.h"

// Join kinds of a query join.
inline constexpr ULONG kQueryJoinInner = 1;
inline constexpr ULONG kQueryJoinLeftOuter = 2;
inline constexpr ULONG kQueryJoinRightOuter = 4;
inline constexpr ULONG kQueryJoinFullOuter = 8;

// Link operators of a query join link.
inline constexpr ULONG kQueryLinkEqual = 1;
inline constexpr ULONG kQueryLinkNotEqual = 8;
inline constexpr ULONG kQueryLinkLess = 16;
inline constexpr ULONG kQueryLinkLessOrEqual = 32;
inline constexpr ULONG kQueryLinkGreater = 64;
inline constexpr ULONG kQueryLinkGreaterOrEqual = 128;

struct IVELQueryJoinLink : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_SourceField(IVELField** field) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceField(IVELField* field) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetField(IVELField** field) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetField(IVELField* field) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LinkOperator(ULONG* op) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LinkOperator(ULONG op) = 0;
};
KT_INTERFACE_ID(IVELQueryJoinLink, "0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A16");

struct IVELQueryJoinLinks : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELQueryJoinLink** link) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELQueryJoinLink* link) = 0;
};
KT_INTERFACE_ID(IVELQueryJoinLinks, "0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A17");

struct IVELQueryJoin : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_SourceTable(BSTR* alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceTable(BSTR alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetTable(BSTR* alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetTable(BSTR alias) = 0;
    // A new join has an empty link collection.
    virtual HRESULT STDMETHODCALLTYPE get_Links(IVELQueryJoinLinks** links) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_JoinKind(ULONG* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_JoinKind(ULONG kind) = 0;
};
KT_INTERFACE_ID(IVELQueryJoin, "0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A18");

struct IVELQueryJoins : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELQueryJoin** join) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELQueryJoin* join) = 0;
};
KT_INTERFACE_ID(IVELQueryJoins, "0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A19");

// Dual, as hosts hand it over in a VT_DISPATCH VARIANT; it has no late-bound members of its own.
struct IVELQueryDefinition : IDispatch
{
    // A new definition has empty collections.
    virtual HRESULT STDMETHODCALLTYPE get_Tables(IVELTables** tables) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TableJoins(IVELQueryJoins** joins) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(VARIANT_BOOL deep, IVELQueryDefinition** clone) = 0;
};
KT_INTERFACE_ID(IVELQueryDefinition, "C4C7BA52-4E55-410B-B7A9-D199FE44D4E9");

inline constexpr CLSID CLSID_VELQueryDefinition = makeGuid("0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A21");
inline constexpr CLSID CLSID_VELQueryJoin = makeGuid("0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A22");
inline constexpr CLSID CLSID_VELQueryJoinLink = makeGuid("0B3E5A71-6C29-4D84-9F1A-E25C7D8B4A23");
