// Selection trees (DbFieldRangeNode: And and Or nodes over range-condition leaves) and the query
// definition that a driver is handed. A query definition owns everything it points at but the tables
// its fields refer to, which are its own `tables`; a copy refers only to its own copies of them.
#pragma once

#include "dbdll/dbapi.h"
#include "dbdll/dbjointree.h"

#include <cstdint>

enum DbFieldRangeNodeKind : uint32_t
{
    DbFieldRange_UnknownNode = 0,
    DbFieldRange_AndNode = 1,
    DbFieldRange_OrNode = 2,
    DbFieldRange_RangeInfoNode = 3,
    DbFieldRange_InvalidNode = 4,
    DbFieldRange_ContentlessNode = 5, // accepted and copied as its kind alone
};

struct DbQueryDefinition;

struct DbFieldRangeNode
{
    static constexpr uint32_t kStructSize = 32;

    uint32_t structSize = kStructSize;
    uint32_t nodeKind = DbFieldRange_UnknownNode; // tested as a signed value
    uint32_t nRangeNodes = 0;
    DbFieldRangeNode** rangeNodes = nullptr;
    DbRangeInfo* rangeInfo = nullptr;

    DbFieldRangeNode() = default;
    explicit DbFieldRangeNode(const DbFieldRangeNode* source);
    ~DbFieldRangeNode();
    DbFieldRangeNode(const DbFieldRangeNode&) = delete;
    DbFieldRangeNode& operator=(const DbFieldRangeNode&) = delete;

    // Appends a copy of child, or with copy clear child itself, which the node then owns.
    int32_t addChild(DbFieldRangeNode* child, bool copy);
    // This tree and a copy of other's under the operator (1 And, 2 Or), flat where the kinds agree.
    int32_t combine(uint32_t operatorKind, const DbFieldRangeNode* other);
    // Points each range field's table at the definition's table of the same alias.
    static void relinkFieldTables(const DbQueryDefinition& definition, DbFieldRangeNode* node);

private:
    int32_t append(DbFieldRangeNode* entry);
};

struct DbQueryDefinition
{
    static constexpr uint32_t kStructSize = 128;

    uint32_t structSize = kStructSize;
    uint32_t nTables = 0;
    DbTableInfo** tables = nullptr;
    uint32_t nRequiredFields = 0;
    DbFieldInfo** requiredFields = nullptr;
    DbJoinTreeNode* joinTreeRoot = nullptr;
    DbFieldRangeNode* rangeInfoTree = nullptr;
    DbFieldRangeNode* groupRangeInfoTree = nullptr;
    uint32_t nSortFields = 0;
    DbSortFieldInfo** sortFields = nullptr;
    uint32_t nGroupFields = 0;
    DbGroupFieldInfo** groupFields = nullptr;
    uint32_t nParameters = 0;
    DbParameterInfo** parameters = nullptr;
    DbValue** parameterInputValues = nullptr;
    DbBool selectDistinctRecords = 0;
    uint32_t nTopNInfos = 0;
    DbTopNInfo** topNInfos = nullptr;

    DbQueryDefinition() = default;
    // A deep copy that states the source's version; every field that referred to one of the source's
    // tables refers to the copy's table at the same position.
    explicit DbQueryDefinition(const DbQueryDefinition* source);
    ~DbQueryDefinition();
    DbQueryDefinition(const DbQueryDefinition&) = delete;
    DbQueryDefinition& operator=(const DbQueryDefinition&) = delete;

    // Writes the definition to the run-time log at level 22, when that level is enabled.
    void traceAll() const;
};

// The join-tree dump of root at the given level, labelled "JoinTreeRoot".
void TraceJoinTreeRoot(const DbJoinTreeNode* root, int32_t level);

// What traceAll writes before the join-tree dump: each line with the number of the writing call.
using DbTraceLineWriter = void (*)(int32_t line, const SWCharString& text, void* context);
void ForEachQueryDefinitionTraceLine(const DbQueryDefinition& definition, DbTraceLineWriter write, void* context);
