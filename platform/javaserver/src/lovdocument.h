// One servant document: the report a client reads one LOV through. It is built from the repository's
// LOV object: its database's table, one group per level. The client names fields as the LOV's field
// objects name them (the schema it is given says so); the document reads their columns. A table whose
// logon the database refuses waits for the client's logons, rowsets wait for the values of the
// parameters the table declares. createRowsets reads one rowset
// per group path and getNextRowset hands them out in order, cut into rowsets of a bounded number of
// rows. A document is used by one request at a time (its lock).
#pragma once

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "reportengine/database.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/reportdocument.h"
#include "reportengine/rowsetmeta.h"
#include "repository/content.h"

#include <deque>
#include <memory>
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
    LovDocument(std::shared_ptr<const repository_content::Content> content, const repository_content::Lov& lov,
                long rowsPerRowset);

    // Creates the report and adds the tables it can log on to.
    ServantResult open();
    // The LOV's table with its fields under the field objects' names.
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
    // Every field object of the LOV: its levels and their description fields, in order.
    std::vector<const repository_content::Field*> fieldObjects() const;
    // The field object a client's field name denotes, or null.
    const repository_content::Field* fieldNamed(const std::u16string& name) const;
    HRESULT columnField(const repository_content::Field& field, IVELField** column);
    // The client's metadata and group path in the report's columns.
    HRESULT toColumns(IVELRowsetMetaData* metadata, IVELRowsetMetaData** columns);
    HRESULT toColumns(IVELGroupPath* path, IVELGroupPath** columns);

    std::shared_ptr<const repository_content::Content> m_content;
    const repository_content::Lov& m_lov;
    std::u16string m_table;
    const long m_rowsPerRowset;
    CComPtr<IVELReportDocument> m_report;
    std::vector<CComPtr<IVELTable>> m_waiting; // tables not yet in the report: their logon is needed
    bool m_groupsAdded = false;
    long m_maximumRecords = 0;
    std::deque<CComPtr<IUnknown>> m_rowsets; // created and not yet handed out
};
