/*
 * Copies, combines, relinks and frees selection trees and whole query definitions. A definition is
 * copied in two passes: first its lists and trees are duplicated, then TableMap walks them and
 * swaps each pointer to a source table for the copy's table at the same index. Selection trees
 * grow through append, which addChild and combine share, and a node owns the children it holds.
 * relinkFieldTables serves trees that meet another definition, matching tables by alias instead of
 * by pointer.
 */
#include "dbdll/dbquery.h"

#include "dbdll/dbassert.h"
#include "dbdll/recordcopy.h"
#include "win/wide.h"

#include <new>
#include <vector>

using namespace dbrecord;

namespace
{
constexpr const char kAssertSource[] = "dbapi";
constexpr int kNodeKindAssertLine = 1402;
constexpr int kRelinkKindAssertLine = 1533;
constexpr int kRelinkTableAssertLine = 1551;
// The smallest structSize a source must state for its TopN members to be read.
constexpr uint32_t kTopNInfosEnd = 120;

// Kinds 0 to 3 and 5 pass; 4, 6 and above, and values negative when signed, such as 0xFFFFFFFF,
// are invalid.
bool isInvalidKind(uint32_t kind)
{
    return static_cast<int32_t>(kind) < 0 || kind == DbFieldRange_InvalidNode || kind > DbFieldRange_ContentlessNode;
}

bool isBranch(uint32_t kind) { return kind == DbFieldRange_AndNode || kind == DbFieldRange_OrNode; }

// Re-points fields at the copy's tables: a field that referred to the source's table i refers to the
// copy's table i afterwards. Fields of other tables keep them.
class TableMap
{
public:
    TableMap(const DbQueryDefinition& source, const DbQueryDefinition& copy) : m_source(source), m_copy(copy) {}

    // Tables are matched by address, not by name or alias, so both lists must have the same order.
    // A table found at index 2 of the source gives the copy's entry 2; one not in the list is
    // returned unchanged.
    DbTableInfo* map(DbTableInfo* table) const
    {
        if (!table || !m_source.tables || !m_copy.tables)
            return table;
        for (uint32_t i = 0; i < m_source.nTables; ++i)
            if (m_source.tables[i] == table)
                return m_copy.tables[i];
        return table;
    }
    void field(DbFieldInfo* f) const
    {
        if (f)
            f->table = map(f->table);
    }
    void rangeTree(DbFieldRangeNode* node) const
    {
        if (!node)
            return;
        // Only And and Or nodes have their children visited, as these are the kinds whose children
        // the node copy duplicates.
        if (isBranch(node->nodeKind) && node->rangeNodes)
            for (uint32_t i = 0; i < node->nRangeNodes; ++i)
                rangeTree(node->rangeNodes[i]);
        if (node->rangeInfo)
            field(node->rangeInfo->field);
    }
    void linkTree(DbLinkTreeNode* node) const
    {
        if (!node)
            return;
        if (node->value)
            field(GetFieldInfoValue(*node->value));
        linkTree(node->fromSubLinkTree);
        linkTree(node->toSubLinkTree);
    }
    // A join node refers to tables in two ways, directly and through the fields in its link tree,
    // and both have to move to the copy.
    void joinTree(DbJoinTreeNode* node) const
    {
        if (!node)
            return;
        node->table = map(node->table);
        linkTree(node->linkTree);
        joinTree(node->fromSubJoinTree);
        joinTree(node->toSubJoinTree);
    }

private:
    const DbQueryDefinition& m_source;
    const DbQueryDefinition& m_copy;
};

// Takes the count by value, so the caller's count is still valid after the list is freed.
template <class Record>
void freeList(uint32_t count, Record**& list)
{
    freeRecords(count, list);
}
} // namespace

// The kind decides what is copied: children for And and Or, the range condition for a leaf, and
// nothing more for the unknown and contentless kinds. An invalid kind is asserted and kept,
// without any content.
DbFieldRangeNode::DbFieldRangeNode(const DbFieldRangeNode* source)
{
    if (!source)
        return;
    nodeKind = source->nodeKind;
    if (nodeKind == DbFieldRange_UnknownNode || nodeKind == DbFieldRange_ContentlessNode)
        return;
    if (isInvalidKind(nodeKind))
    {
        dbAssert(kAssertSource, kNodeKindAssertLine, "FALSE");
        return;
    }
    if (isBranch(nodeKind))
    {
        nRangeNodes = source->nRangeNodes;
        if (nRangeNodes == 0)
            return;
        rangeNodes = new (std::nothrow) DbFieldRangeNode*[nRangeNodes]();
        // A null child does not stay null: copying from a null source gives a default node of the
        // unknown kind. combine depends on knowing this.
        if (rangeNodes)
            for (uint32_t i = 0; i < nRangeNodes; ++i)
                rangeNodes[i] = new (std::nothrow) DbFieldRangeNode(source->rangeNodes ? source->rangeNodes[i] : nullptr);
        return;
    }
    if (source->rangeInfo)
        rangeInfo = new (std::nothrow) DbRangeInfo(source->rangeInfo);
}

