// Defaults of the database-driver interface's records: the values a client of the driver starts
// from before it fills in what a call needs. Each initialiser sets the members listed for its record
// (embedded records get their own defaults) and leaves structSize, which the writer sets, alone.
// Texts become empty strings, not null ones.
#pragma once

#include "idl/ZMAdbdll.h"

void initDefaults(ZMA_ZMAdbdll_DbInitializationInfo& info);
void initDefaults(ZMA_ZMAdbdll_DbValue& value);
void initDefaults(ZMA_ZMAdbdll_DbParameterInfo& parameter);
void initDefaults(ZMA_ZMAdbdll_DbQueryModifications& modifications);
void initDefaults(ZMA_ZMAdbdll_DbQueryOptions& options);
void initDefaults(ZMA_ZMAdbdll_DbTableLinkInfo& link);
void initDefaults(ZMA_ZMAdbdll_DbRelationshipInfo& relationship);
void initDefaults(ZMA_ZMAdbdll_DbRelationshipValue& relationship);
void initDefaults(ZMA_ZMAdbdll_DbFetchTableOptions& options);
void initDefaults(ZMA_ZMAdbdll_DbFetchTableInfoOptions& options);
void initDefaults(ZMA_ZMAdbdll_DbLogonInfo& logon);
void initDefaults(ZMA_ZMAdbdll_DbTableInfo& table);
void initDefaults(ZMA_ZMAdbdll_DbFieldInfo& field);
void initDefaults(ZMA_ZMAdbdll_DbTopNInfo& topN);
void initDefaults(ZMA_ZMAdbdll_DbSortFieldInfo& sortField);
void initDefaults(ZMA_ZMAdbdll_DbRangeInfo& range);
void initDefaults(ZMA_ZMAdbdll_DbFieldRangeNode& node);
// The one option record with a single flag: the flag off.
void initDefaults(ZMA_ZMAdbdll_DbMatchLogonInfoOptions& options);
