/*
 * Fills each record with starting values through one initDefaults overload per record type.
 * Overloads for records that embed others call the embedded record's overload, so a single call on
 * a range node runs on through range, field and table, and down to the range's value. Nothing is
 * merged: members set here lose what they held, so a call belongs before the caller's own
 * assignments. No state is kept between calls.
 */
#include "dbrecorddefaults.h"

namespace {

// Allocates a new string on every call, because under the CORBA mapping a string member adopts the
// non-const pointer assigned to it and frees it later. Sharing one result between two members
// would free it twice. A null text would not do, since CORBA does not allow one to be marshalled.
CORBA_WChar* emptyText() { return CORBA_wstring_dup(u""); }

// Replaces the whole sequence: {'A', 'C'} gives length 2 with 'A' at index 0 and 'C' at index 1.
void setOctets(OBFixSeq<CORBA_Octet>& seq, std::initializer_list<CORBA_Octet> octets)
{
    // The length comes first because indexing a sequence does not grow it.
    seq.length(static_cast<CORBA_ULong>(octets.size()));
    CORBA_ULong i = 0;
    for (CORBA_Octet o : octets)
        seq[i++] = o;
}

}  // namespace

void initDefaults(ZMA_ZMAdbdll_DbInitializationInfo& info)
{
    info.runtimeLocation = 30;
    info.dllSearchPath = emptyText();
    info.tempFilePath = emptyText();
    info.inThreadSafeMode = CORBA_TRUE;
    info.productCode = ZMA_ZMAdbdll_DbProduct_Standard;
    info.OEMMode = ZMA_ZMAdbdll_DbOEMMode_RegularRetail;
}

void initDefaults(ZMA_ZMAdbdll_DbValue& value)
{
    value.valueKind = ZMA_ZMAdbdll_DbSingleValueKind;
    value.dataType = ZMA_ZMAdbdll_stringValue;
    // A fresh Any holds no value, so the record says string while there is no string to extract
    // until the caller inserts one.
    value.value = CORBA_Any();
}

void initDefaults(ZMA_ZMAdbdll_DbParameterInfo& parameter)
{
    parameter.name = emptyText();
    parameter.description = emptyText();
    parameter.paramDirection = ZMA_ZMAdbdll_UnknownParameterDirection;
    parameter.dataType = ZMA_ZMAdbdll_stringValue;
    parameter.nBytesInField = 0;
    parameter.attributes = 0;
    parameter.precision = 0;
    parameter.nullable = CORBA_TRUE;
    parameter.allowMultipleValues = CORBA_TRUE;
    parameter.allowRanges = CORBA_TRUE;
    // Gives the nested value its own string type; it is not derived from parameter.dataType, so
    // changing one later leaves the other as it was.
    initDefaults(parameter.defaultValue);
    parameter.allowDiscreteValues = CORBA_TRUE;
    parameter.isPartOfGroup = CORBA_TRUE;
    parameter.groupNumber = 0;
    parameter.isMutuallyExclusiveGroup = CORBA_FALSE;
    parameter.isRadioButton = CORBA_FALSE;
    parameter.isCheckBox = CORBA_FALSE;
}

// FROM, WHERE and ORDER BY are treated alike: override off, nothing put before or after.
void initDefaults(ZMA_ZMAdbdll_DbQueryModifications& modifications)
{
    modifications.overrideFrom = CORBA_FALSE;
    modifications.fromPrefix = emptyText();
    modifications.fromSuffix = emptyText();
    modifications.overrideWhere = CORBA_FALSE;
    modifications.wherePrefix = emptyText();
    modifications.whereSuffix = emptyText();
    modifications.overrideOrderBy = CORBA_FALSE;
    modifications.orderByPrefix = emptyText();
    modifications.orderBySuffix = emptyText();
}

void initDefaults(ZMA_ZMAdbdll_DbQueryOptions& options)
{
    // Not zero like the other numeric defaults of the query records: a caller that leaves it alone
    // passes on 50.
    options.maxRecordsToRead = 50;
    options.asyncExecution = CORBA_FALSE;
    options.scrollableCursorRequired = CORBA_FALSE;
    options.bookmarksRequired = CORBA_FALSE;
    options.rangeInfoAddedFromLinkInfo = CORBA_FALSE;
    initDefaults(options.queryMods);
    options.useRobustPlan = CORBA_FALSE;
    options.maintainPre9Behaviour = CORBA_FALSE;
    options.linkOrderingEnforced = CORBA_FALSE;
}

void initDefaults(ZMA_ZMAdbdll_DbTableLinkInfo& link)
{
    link.fromTableName = emptyText();
    link.toTableName = emptyText();
    // Agrees with the two empty name texts: no linked fields yet.
    link.nFields = 0;
    link.fromFieldNames = emptyText();
    link.toFieldNames = emptyText();
}