DbFieldRangeNode::~DbFieldRangeNode()
{
    if (isInvalidKind(nodeKind))
        dbAssert(kAssertSource, kNodeKindAssertLine, "FALSE");
    // Children are released whatever the kind: addChild gives them to any node.
    freeRecords(nRangeNodes, rangeNodes);
    freeRecord(rangeInfo);
}

// Takes ownership of entry only on success. The new array is filled before the old one is
// released, so after a failed allocation the node is unchanged and the caller still owns entry.
int32_t DbFieldRangeNode::append(DbFieldRangeNode* entry)
{
    DbFieldRangeNode** grown = new (std::nothrow) DbFieldRangeNode*[nRangeNodes + 1];
    if (!grown)
        return DbResult_OutOfMemory;
    for (uint32_t i = 0; i < nRangeNodes; ++i)
        grown[i] = rangeNodes ? rangeNodes[i] : nullptr;
    grown[nRangeNodes] = entry;
    delete[] rangeNodes;
    rangeNodes = grown;
    ++nRangeNodes;
    return 0;
}

// With copy clear, ownership passes only when 0 is returned; on failure the caller must still free
// child. With copy set, the caller keeps child in either case.
int32_t DbFieldRangeNode::addChild(DbFieldRangeNode* child, bool copy)
{
    if (!child)
        return DbResult_Unexpected;
    DbFieldRangeNode* entry = copy ? new (std::nothrow) DbFieldRangeNode(child) : child;
    if (!entry)
        return DbResult_OutOfMemory;
    const int32_t result = append(entry);
    if (result && copy)
        delete entry;
    return result;
}

// This node stays the root, so pointers to it remain valid. Under And, a leaf A with a leaf B
// becomes And(A, B); And(A, B) with And(C, D) becomes And(A, B, C, D); And(A, B) with Or(C, D)
// becomes And(A, B, Or(C, D)).
int32_t DbFieldRangeNode::combine(uint32_t operatorKind, const DbFieldRangeNode* other)
{
    if (!other)
        return DbResult_Unexpected;
    // Copies are made first: other may be this node or lie inside it.
    std::vector<bool> missingChild(other->rangeNodes ? other->nRangeNodes : 0);
    // Null children are noted from the original, because in the copy they have become default
    // nodes and can no longer be told apart.
    for (size_t i = 0; i < missingChild.size(); ++i)
        missingChild[i] = other->rangeNodes[i] == nullptr;
    DbFieldRangeNode* otherCopy = new (std::nothrow) DbFieldRangeNode(other);
    if (!otherCopy)
        return DbResult_OutOfMemory;
    if (nodeKind != operatorKind)
    {
        // The present content moves down into a new node, which becomes the first child of the
        // operator node.
        DbFieldRangeNode* moved = new (std::nothrow) DbFieldRangeNode();
        if (!moved)
        {
            delete otherCopy;
            return DbResult_OutOfMemory;
        }
        moved->nodeKind = nodeKind;
        moved->nRangeNodes = nRangeNodes;
        moved->rangeNodes = rangeNodes;
        moved->rangeInfo = rangeInfo;
        nodeKind = operatorKind;
        // These members must be cleared after the move, or both nodes would own the same children
        // and range condition.
        nRangeNodes = 0;
        rangeNodes = nullptr;
        rangeInfo = nullptr;
        if (append(moved))
        {
            delete moved;
            delete otherCopy;
            return DbResult_OutOfMemory;
        }
    }
    // With a different kind the other tree cannot be flattened without changing its meaning, so it
    // goes in whole as one child.
    if (otherCopy->nodeKind != operatorKind)
    {
        const int32_t result = append(otherCopy);
        if (result)
            delete otherCopy;
        return result;
    }
    // Flattened: the other tree's children are taken over from its copy one by one.
    int32_t result = 0;
    // A missing child ends the loop with DbResult_Unexpected; children appended before it stay.
    // For C, null, D only C is added.
    for (uint32_t i = 0; i < otherCopy->nRangeNodes && result == 0; ++i)
    {
        DbFieldRangeNode*& child = otherCopy->rangeNodes[i];
        if (!child || (i < missingChild.size() && missingChild[i]))
            result = DbResult_Unexpected;
        else if ((result = append(child)) == 0)
            child = nullptr;
    }
    delete otherCopy;
    return result;
}

