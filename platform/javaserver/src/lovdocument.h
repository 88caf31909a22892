// One servant document: the report a client reads one LOV through. It is built from the LOV's query
// definition and field tree; tables whose logon the database refuses wait for the client's logons,
// rowsets wait for the values of the parameters the tables declare. createRowsets reads one rowset
// per group path and getNextRowset hands them out in order, cut into rowsets of a bounded number of
// rows. A document is used by one request at a time (its lock).
#pragma once

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "reportengine/lovfield.h"
#include "reportengine/querydefinition.h"
#include "reportengine/reportdocument.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The servant's result codes.
inline constexpr long kServantOk = 0;
inline constexpr long kServantNeedsLogon = 0x1001;
inline constexpr long kServantNeedsParameters = 0x1002;
inline constexpr long kServantFailure = -1;

struct ServantResult
{
    long code = kServantOk;
    std::u16string message;
};

class LovDocument
{
public:
    LovDocument(IVELQueryDefinition* definition, ILOVField* schema, long rowsPerRowset);

    // Creates the report and adds the tables it can log on to.
    ServantResult open();
    // The report's database; a table still waiting for its logon carries the LOV's own fields of it.
    ServantResult databaseSchema(Bytes* schema);
    ServantResult createRowsets(const std::vector<Bytes>& groupPaths, const Bytes& metadata);
    ServantResult setMaximumRecords(long maximum);
    ServantResult nextRowset(Bytes* rowset, bool* more);
    // The connections of the tables that wait for a logon (an empty collection when none does).
    ServantResult connectionInfosNeedingLogon(Bytes* infos);
    // Connections with the client's logons: each replaces the connection of the waiting tables of the
    // same server and database.
    ServantResult putConnectionInfos(const Bytes& infos);
    // The parameters that have no current values yet (none while tables wait for a logon).
    ServantResult parametersNeedingValues(Bytes* fields);
    ServantResult putParameterValues(const Bytes& fields);

    std::mutex lock;

private:
    HRESULT addWaitingTables(bool* logonNeeded);
    HRESULT addGroups();
    HRESULT applyOptions();
    HRESULT cutIntoRowsets(IUnknown* rowset);
    HRESULT parameterFields(IVELFields** fields);

    CComPtr<IVELQueryDefinition> m_definition;
    CComPtr<ILOVField> m_schema;
    const long m_rowsPerRowset;
    CComPtr<IVELReportDocument> m_report;
    std::vector<CComPtr<IVELTable>> m_waiting; // tables not yet in the report: their logon is needed
    bool m_groupsAdded = false;
    long m_maximumRecords = 0;
    std::deque<CComPtr<IUnknown>> m_rowsets; // created and not yet handed out
};
