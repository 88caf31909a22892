// Join trees and their link trees. A join tree is a binary tree of DbJoinTreeNode: leaves name tables,
// operator nodes join their two sides and may own a link tree, a binary tree of DbLinkTreeNode whose
// leaves are fields or constants. A node owns its children, its name, its link tree (join) or leaf
// value (link); it never owns a table. The resumable traversals keep their position in flags inside
// the operator nodes: a first call starts over, a next call goes on, and when a traversal ends (500 or
// an error) it clears the flags of its family again, so the tree is left as it was found. One
// traversal of each flag family (node flags, side flags) at a time, on one thread.
#pragma once

#include "dbdll/dbapi.h"

#include <cstdint>

enum DbTreeNodeKind : uint32_t
{
    DbTreeOperatorNode = 0,
    DbTreeLeafNode = 1,
    DbTreeEmptyNode = 2,
};

struct DbJoinTreeNode;

struct DbLinkTreeNode
{
    static constexpr uint32_t kStructSize = 80;
    static constexpr uint32_t kDefaultOperator = 4096;

    uint32_t structSize = kStructSize;
    uint32_t operatorType = kDefaultOperator;
    DbLinkTreeNode* fromSubLinkTree = nullptr;
    DbLinkTreeNode* toSubLinkTree = nullptr;
    DbValue* value = nullptr; // a leaf's field (kind 4) or constant (kind 1)
    char16_t* name = nullptr;
    DbLinkTreeNode* parent = nullptr;         // not owned
    DbJoinTreeNode* ownerJoinNode = nullptr;  // not owned
    DbBool fromVisited = 0, toVisited = 0, nodeVisited = 0;
    uint32_t nodeKind = DbTreeEmptyNode;

    DbLinkTreeNode() = default;
    // A copy of the tree below source (names, owner and flags not copied); null: an empty node.
    explicit DbLinkTreeNode(const DbLinkTreeNode* source);
    ~DbLinkTreeNode();
    DbLinkTreeNode(const DbLinkTreeNode&) = delete;
    DbLinkTreeNode& operator=(const DbLinkTreeNode&) = delete;

    int32_t setOperatorType(uint32_t type);
    int32_t getOperatorType(uint32_t& type) const;
    int32_t setParent(DbLinkTreeNode* node);
    int32_t getParent(DbLinkTreeNode*& node) const;
    int32_t getRoot(DbLinkTreeNode*& root);
    int32_t setName(const char16_t* text);
    // A new text that the caller releases with delete[].
    int32_t getName(char16_t*& text) const;
    int32_t setNodeKind(uint32_t kind);
    int32_t getNodeKind(uint32_t& kind) const;
    int32_t getFromSubLinkTree(DbLinkTreeNode*& child) const;
    int32_t getToSubLinkTree(DbLinkTreeNode*& child) const;
    int32_t getFromValue(DbValue*& leafValue) const;
    int32_t getToValue(DbValue*& leafValue) const;
    int32_t setValue(DbValue* leafValue);
    int32_t getValue(DbValue*& leafValue) const;
    int32_t setOwnerJoinNode(DbJoinTreeNode* owner);
    int32_t getOwnerJoinNode(DbJoinTreeNode*& owner) const;
    // 0 operator, 1 field leaf, 2 constant leaf, 3 none, 4 empty node.
    int32_t getFromSubLinkTreeKind(uint32_t& kind) const;
    int32_t getToSubLinkTreeKind(uint32_t& kind) const;

    int32_t setFromSubLinkTree(DbLinkTreeNode* child);
    int32_t setToSubLinkTree(DbLinkTreeNode* child);
    // The new leaf takes over the value.
    int32_t setFromValue(DbValue* leafValue);
    int32_t setToValue(DbValue* leafValue);

    int32_t firstLinkNode(DbLinkTreeNode*& node, uint64_t unused = 0);
    int32_t nextLinkNode(DbLinkTreeNode*& node, uint64_t unused = 0);
    int32_t firstComparisonNode(DbLinkTreeNode*& node, uint64_t unused = 0);
    int32_t nextComparisonNode(DbLinkTreeNode*& node, uint64_t unused = 0);
    // mode 1: first-side fields only, 2: second-side fields only, anything else: all.
    int32_t firstField(DbFieldInfo*& field, uint32_t mode, uint64_t unused = 0);
    int32_t nextField(DbFieldInfo*& field, uint32_t mode, uint64_t unused = 0);
    int32_t firstFieldTable(DbTableInfo*& table, uint32_t mode, uint64_t unused = 0);
    int32_t nextFieldTable(DbTableInfo*& table, uint32_t mode, uint64_t unused = 0);
    // mode 0 clears the side flags, any other the node flags.
    int32_t resetVisitFlags(uint32_t mode);
    int32_t releaseNames();

private:
    int32_t walkFields(DbFieldInfo*& field, uint32_t mode);
    int32_t setChild(DbLinkTreeNode*& slot, DbLinkTreeNode* child);
    int32_t setLeaf(DbLinkTreeNode*& slot, DbValue* leafValue);
    int32_t childKind(const DbLinkTreeNode* child, uint32_t& kind) const;
};