// Reads the alias through the field's present table, so that table must still exist when this is
// called. The first table with an equal alias wins, and without a match the field keeps its table.
void DbFieldRangeNode::relinkFieldTables(const DbQueryDefinition& definition, DbFieldRangeNode* node)
{
    if (!node)
        return;
    const uint32_t kind = node->nodeKind;
    if (kind == DbFieldRange_UnknownNode || kind == DbFieldRange_ContentlessNode)
        return;
    if (isInvalidKind(kind))
    {
        dbAssert(kAssertSource, kRelinkKindAssertLine, "FALSE");
        return;
    }
    if (isBranch(kind))
    {
        if (node->rangeNodes)
            for (uint32_t i = 0; i < node->nRangeNodes; ++i)
                relinkFieldTables(definition, node->rangeNodes[i]);
        return;
    }
    DbFieldInfo* field = node->rangeInfo ? node->rangeInfo->field : nullptr;
    if (!field || !field->table || !definition.tables)
        return;
    // A missing alias counts as an empty one, so a table without an alias matches another without
    // one. The comparison is case-sensitive.
    const char16_t* alias = field->table->alias ? field->table->alias : u"";
    for (uint32_t i = 0; i < definition.nTables; ++i)
    {
        DbTableInfo* table = definition.tables[i];
        if (!table)
        {
            dbAssert(kAssertSource, kRelinkTableAssertLine, "tables[nTable] != NULL");
            continue;
        }
        if (wcscmp(table->alias ? table->alias : u"", alias) == 0)
        {
            field->table = table;
            return;
        }
    }
}

DbQueryDefinition::DbQueryDefinition(const DbQueryDefinition* source)
{
    if (!source)
        return;
    structSize = source->structSize;
    nTables = source->nTables;
    // Table positions must be kept here, since TableMap later pairs source and copy by index.
    tables = copyRecords(nTables, source->tables);
    nRequiredFields = source->nRequiredFields;
    requiredFields = copyRecords(nRequiredFields, source->requiredFields);
    if (source->joinTreeRoot)
        joinTreeRoot = new (std::nothrow) DbJoinTreeNode(source->joinTreeRoot);
    if (source->rangeInfoTree)
        rangeInfoTree = new (std::nothrow) DbFieldRangeNode(source->rangeInfoTree);
    if (source->groupRangeInfoTree)
        groupRangeInfoTree = new (std::nothrow) DbFieldRangeNode(source->groupRangeInfoTree);
    nSortFields = source->nSortFields;
    sortFields = copyRecords(nSortFields, source->sortFields);
    nGroupFields = source->nGroupFields;
    groupFields = copyRecords(nGroupFields, source->groupFields);
    nParameters = source->nParameters;
    if (nParameters)
    {
        parameters = copyRecords(nParameters, source->parameters);
        parameterInputValues = new (std::nothrow) DbValue*[nParameters]();
        if (parameterInputValues)
            for (uint32_t i = 0; i < nParameters; ++i)
            {
                const DbValue* input = source->parameterInputValues ? source->parameterInputValues[i] : nullptr;
                // A parameter without an input value gets an empty value of unknown type, so a
                // null slot in the copy means a failed allocation.
                parameterInputValues[i] = input ? new (std::nothrow) DbValue(input) : new (std::nothrow) DbValue(unknownValueType);
            }
    }
    selectDistinctRecords = source->selectDistinctRecords;
    // A source stating a smaller size, say 112, may not have these members, so they are not read
    // and the copy keeps a zero count and a null list.
    if (source->structSize >= kTopNInfosEnd)
    {
        nTopNInfos = source->nTopNInfos;
        topNInfos = copyRecords(nTopNInfos, source->topNInfos);
    }

    // Every field and leaf that referred to one of the source's tables now refers to the copy's.
    const TableMap map(*source, *this);
    // This pass must come after all the lists and trees are built, and it tolerates null lists and
    // entries left by failed allocations.
    if (requiredFields)
        for (uint32_t i = 0; i < nRequiredFields; ++i)
            map.field(requiredFields[i]);
    map.joinTree(joinTreeRoot);
    map.rangeTree(rangeInfoTree);
    map.rangeTree(groupRangeInfoTree);
    if (sortFields)
        for (uint32_t i = 0; i < nSortFields; ++i)
            if (sortFields[i])
                map.field(sortFields[i]->field);
    if (groupFields)
        for (uint32_t i = 0; i < nGroupFields; ++i)
            if (groupFields[i])
                map.field(groupFields[i]->field);
    if (topNInfos)
        for (uint32_t i = 0; i < nTopNInfos; ++i)
            if (topNInfos[i])
            {
                map.field(topNInfos[i]->groupField);
                map.field(topNInfos[i]->summaryField);
            }
}

DbQueryDefinition::~DbQueryDefinition()
{
    freeList(nTables, tables);
    freeRecord(joinTreeRoot);
    freeList(nRequiredFields, requiredFields);
    freeRecord(rangeInfoTree);
    freeRecord(groupRangeInfoTree);
    freeList(nSortFields, sortFields);
    freeList(nGroupFields, groupFields);
    freeList(nParameters, parameters);
    // nParameters still holds its count after the parameters are freed, and it also gives the
    // length of this array.
    if (parameterInputValues)
        for (uint32_t i = 0; i < nParameters; ++i)
            if (parameterInputValues[i])
            {
                parameterInputValues[i]->clear();
                delete parameterInputValues[i];
            }
    delete[] parameterInputValues;
    freeList(nTopNInfos, topNInfos);
}
