// The controllers through which a report document is changed and read: its database (tables and
// joins), its data definition (parameters, groups, sorts) and its rowsets.
#pragma once

#include "reportengine/database.h"
#include "reportengine/groups.h"
#include "reportengine/parametercontroller.h"
#include "reportengine/tablejoin.h"

struct IVELCursor;
struct IVELGroupPath;
struct IVELRowsetMetaData;

struct IVELDatabaseController : IUnknown
{
    // Logs on with the table's connection info and reads the table's fields into it; the table joins
    // the report's database. 0x8004100F (KTENGINE_E_LOGONFAILED) when the logon is refused. The
    // second argument is reserved and must be VT_EMPTY.
    virtual HRESULT STDMETHODCALLTYPE AddTable(IVELTable* table, VARIANT reserved) = 0;
    // Both tables must be in the report (E_INVALIDARG), with as many target fields as source fields.
    virtual HRESULT STDMETHODCALLTYPE AddTableJoin(IVELTableJoin* join) = 0;
};
KT_INTERFACE_ID(IVELDatabaseController, "E6A1B7C3-92D4-4F5E-8A06-1C3B5D7E9F21");

// The parameters of a report: those its tables declare. GetParameterFields with the "Options" bag
// value kParameterOptionsNeedingValues gives the parameters that have no current values yet.
inline constexpr LONG kParameterOptionsAll = 0;
inline constexpr LONG kParameterOptionsNeedingValues = 3;

struct IVELParameterController : IVELParameterFieldController
{
    virtual HRESULT STDMETHODCALLTYPE GetParameterFields(IVELPropertyBag* options, IVELFields** fields) = 0;
};
KT_INTERFACE_ID(IVELParameterController, "E6A1B7C3-92D4-4F5E-8A06-1C3B5D7E9F22");

// What the report reads: its groups, as the data definition holds them.
struct IVELDataDefinition : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_GroupCount(LONG* count) = 0;
};
KT_INTERFACE_ID(IVELDataDefinition, "E6A1B7C3-92D4-4F5E-8A06-1C3B5D7E9F23");

struct IVELDataDefinitionController : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_ParameterController(IVELParameterController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GroupController(IVELGroupController** controller) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DataDefinition(IVELDataDefinition** definition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Database(IVELDatabase** database) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SortController(IVELSortController** controller) = 0;
};
KT_INTERFACE_ID(IVELDataDefinitionController, "E6A1B7C3-92D4-4F5E-8A06-1C3B5D7E9F24");

struct IVELRowsetController : IUnknown
{
    // A cursor over the rows of one group: the group is the one below the levels that the path's
    // elements choose, and the rows are the distinct values of the metadata's fields under those
    // choices, sorted as the group asks. 0x8004100E (KTENGINE_E_PARAMETERSMISSING) while a parameter of
    // the report has no current values. reserved must be 0.
    virtual HRESULT STDMETHODCALLTYPE CreateRowsetCursor(IVELGroupPath* path, IVELRowsetMetaData* metadata,
                                                         LONG reserved, IVELCursor** cursor) = 0;
    // The same rows as one rowset.
    virtual HRESULT STDMETHODCALLTYPE CreateRowset(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved,
                                                   IUnknown** rowset) = 0;
};
KT_INTERFACE_ID(IVELRowsetController, "E6A1B7C3-92D4-4F5E-8A06-1C3B5D7E9F25");

inline constexpr HRESULT KTENGINE_E_PARAMETERSMISSING = static_cast<HRESULT>(0x8004100E);
inline constexpr HRESULT KTENGINE_E_LOGONFAILED = static_cast<HRESULT>(0x8004100F);
