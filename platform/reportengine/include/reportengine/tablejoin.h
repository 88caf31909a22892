// A join between two tables of a report: the two tables by alias, the field names compared
// (source field i with target field i) and the join type below.
#pragma once

#include "reportengine/strings.h"

// Join types of a report join. The inner joins carry the operator of their comparison.
inline constexpr LONG kJoinEqual = 0;
inline constexpr LONG kJoinLeftOuter = 1;
inline constexpr LONG kJoinRightOuter = 2;
inline constexpr LONG kJoinFullOuter = 3;
inline constexpr LONG kJoinGreater = 4;
inline constexpr LONG kJoinLess = 5;
inline constexpr LONG kJoinGreaterOrEqual = 6;
inline constexpr LONG kJoinLessOrEqual = 7;
inline constexpr LONG kJoinNotEqual = 8;

struct IVELTableJoin : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_SourceTable(BSTR* alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceTable(BSTR alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetTable(BSTR* alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetTable(BSTR alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceFields(IVELStrings** names) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceFields(IVELStrings* names) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetFields(IVELStrings** names) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetFields(IVELStrings* names) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_JoinType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_JoinType(LONG type) = 0;
};
KT_INTERFACE_ID(IVELTableJoin, "3A564C60-20F9-42AD-9C8C-1766AD420F05");

inline constexpr CLSID CLSID_VELTableJoin = makeGuid("1A55E7F6-C074-4180-9AE7-9124B0462E00");