void initDefaults(ZMA_ZMAdbdll_DbRelationshipInfo& relationship)
{
    relationship.relationshipName = emptyText();
    initDefaults(relationship.linkInfo);
    relationship.manditory = CORBA_FALSE;
}

void initDefaults(ZMA_ZMAdbdll_DbRelationshipValue& relationship)
{
    initDefaults(relationship.relationshipInfo);
    relationship.parentRowsetHandle = 0;
}

// With each include flag off, no kind of table is selected until the caller turns one on.
void initDefaults(ZMA_ZMAdbdll_DbFetchTableOptions& options)
{
    options.includeBaseTable = CORBA_FALSE;
    options.includeView = CORBA_FALSE;
    options.includeSystemTable = CORBA_FALSE;
    options.includeSynonym = CORBA_FALSE;
    options.includeStoredProcedure = CORBA_FALSE;
    options.includeAlias = CORBA_FALSE;
    options.maxNTables = 0;
    options.matchTableName = emptyText();
    options.matchOwnerName = emptyText();
    options.countNTablesFirst = CORBA_FALSE;
    options.nTablesThreshold = 0;
}

void initDefaults(ZMA_ZMAdbdll_DbFetchTableInfoOptions& options) { options.tableType = ZMA_ZMAdbdll_TableType_BaseTable; }

void initDefaults(ZMA_ZMAdbdll_DbLogonInfo& logon)
{
    logon.logonProperties = emptyText();
    setOctets(logon.binaryData, {'A', 'C'});
    logon.binaryDataLength = 1;
    logon.canFreeBinaryData = CORBA_TRUE;
    initDefaults(logon.derurezoviSessionManager);
}

void initDefaults(ZMA_ZMAdbdll_DbTableInfo& table)
{
    table.tableName = emptyText();
    table.description = emptyText();
    table.fullyQualifiedName = emptyText();
    table.nQualifiers = 0;
    // Kept in step with nQualifiers; on a reused record this also drops the earlier qualifiers.
    table.qualifiers.length(0);
    table.tableType = ZMA_ZMAdbdll_TableType_BaseTable;
    table.alias = emptyText();
    table.isFlat = CORBA_FALSE;
    table.isLinkable = CORBA_FALSE;
    table.externalIndexes = emptyText();
    table.maintainPre9Behaviour = CORBA_FALSE;
    table.fileName = emptyText();
    setOctets(table.binaryData, {'A'});
    table.binaryDataLength = 1;
    table.canFreeBinaryData = CORBA_TRUE;
    table.qualifiersDescription = emptyText();
}

void initDefaults(ZMA_ZMAdbdll_DbFieldInfo& field)
{
    initDefaults(field.table);
    field.fieldKind = ZMA_ZMAdbdll_DbFieldKind_Database;
    field.name = emptyText();
    field.expression = emptyText();
    field.summaryOp = ZMA_ZMAdbdll_NoOp;
    field.description = emptyText();
    field.fieldType = ZMA_ZMAdbdll_stringValue;
    field.nBytesInField = 0;
    field.attributes = 0;
    field.precision = 0;
}

// Each of the two fields carries a complete table record, so one call allocates 20 empty texts: 7
// for the table and 3 for the field itself, twice.
void initDefaults(ZMA_ZMAdbdll_DbTopNInfo& topN)
{
    initDefaults(topN.groupField);
    initDefaults(topN.summaryField);
    topN.doTopN = CORBA_FALSE;
    topN.numToDo = 0;
    topN.includeTies = CORBA_FALSE;
    topN.includeOthers = CORBA_FALSE;
}

void initDefaults(ZMA_ZMAdbdll_DbSortFieldInfo& sortField)
{
    initDefaults(sortField.field);
    sortField.ascending = CORBA_TRUE;
}

// The result is an equality test against a value that holds nothing, so field and value still have
// to be filled in.
void initDefaults(ZMA_ZMAdbdll_DbRangeInfo& range)
{
    initDefaults(range.field);
    range.selectionOperator = ZMA_ZMAdbdll_dbSelectIfEqual;
    initDefaults(range.value);
}

void initDefaults(ZMA_ZMAdbdll_DbFieldRangeNode& node)
{
    node.nodeKind = ZMA_ZMAdbdll_DbFieldRange_UnknownNode;
    node.rangeNodes = emptyText();
    // Set even though the node kind is unknown, so that the embedded record has no null texts
    // whichever kind is chosen later.
    initDefaults(node.rangeInfo);
}

void initDefaults(ZMA_ZMAdbdll_DbMatchLogonInfoOptions& options) { options.matchAuthenticationProps = CORBA_FALSE; }
