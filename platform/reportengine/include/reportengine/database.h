// The engine's tables and the database that holds them. A table has a name, an alias, its fields and
// the logon it is read with (a connection info of its own, made with the table). The collection keeps
// its tables in order; FindByAlias compares aliases without regard to case.
#pragma once

#include "reportengine/connectioninfo.h"
#include "reportengine/fields.h"

struct IVELTable : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Alias(BSTR* alias) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Alias(BSTR alias) = 0;
    // A new table has an empty field collection.
    virtual HRESULT STDMETHODCALLTYPE get_Fields(IVELFields** fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Fields(IVELFields* fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(IVELConnectionInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ConnectionInfo(IVELConnectionInfo* info) = 0;
};
KT_INTERFACE_ID(IVELTable, "6F0D2B1E-3C47-4A8E-9B5D-1E2F3A4B5C61");

struct IVELTables : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IVELTable** table) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(IVELTable* table) = 0;
    // The index of the first table with that alias, or -1 and S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE FindByAlias(BSTR alias, LONG* index) = 0;
};
KT_INTERFACE_ID(IVELTables, "6F0D2B1E-3C47-4A8E-9B5D-1E2F3A4B5C62");

// A database: its tables (a new database has an empty collection).
struct IVELDatabase : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Tables(IVELTables** tables) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Tables(IVELTables* tables) = 0;
};
KT_INTERFACE_ID(IVELDatabase, "BF3DCC87-6618-42A5-8A1F-94D2FC0AF11A");

inline constexpr CLSID CLSID_VELTable = makeGuid("6F0D2B1E-3C47-4A8E-9B5D-1E2F3A4B5C71");
inline constexpr CLSID CLSID_VELTables = makeGuid("6F0D2B1E-3C47-4A8E-9B5D-1E2F3A4B5C72");
inline constexpr CLSID CLSID_VELDatabase = makeGuid("6F0D2B1E-3C47-4A8E-9B5D-1E2F3A4B5C73");
