// Groups of a report: each groups the rows by its condition field. A date, time or date-time
// condition field groups by the unit that the group's date options name. The group controller adds
// groups and gives each its index; the sort controller holds one sort per group, by the same index.
#pragma once

#include "reportengine/fields.h"
#include "com/variant.h"

// Grouping units of a date, time or date-time condition field.
inline constexpr LONG kDateGroupByDay = 0;
inline constexpr LONG kDateGroupByEachValue = 8;

// Sort directions.
inline constexpr LONG kSortAscending = 0;
inline constexpr LONG kSortDescending = 1;

struct IVELDateGroupOptions : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Condition(LONG* condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Condition(LONG condition) = 0;
};
KT_INTERFACE_ID(IVELDateGroupOptions, "90B4EFB5-13EA-40E5-9995-BCF1FFF56FAF");

struct IVELGroup : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_ConditionField(IVELField** field) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ConditionField(IVELField* field) = 0;
    // The options of the group; they answer IVELDateGroupOptions.
    virtual HRESULT STDMETHODCALLTYPE get_Options(IUnknown** options) = 0;
};
KT_INTERFACE_ID(IVELGroup, "153164A5-7E86-41FF-BE94-2F2E0A7C1722");

struct IVELGroupController : IUnknown
{
    // position -1 or the count appends; a group without condition field is E_INVALIDARG. A group is
    // added with an ascending sort.
    virtual HRESULT STDMETHODCALLTYPE Add(LONG position, IVELGroup* group, LONG* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELGroup** group) = 0;
};
KT_INTERFACE_ID(IVELGroupController, "B3E71C52-46A9-4F18-8D2B-C7F05A9E3162");

struct IVELSortController : IUnknown
{
    // index: a VT_I4 (or convertible) VARIANT, the group's index. direction: kSortAscending or
    // kSortDescending.
    virtual HRESULT STDMETHODCALLTYPE SetSortDirection(VARIANT index, LONG direction) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSortDirection(VARIANT index, LONG* direction) = 0;
};
KT_INTERFACE_ID(IVELSortController, "B3E71C52-46A9-4F18-8D2B-C7F05A9E3163");

inline constexpr CLSID CLSID_VELGroup = makeGuid("018F4472-8B61-4E1B-A8FA-880C4E6DD841");