struct DbJoinTreeNode
{
    static constexpr uint32_t kStructSize = 88;

    uint32_t structSize = kStructSize;
    uint32_t operatorType = 0;
    DbJoinTreeNode* fromSubJoinTree = nullptr;
    DbJoinTreeNode* toSubJoinTree = nullptr;
    DbTableInfo* table = nullptr; // a leaf's table, not owned
    char16_t* name = nullptr;
    DbLinkTreeNode* linkTree = nullptr;
    DbJoinTreeNode* parent = nullptr; // not owned
    DbBool fromVisited = 0, toVisited = 0, nodeVisited = 0;
    uint32_t nodeKind = DbTreeEmptyNode;
    uint64_t userValue = 0;
    int16_t userFlag = 0;

    DbJoinTreeNode() = default;
    // A copy of the tree below source (leaves keep their tables; names, parent, flags and user values
    // not copied); null: an empty node.
    explicit DbJoinTreeNode(const DbJoinTreeNode* source);
    ~DbJoinTreeNode();
    DbJoinTreeNode(const DbJoinTreeNode&) = delete;
    DbJoinTreeNode& operator=(const DbJoinTreeNode&) = delete;

    int32_t setOperatorType(uint32_t type);
    int32_t getOperatorType(uint32_t& type) const;
    int32_t setParent(DbJoinTreeNode* node);
    int32_t getParent(DbJoinTreeNode*& node) const;
    int32_t getRoot(DbJoinTreeNode*& root);
    int32_t setName(const char16_t* text);
    int32_t getName(char16_t*& text) const;
    int32_t setNodeKind(uint32_t kind);
    int32_t getNodeKind(uint32_t& kind) const;
    int32_t getFromSubJoinTree(DbJoinTreeNode*& child) const;
    int32_t getToSubJoinTree(DbJoinTreeNode*& child) const;
    int32_t getFromTable(DbTableInfo*& leafTable) const;
    int32_t getToTable(DbTableInfo*& leafTable) const;
    int32_t setTable(DbTableInfo* leafTable);
    int32_t getTable(DbTableInfo*& leafTable) const;
    int32_t getLinkTree(DbLinkTreeNode*& root) const;
    int32_t setLinkTree(DbLinkTreeNode* root);
    DbJoinTreeNode* attachLinkTree(DbLinkTreeNode* root);
    int32_t setUserValue(uint64_t v);
    int32_t getUserValue(uint64_t& v) const;
    int32_t setUserFlag(int16_t flag);
    int32_t getUserFlag(int16_t& flag) const;
    int32_t isDescendantOf(const DbJoinTreeNode* candidate, int16_t& found, int16_t& throughFirstChild) const;
    // 0 operator, 1 leaf, 2 none.
    int32_t getFromSubJoinTreeKind(uint32_t& kind) const;
    int32_t getToSubJoinTreeKind(uint32_t& kind) const;

    // An existing child is released and replaced.
    int32_t setFromSubJoinTree(DbJoinTreeNode* child);
    int32_t setToSubJoinTree(DbJoinTreeNode* child);
    int32_t setFromTable(DbTableInfo* leafTable);
    int32_t setToTable(DbTableInfo* leafTable);

    int32_t firstJoinNode(DbJoinTreeNode*& node, uint64_t unused = 0);
    int32_t nextJoinNode(DbJoinTreeNode*& node, uint64_t unused = 0);
    int32_t firstTable(DbTableInfo*& leafTable, uint64_t unused = 0);
    int32_t nextTable(DbTableInfo*& leafTable, uint64_t unused = 0);
    int32_t resetVisitFlags(uint32_t mode);
    int32_t releaseNames();

private:
    int32_t walkJoinNodes(DbJoinTreeNode*& node);
    int32_t walkTables(DbTableInfo*& leafTable);
    int32_t setChild(DbJoinTreeNode*& slot, DbJoinTreeNode* child);
    int32_t setLeaf(DbJoinTreeNode*& slot, DbTableInfo* leafTable);
    int32_t childKind(const DbJoinTreeNode* child, uint32_t& kind) const;
};

// The dumps write one line per node through the run-time log at the given level.
void DumpJoinTree(const DbJoinTreeNode* root, const DbJoinTreeNode* node, uint32_t depth, const char16_t* label,
                  int32_t level);
void DumpLinkTree(const DbLinkTreeNode* root, const DbLinkTreeNode* node, uint32_t depth, const char16_t* label,
                  int32_t level);
void TraceLinkTreeRoot(const DbLinkTreeNode* root, uint32_t depth, int32_t level);

bool IsFieldInfoValue(const DbValue& value);
DbFieldInfo* GetFieldInfoValue(const DbValue& value);
