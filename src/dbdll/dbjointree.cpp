/*
 * Builds, copies, walks and logs the binary trees that say which tables are joined and on which
 * field conditions. The setters grow a tree from an empty node: the first subtree or leaf it
 * receives turns it into an operator node, and the parent pointers set on the way are what getRoot
 * and isDescendantOf climb. Each walk has a first call, which clears its flags and hands over to
 * the next call; that one starts again from the node it is called on and lets the flags lead it to
 * its place. First and next calls therefore belong on the same node, with the tree unchanged in
 * between. Results come back through reference parameters, with 0 for success or a DbResult code.
 */
#include "dbdll/dbjointree.h"

#include "dbdll/dbassert.h"
#include "dbdll/recordcopy.h"
#include "divir/numconv.h"
#include "module/ktlogger.h"

#include <new>

using namespace dbrecord;

namespace
{
constexpr const char kAssertSource[] = "dbjointree";
constexpr int kNoFirstChildAssertLine = 499;
constexpr int kJoinDumpLine = 883;
constexpr int kLinkDumpLine = 1774;

// Arguments for resetVisitFlags. The side flags serve the field and table walks, the node flags
// the link node and join node walks, so a walk of one kind can run inside a walk of the other
// without losing its place.
constexpr uint32_t kSideFlags = 0;
constexpr uint32_t kNodeFlags = 1;

// The accepted types are the six single bits from 4 to 128. The default operator 4096 is not among
// them, so a link node whose type was never set is passed over by the comparison walk.
bool isComparison(uint32_t operatorType)
{
    switch (operatorType)
    {
    case 4: case 8: case 16: case 32: case 64: case 128:
        return true;
    default:
        return false;
    }
}

bool isOperatorOrLeaf(uint32_t kind) { return kind == DbTreeOperatorNode || kind == DbTreeLeafNode; }

// Turns a null text into an empty one, so setName(nullptr) stores an empty name and getName on an
// unnamed node still hands out a text to release.
char16_t* dupOrEmpty(const char16_t* text) { return DupWideString(text ? text : u""); }

// Gives the hexadecimal digits alone; callers put the 0x in front themselves.
SWCharString address(const void* p)
{
    return SWCharStringConv::ToString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), 16);
}

// Each level but the last adds a vertical bar and the last adds the branch mark: depth 0 gives
// nothing, depth 1 gives "  +-", and depth 3 gives "  |   |   +-".
SWCharString indentation(uint32_t depth)
{
    SWCharString text;
    for (uint32_t i = 0; i < depth; ++i)
        text += i + 1 < depth ? u"  | " : u"  +-";
    return text;
}

// The common start of a dump line for both tree types. The address identifies the node, so lines
// of one dump can be matched with each other; the operator type is written in decimal.
SWCharString nodeLine(uint32_t depth, const char16_t* label, const void* node, uint32_t operatorType)
{
    return indentation(depth) + (label ? label : u"") + u" 0x" + address(node) + u": operatorType=" +
           SWCharStringConv::ToString(operatorType, 10);
}
} // namespace

// ---- link trees ----------------------------------------------------------------------------------

DbLinkTreeNode::DbLinkTreeNode(const DbLinkTreeNode* source)
{
    if (!source)
        return;
    // Kind and operator type are taken from any source, but only an operator node goes on to its
    // children. A leaf passed in directly gives a leaf without its value.
    nodeKind = source->nodeKind;
    operatorType = source->operatorType;
    if (source->nodeKind != DbTreeOperatorNode)
        return;
    // Each pair holds a source child and the address of the matching slot here, so both sides
    // share one body. A child that cannot be copied leaves its slot null, and the constructor has
    // no way to report it.
    for (auto [from, to] : {std::pair{source->fromSubLinkTree, &fromSubLinkTree}, std::pair{source->toSubLinkTree, &toSubLinkTree}})
    {
        if (!from)
            continue;
        DbLinkTreeNode* copy = nullptr;
        // Leaves are built here and not through the copy constructor, because that one returns
        // before it reaches the value of a node that is not an operator.
        if (from->nodeKind == DbTreeLeafNode)
        {
            const DbValue* v = from->value;
            // A leaf with no value, or with one that is neither a field nor a constant, is left
            // out of the copy. So is an empty child, which matches neither branch.
            if (!v || (v->valueKind != DbFieldValueKind && v->valueKind != DbSingleValueKind))
                continue;
            copy = new (std::nothrow) DbLinkTreeNode();
            if (copy)
            {
                copy->nodeKind = DbTreeLeafNode;
                // The copy needs a DbValue object of its own, since the destructor of each tree
                // deletes the values of its leaves.
                copy->value = new (std::nothrow) DbValue(v);
            }
        }
        else if (from->nodeKind == DbTreeOperatorNode)
            copy = new (std::nothrow) DbLinkTreeNode(from);
        if (copy)
        {
            copy->parent = this;
            *to = copy;
        }
    }
}

// Deletes the whole subtree through the children's destructors. The parent's slot is not cleared,
// so a node that still hangs in a tree has to be released through its parent, or it would be
// deleted twice.
DbLinkTreeNode::~DbLinkTreeNode()
{
    delete fromSubLinkTree;
    delete toSubLinkTree;
    if (value)
        value->clear();
    delete value;
    freeText(name);
}

int32_t DbLinkTreeNode::setOperatorType(uint32_t type)
{
    operatorType = type;
    return 0;
}

int32_t DbLinkTreeNode::getOperatorType(uint32_t& type) const
{
    type = operatorType;
    return 0;
}

// Changes the back pointer only; it does not place this node in a slot of the new parent. The
// child and leaf setters do both.
int32_t DbLinkTreeNode::setParent(DbLinkTreeNode* node)
{
    parent = node;
    return 0;
}

int32_t DbLinkTreeNode::getParent(DbLinkTreeNode*& node) const
{
    node = parent;
    return 0;
}

// Climbs the parent pointers, so a node without a parent is its own root. The climb ends only if
// these pointers form no cycle.
int32_t DbLinkTreeNode::getRoot(DbLinkTreeNode*& root)
{
    root = this;
    while (root->parent)
        root = root->parent;
    return 0;
}

// The old name is released before the new text is copied, so text must not point into this node's
// own name.
int32_t DbLinkTreeNode::setName(const char16_t* text)
{
    delete[] name;
    name = dupOrEmpty(text);
    return 0;
}

int32_t DbLinkTreeNode::getName(char16_t*& text) const
{
    text = dupOrEmpty(name);
    return 0;
}

// Writes the kind and nothing else: children and value stay as they are. Getters, walks and copies
// go by the kind, so a kind that does not fit the pointers hides them from these methods.
int32_t DbLinkTreeNode::setNodeKind(uint32_t kind)
{
    nodeKind = kind;
    return 0;
}

int32_t DbLinkTreeNode::getNodeKind(uint32_t& kind) const
{
    kind = nodeKind;
    return 0;
}

int32_t DbLinkTreeNode::getFromSubLinkTree(DbLinkTreeNode*& child) const
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidLinkTreeNode;
    child = fromSubLinkTree;
    return 0;
}

int32_t DbLinkTreeNode::getToSubLinkTree(DbLinkTreeNode*& child) const
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidLinkTreeNode;
    child = toSubLinkTree;
    return 0;
}

namespace
{
// Reads the value of a leaf child for both sides. A missing child is a success with a null value,
// so callers must test the pointer as well as the result; a child that is not a leaf is an error
// and leaves out untouched.
int32_t leafValue(uint32_t nodeKind, const DbLinkTreeNode* child, DbValue*& out)
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidLinkTreeNode;
    if (!child)
    {
        out = nullptr;
        return 0;
    }
    if (child->nodeKind != DbTreeLeafNode)
        return DbResult_InvalidLinkTreeNode;
    out = child->value;
    return 0;
}
} // namespace

int32_t DbLinkTreeNode::getFromValue(DbValue*& leaf) const { return leafValue(nodeKind, fromSubLinkTree, leaf); }

int32_t DbLinkTreeNode::getToValue(DbValue*& leaf) const { return leafValue(nodeKind, toSubLinkTree, leaf); }

// Works on a leaf that has no value yet. On success the node owns the value and deletes it in its
// destructor; on an error it stays with the caller.
int32_t DbLinkTreeNode::setValue(DbValue* leaf)
{
    if (nodeKind != DbTreeLeafNode || value)
        return DbResult_InvalidLinkTreeNode;
    value = leaf;
    return 0;
}

// The pointer still belongs to the node and is valid no longer than the node itself.
int32_t DbLinkTreeNode::getValue(DbValue*& leaf) const
{
    if (nodeKind != DbTreeLeafNode)
        return DbResult_InvalidLinkTreeNode;
    leaf = value;
    return 0;
}

int32_t DbLinkTreeNode::setOwnerJoinNode(DbJoinTreeNode* owner)
{
    ownerJoinNode = owner;
    return 0;
}

int32_t DbLinkTreeNode::getOwnerJoinNode(DbJoinTreeNode*& owner) const
{
    owner = ownerJoinNode;
    return 0;
}

// Classifies a child with numbers of its own, which differ from DbTreeNodeKind: leaves are split
// into 1 for a field and 2 for a constant, and an empty node is 4 instead of 2. As kind is preset
// to 4, an error also leaves 4 there, and only the result tells the two apart.
int32_t DbLinkTreeNode::childKind(const DbLinkTreeNode* child, uint32_t& kind) const
{
    kind = 4;
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidLinkTreeNode;
    if (!child)
    {
        kind = 3;
        return 0;
    }
    switch (child->nodeKind)
    {
    case DbTreeOperatorNode:
        kind = 0;
        return 0;
    case DbTreeLeafNode:
        if (child->value && child->value->valueKind == DbFieldValueKind)
            kind = 1;
        else if (child->value && child->value->valueKind == DbSingleValueKind)
            kind = 2;
        else
            return DbResult_InvalidLinkLeaf;
        return 0;
    case DbTreeEmptyNode:
        kind = 4;
        return 0;
    default:
        return DbResult_InvalidLinkTreeNode;
    }
}

int32_t DbLinkTreeNode::getFromSubLinkTreeKind(uint32_t& kind) const { return childKind(fromSubLinkTree, kind); }

int32_t DbLinkTreeNode::getToSubLinkTreeKind(uint32_t& kind) const { return childKind(toSubLinkTree, kind); }

// Takes ownership of child, but only into a free slot; a taken slot is refused, unlike in the join
// tree. A former parent of the child is not updated, so the child must already be detached or two
// nodes would own it.
int32_t DbLinkTreeNode::setChild(DbLinkTreeNode*& slot, DbLinkTreeNode* child)
{
    if (!child || slot || (nodeKind != DbTreeOperatorNode && nodeKind != DbTreeEmptyNode))
        return DbResult_InvalidLinkTreeNode;
    nodeKind = DbTreeOperatorNode;
    slot = child;
    child->parent = this;
    return 0;
}

int32_t DbLinkTreeNode::setFromSubLinkTree(DbLinkTreeNode* child) { return setChild(fromSubLinkTree, child); }

int32_t DbLinkTreeNode::setToSubLinkTree(DbLinkTreeNode* child) { return setChild(toSubLinkTree, child); }

// Wraps the value in a new leaf node and hangs it in a free slot. The leaf owns the value only
// after success; on each error return the caller keeps it.
int32_t DbLinkTreeNode::setLeaf(DbLinkTreeNode*& slot, DbValue* leaf)
{
    if (nodeKind == DbTreeLeafNode)
        return DbResult_InvalidLinkTreeNode;
    // The node becomes an operator before the slot is checked and the leaf is allocated, so it
    // keeps that kind even if the call then fails.
    nodeKind = DbTreeOperatorNode;
    if (slot)
        return DbResult_InvalidLinkTreeNode;
    DbLinkTreeNode* node = new (std::nothrow) DbLinkTreeNode();
    if (!node)
        return DbResult_OutOfMemory;
    node->nodeKind = DbTreeLeafNode;
    node->value = leaf;
    node->parent = this;
    slot = node;
    return 0;
}

int32_t DbLinkTreeNode::setFromValue(DbValue* leaf) { return setLeaf(fromSubLinkTree, leaf); }

int32_t DbLinkTreeNode::setToValue(DbValue* leaf) { return setLeaf(toSubLinkTree, leaf); }

// Clears this node whatever its kind, then descends through operator children only. That is
// enough, because the walks set flags in no other node below the starting one.
int32_t DbLinkTreeNode::resetVisitFlags(uint32_t mode)
{
    if (mode == kSideFlags)
        fromVisited = toVisited = 0;
    else
        nodeVisited = 0;
    if (nodeKind == DbTreeOperatorNode)
        for (DbLinkTreeNode* child : {fromSubLinkTree, toSubLinkTree})
            if (child && child->nodeKind == DbTreeOperatorNode)
                child->resetVisitFlags(mode);
    return 0;
}

// Hands out operator nodes in post-order, children before their parent. For a root with operator
// children F and T, successive calls give F, T and the root, and the fourth returns
// DbResult_EndOfTraversal. Called on a node that is not an operator, it gives that node once.
int32_t DbLinkTreeNode::nextLinkNode(DbLinkTreeNode*& node, uint64_t)
{
    DbLinkTreeNode* n = this;
    int32_t result = 0;
    for (;;)
    {
        // The descent enters unvisited children only, so a visited node here can only be the
        // starting one. It is marked last, which means that the whole tree has been handed out.
        if (n->nodeVisited)
        {
            result = DbResult_EndOfTraversal;
            break;
        }
        if (n->nodeKind == DbTreeOperatorNode)
        {
            DbLinkTreeNode* f = n->fromSubLinkTree;
            DbLinkTreeNode* t = n->toSubLinkTree;
            if (f && f->nodeKind == DbTreeOperatorNode && !f->nodeVisited)
            {
                n = f;
                continue;
            }
            if (t && t->nodeKind == DbTreeOperatorNode && !t->nodeVisited)
            {
                n = t;
                continue;
            }
        }
        n->nodeVisited = 1;
        node = n;
        break;
    }
    // Clearing the flags at the end makes a further next call begin a new round instead of
    // reporting the end again.
    if (result)
        resetVisitFlags(kNodeFlags);
    return result;
}

int32_t DbLinkTreeNode::firstLinkNode(DbLinkTreeNode*& node, uint64_t unused)
{
    resetVisitFlags(kNodeFlags);
    return nextLinkNode(node, unused);
}

// Filters nextLinkNode. After a match the node flags stay set, so the next call goes on behind it;
// at the end nextLinkNode has already cleared them.
int32_t DbLinkTreeNode::nextComparisonNode(DbLinkTreeNode*& node, uint64_t unused)
{
    DbLinkTreeNode* n = nullptr;
    for (int32_t result; (result = nextLinkNode(n, unused)) == 0;)
        if (isComparison(n->operatorType))
        {
            node = n;
            return 0;
        }
    return DbResult_EndOfTraversal;
}

int32_t DbLinkTreeNode::firstComparisonNode(DbLinkTreeNode*& node, uint64_t unused)
{
    resetVisitFlags(kNodeFlags);
    return nextComparisonNode(node, unused);
}

// Finds the next field from left to right and marks each side when it is used up. With a first
// subtree holding fields a and b and a second holding field c and a constant, mode 0 gives a, b,
// c; mode 1 gives a, c; mode 2 gives b. Constants are stepped over.
int32_t DbLinkTreeNode::walkFields(DbFieldInfo*& field, uint32_t mode)
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidLinkTreeNode;
    struct Side
    {
        DbLinkTreeNode* child;
        DbBool* visited;
        bool skipped; // this side's fields are left out by the mode
    };
    // The mode leaves out leaves, not subtrees: operator children on either side are still
    // entered, and the same mode is applied to their own two sides.
    Side sides[2] = {{fromSubLinkTree, &fromVisited, mode == 2}, {toSubLinkTree, &toVisited, mode == 1}};
    for (int s = 0; s < 2; ++s)
    {
        Side& side = sides[s];
        if (*side.visited)
            continue;
        DbLinkTreeNode* child = side.child;
        if (!child)
            return DbResult_InvalidLinkTreeNode;
        if (child->nodeKind == DbTreeOperatorNode || child->nodeKind == DbTreeEmptyNode)
        {
            // An operator child is entered again on each call and marked only when it has nothing
            // more to give. An empty child returns an error at once, which here counts as having
            // no fields.
            if (child->walkFields(field, mode) == 0)
                return 0;
            *side.visited = 1;
            continue;
        }
        if (child->nodeKind != DbTreeLeafNode)
            return DbResult_InvalidLinkTreeNode;
        const DbValue* v = child->value;
        if (!v)
            return DbResult_InvalidLinkTreeNode;
        // The side is marked before the field is returned, so the next call moves past it. A field
        // left out by the mode is marked in the same way; on the second side nothing can follow,
        // hence the end.
        if (v->valueKind == DbFieldValueKind)
        {
            *side.visited = 1;
            if (side.skipped)
            {
                if (s == 1)
                    return DbResult_EndOfTraversal;
                continue;
            }
            field = static_cast<DbFieldInfo*>(v->value);
            return 0;
        }
        if (v->valueKind != DbSingleValueKind)
            return DbResult_InvalidLinkLeaf;
        *side.visited = 1;
    }
    return DbResult_EndOfTraversal;
}

// Any nonzero result, whether the end or an error, clears the side flags of the tree below this
// node. The mode should stay the same through one walk, since it is applied afresh on each call.
int32_t DbLinkTreeNode::nextField(DbFieldInfo*& field, uint32_t mode, uint64_t)
{
    const int32_t result = walkFields(field, mode);
    if (result)
        resetVisitFlags(kSideFlags);
    return result;
}

int32_t DbLinkTreeNode::firstField(DbFieldInfo*& field, uint32_t mode, uint64_t unused)
{
    resetVisitFlags(kSideFlags);
    return nextField(field, mode, unused);
}

// Gives the table of each field, not a list of distinct tables: two fields of the same table
// return it twice.
int32_t DbLinkTreeNode::nextFieldTable(DbTableInfo*& leafTable, uint32_t mode, uint64_t unused)
{
    DbFieldInfo* field = nullptr;
    const int32_t result = nextField(field, mode, unused);
    if (result)
        return result;
    // nextField succeeded and left its flags set, so they must be cleared here before the walk is
    // given up.
    if (!field || !field->table)
    {
        resetVisitFlags(kSideFlags);
        return DbResult_InvalidLinkTreeNode;
    }
    leafTable = field->table;
    return 0;
}

int32_t DbLinkTreeNode::firstFieldTable(DbTableInfo*& leafTable, uint32_t mode, uint64_t unused)
{
    resetVisitFlags(kSideFlags);
    return nextFieldTable(leafTable, mode, unused);
}

// Releases the names of this node and of the operator nodes below it. Leaf children are not
// visited; their names last until they are destroyed.
int32_t DbLinkTreeNode::releaseNames()
{
    freeText(name);
    if (nodeKind == DbTreeOperatorNode)
        for (DbLinkTreeNode* child : {fromSubLinkTree, toSubLinkTree})
            if (child && child->nodeKind == DbTreeOperatorNode)
                child->releaseNames();
    return 0;
}

// ---- join trees ----------------------------------------------------------------------------------

DbJoinTreeNode::DbJoinTreeNode(const DbJoinTreeNode* source)
{
    if (!source)
        return;
    nodeKind = source->nodeKind;
    operatorType = source->operatorType;
    if (source->nodeKind == DbTreeOperatorNode)
    {
        for (auto [from, to] : {std::pair{source->fromSubJoinTree, &fromSubJoinTree}, std::pair{source->toSubJoinTree, &toSubJoinTree}})
        {
            if (!from)
                continue;
            DbJoinTreeNode* copy = nullptr;
            // A leaf child is copied as its kind and table pointer only, so both trees refer to
            // the same table object. Its link tree and operator type are not taken over.
            if (from->nodeKind == DbTreeLeafNode)
            {
                copy = new (std::nothrow) DbJoinTreeNode();
                if (copy)
                {
                    copy->nodeKind = DbTreeLeafNode;
                    copy->table = from->table;
                }
            }
            else if (from->nodeKind == DbTreeOperatorNode)
                copy = new (std::nothrow) DbJoinTreeNode(from);
            if (copy)
            {
                copy->parent = this;
                *to = copy;
            }
        }
    }
    // Copied for a node of any kind. The new link tree starts with a null ownerJoinNode, which
    // setLinkTree would otherwise fill in.
    if (source->linkTree)
        linkTree = new (std::nothrow) DbLinkTreeNode(source->linkTree);
}

DbJoinTreeNode::~DbJoinTreeNode()
{
    delete fromSubJoinTree;
    delete toSubJoinTree;
    delete linkTree;
    freeText(name);
}

int32_t DbJoinTreeNode::setOperatorType(uint32_t type)
{
    operatorType = type;
    return 0;
}

int32_t DbJoinTreeNode::getOperatorType(uint32_t& type) const
{
    type = operatorType;
    return 0;
}

int32_t DbJoinTreeNode::setParent(DbJoinTreeNode* node)
{
    parent = node;
    return 0;
}

int32_t DbJoinTreeNode::getParent(DbJoinTreeNode*& node) const
{
    node = parent;
    return 0;
}

int32_t DbJoinTreeNode::getRoot(DbJoinTreeNode*& root)
{
    root = this;
    while (root->parent)
        root = root->parent;
    return 0;
}

int32_t DbJoinTreeNode::setName(const char16_t* text)
{
    delete[] name;
    name = dupOrEmpty(text);
    return 0;
}

int32_t DbJoinTreeNode::getName(char16_t*& text) const
{
    text = dupOrEmpty(name);
    return 0;
}

int32_t DbJoinTreeNode::setNodeKind(uint32_t kind)
{
    nodeKind = kind;
    return 0;
}

int32_t DbJoinTreeNode::getNodeKind(uint32_t& kind) const
{
    kind = nodeKind;
    return 0;
}

int32_t DbJoinTreeNode::getFromSubJoinTree(DbJoinTreeNode*& child) const
{
    child = nullptr;
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidJoinTreeNode;
    child = fromSubJoinTree;
    return 0;
}

// On a node that is not an operator, child keeps the caller's old value, while getFromSubJoinTree
// sets it to null first. Check the result before using the pointer.
int32_t DbJoinTreeNode::getToSubJoinTree(DbJoinTreeNode*& child) const
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidJoinTreeNode;
    child = toSubJoinTree;
    return 0;
}

namespace
{
// The join tree counterpart of leafValue: a missing child gives a null table and success, an
// operator child gives an error.
int32_t leafTable(uint32_t nodeKind, const DbJoinTreeNode* child, DbTableInfo*& out)
{
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidJoinTreeNode;
    if (!child)
    {
        out = nullptr;
        return 0;
    }
    if (child->nodeKind != DbTreeLeafNode)
        return DbResult_InvalidJoinTreeNode;
    out = child->table;
    return 0;
}
} // namespace

int32_t DbJoinTreeNode::getFromTable(DbTableInfo*& t) const { return leafTable(nodeKind, fromSubJoinTree, t); }

int32_t DbJoinTreeNode::getToTable(DbTableInfo*& t) const { return leafTable(nodeKind, toSubJoinTree, t); }

int32_t DbJoinTreeNode::setTable(DbTableInfo* t)
{
    if (nodeKind != DbTreeLeafNode || table)
        return DbResult_InvalidJoinTreeNode;
    table = t;
    return 0;
}

int32_t DbJoinTreeNode::getTable(DbTableInfo*& t) const
{
    if (nodeKind != DbTreeLeafNode)
        return DbResult_InvalidJoinTreeNode;
    t = table;
    return 0;
}

int32_t DbJoinTreeNode::getLinkTree(DbLinkTreeNode*& root) const
{
    root = linkTree;
    return 0;
}

// The node owns root from here on and deletes it in its destructor. Passing null leaves the node
// without a link tree.
int32_t DbJoinTreeNode::setLinkTree(DbLinkTreeNode* root)
{
    linkTree = root;
    if (root)
        root->ownerJoinNode = this;
    return 0;
}

// Returns the node itself, so the call can be used inside a larger expression.
DbJoinTreeNode* DbJoinTreeNode::attachLinkTree(DbLinkTreeNode* root)
{
    setLinkTree(root);
    return this;
}

int32_t DbJoinTreeNode::setUserValue(uint64_t v)
{
    userValue = v;
    return 0;
}

int32_t DbJoinTreeNode::getUserValue(uint64_t& v) const
{
    v = userValue;
    return 0;
}

int32_t DbJoinTreeNode::setUserFlag(int16_t flag)
{
    userFlag = flag;
    return 0;
}

int32_t DbJoinTreeNode::getUserFlag(int16_t& flag) const
{
    flag = userFlag;
    return 0;
}

// Climbs from this node to candidate. A node is not its own descendant, and a null candidate is
// never found. throughFirstChild is written only when found is 1, so callers must look at found
// first.
int32_t DbJoinTreeNode::isDescendantOf(const DbJoinTreeNode* candidate, int16_t& found, int16_t& throughFirstChild) const
{
    found = 0;
    const DbJoinTreeNode* below = this;
    // below trails one step behind n. If this node is the second child of P, and P is the first
    // child of candidate, below is P when candidate is reached and throughFirstChild becomes 1.
    for (const DbJoinTreeNode* n = parent; n && candidate; below = n, n = n->parent)
        if (n == candidate)
        {
            found = 1;
            throughFirstChild = n->fromSubJoinTree == below ? 1 : 0;
            break;
        }
    return 0;
}

// For operator and leaf children the number equals DbTreeNodeKind. Here 2 means that there is no
// child, not an empty node; an empty child is an error, and errors leave 3 in kind.
int32_t DbJoinTreeNode::childKind(const DbJoinTreeNode* child, uint32_t& kind) const
{
    kind = 3;
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidJoinTreeNode;
    if (!child)
    {
        kind = 2;
        return 0;
    }
    if (!isOperatorOrLeaf(child->nodeKind))
        return DbResult_InvalidJoinTreeNode;
    kind = child->nodeKind;
    return 0;
}

int32_t DbJoinTreeNode::getFromSubJoinTreeKind(uint32_t& kind) const { return childKind(fromSubJoinTree, kind); }

int32_t DbJoinTreeNode::getToSubJoinTreeKind(uint32_t& kind) const { return childKind(toSubJoinTree, kind); }

// Takes ownership of child and, unlike the link tree, replaces what the slot held. Setting the
// same child again deletes nothing. A former parent outside the replaced subtree is not updated,
// so the child must be detached from it beforehand.
int32_t DbJoinTreeNode::setChild(DbJoinTreeNode*& slot, DbJoinTreeNode* child)
{
    if (!child || nodeKind == DbTreeLeafNode)
        return DbResult_InvalidJoinTreeNode;
    nodeKind = DbTreeOperatorNode;
    // The node owns its children: one that is replaced goes with everything below it, except the new
    // child itself when it was taken from inside that subtree.
    if (slot && slot != child)
    {
        // Climbs from the new child to see whether it lies below the node about to be deleted. If
        // the slot holds S with children A and B and A is the new child, S lets go of A, the
        // delete takes S and B, and A moves up into the slot.
        for (const DbJoinTreeNode* above = child->parent; above; above = above->parent)
            if (above == slot)
            {
                DbJoinTreeNode* holder = child->parent;
                (holder->fromSubJoinTree == child ? holder->fromSubJoinTree : holder->toSubJoinTree) = nullptr;
                break;
            }
        delete slot;
    }
    slot = child;
    child->parent = this;
    return 0;
}

int32_t DbJoinTreeNode::setFromSubJoinTree(DbJoinTreeNode* child) { return setChild(fromSubJoinTree, child); }

int32_t DbJoinTreeNode::setToSubJoinTree(DbJoinTreeNode* child) { return setChild(toSubJoinTree, child); }

// Unlike setChild, refuses a slot that is already taken. The new leaf only refers to the table and
// does not own it.
int32_t DbJoinTreeNode::setLeaf(DbJoinTreeNode*& slot, DbTableInfo* t)
{
    if (nodeKind == DbTreeLeafNode)
        return DbResult_InvalidJoinTreeNode;
    nodeKind = DbTreeOperatorNode;
    if (slot)
        return DbResult_InvalidJoinTreeNode;
    DbJoinTreeNode* node = new (std::nothrow) DbJoinTreeNode();
    if (!node)
        return DbResult_OutOfMemory;
    node->nodeKind = DbTreeLeafNode;
    node->table = t;
    node->parent = this;
    slot = node;
    return 0;
}

int32_t DbJoinTreeNode::setFromTable(DbTableInfo* t) { return setLeaf(fromSubJoinTree, t); }

int32_t DbJoinTreeNode::setToTable(DbTableInfo* t) { return setLeaf(toSubJoinTree, t); }

// Stricter than the link tree version: invalid kinds are reported, but the other side is still
// cleared, so one bad child does not leave old flags beside it. With errors on both sides the
// later one is returned.
int32_t DbJoinTreeNode::resetVisitFlags(uint32_t mode)
{
    if (mode == kSideFlags)
        fromVisited = toVisited = 0;
    else
        nodeVisited = 0;
    if (!isOperatorOrLeaf(nodeKind))
        return DbResult_InvalidJoinTreeNode;
    if (nodeKind != DbTreeOperatorNode)
        return 0;
    int32_t result = 0;
    for (DbJoinTreeNode* child : {fromSubJoinTree, toSubJoinTree})
    {
        if (!child)
            continue;
        if (child->nodeKind == DbTreeOperatorNode)
        {
            if (const int32_t r = child->resetVisitFlags(mode))
                result = r;
        }
        else if (child->nodeKind != DbTreeLeafNode)
            result = DbResult_InvalidJoinTreeNode;
    }
    return result;
}

// Post-order walk over the operator nodes. For (A join B) join C it gives the inner join first,
// then the root, then the end, so a join is seen after the joins it builds on. Any node that is
// neither operator nor leaf stops the walk with an error.
int32_t DbJoinTreeNode::walkJoinNodes(DbJoinTreeNode*& node)
{
    DbJoinTreeNode* n = this;
    for (;;)
    {
        if (n->nodeVisited)
            return DbResult_EndOfTraversal;
        if (n->nodeKind != DbTreeOperatorNode)
            return DbResult_InvalidJoinTreeNode;
        DbJoinTreeNode* f = n->fromSubJoinTree;
        // An operator node must have a first child; its absence is asserted and ends the walk. The
        // second child may be missing.
        if (!f)
        {
            dbAssert(kAssertSource, kNoFirstChildAssertLine, "FALSE");
            return DbResult_Unexpected;
        }
        if (!isOperatorOrLeaf(f->nodeKind))
            return DbResult_InvalidJoinTreeNode;
        if (f->nodeKind == DbTreeOperatorNode && !f->nodeVisited)
        {
            n = f;
            continue;
        }
        DbJoinTreeNode* t = n->toSubJoinTree;
        if (t && !isOperatorOrLeaf(t->nodeKind))
            return DbResult_InvalidJoinTreeNode;
        if (t && t->nodeKind == DbTreeOperatorNode && !t->nodeVisited)
        {
            n = t;
            continue;
        }
        n->nodeVisited = 1;
        node = n;
        return 0;
    }
}

// The result of the walk is returned and that of the reset ignored, so the caller learns why the
// walk stopped.
int32_t DbJoinTreeNode::nextJoinNode(DbJoinTreeNode*& node, uint64_t)
{
    const int32_t result = walkJoinNodes(node);
    if (result)
        resetVisitFlags(kNodeFlags);
    return result;
}

int32_t DbJoinTreeNode::firstJoinNode(DbJoinTreeNode*& node, uint64_t unused)
{
    resetVisitFlags(kNodeFlags);
    return nextJoinNode(node, unused);
}

// Gives the leaf tables from left to right: (A join B) join C yields A, B, C and then the end. The
// recursion resumes through the side flags, and a missing child counts as a side already done. A
// table that occurs in two leaves is returned twice.
int32_t DbJoinTreeNode::walkTables(DbTableInfo*& leaf)
{
    struct Side
    {
        DbJoinTreeNode* child;
        DbBool* visited;
    };
    const Side sides[2] = {{fromSubJoinTree, &fromVisited}, {toSubJoinTree, &toVisited}};
    for (const Side& side : sides)
    {
        if (*side.visited)
            continue;
        if (nodeKind != DbTreeOperatorNode)
            return DbResult_InvalidJoinTreeNode;
        if (DbJoinTreeNode* child = side.child)
        {
            if (child->nodeKind == DbTreeLeafNode)
            {
                leaf = child->table;
                *side.visited = 1;
                return 0;
            }
            if (child->nodeKind != DbTreeOperatorNode)
                return DbResult_InvalidJoinTreeNode;
            // A subtree that returns nonzero has nothing more to give; its side is marked below
            // and the walk goes on with the other side.
            if (child->walkTables(leaf) == 0)
                return 0;
        }
        *side.visited = 1;
    }
    return DbResult_EndOfTraversal;
}

int32_t DbJoinTreeNode::nextTable(DbTableInfo*& leaf, uint64_t)
{
    const int32_t result = walkTables(leaf);
    if (result)
        resetVisitFlags(kSideFlags);
    return result;
}

int32_t DbJoinTreeNode::firstTable(DbTableInfo*& leaf, uint64_t unused)
{
    resetVisitFlags(kSideFlags);
    return nextTable(leaf, unused);
}

// Releases the names of this node and its link tree before the kind is checked. A leaf therefore
// loses its names although the call returns DbResult_InvalidJoinTreeNode.
int32_t DbJoinTreeNode::releaseNames()
{
    freeText(name);
    if (linkTree)
        linkTree->releaseNames();
    if (nodeKind != DbTreeOperatorNode)
        return DbResult_InvalidJoinTreeNode;
    int32_t result = 0;
    for (DbJoinTreeNode* child : {fromSubJoinTree, toSubJoinTree})
    {
        if (!child)
            continue;
        if (child->nodeKind == DbTreeOperatorNode)
            child->releaseNames();
        else if (child->nodeKind != DbTreeLeafNode)
            result = DbResult_InvalidJoinTreeNode;
    }
    return result;
}

// ---- dumps ---------------------------------------------------------------------------------------

void DumpLinkTree(const DbLinkTreeNode* root, const DbLinkTreeNode* node, uint32_t depth, const char16_t* label,
                  int32_t level)
{
    if (!node)
        return;
    // The node is written before its children, so the log reads from the top down and the
    // indentation shows the nesting.
    RuntimeInfoToLogfile(kAssertSource, kLinkDumpLine, nodeLine(depth, label, node, node->operatorType).c_str(), level);
    DumpLinkTree(root, node->fromSubLinkTree, depth + 1, u"fromSubLinkTree", level);
    DumpLinkTree(root, node->toSubLinkTree, depth + 1, u"toSubLinkTree", level);
}

// Writes the node, then its link tree, then the two sides, all one level deeper. A leaf line also
// shows the table's qualified name, or nothing after the equals sign if the table has none.
void DumpJoinTree(const DbJoinTreeNode* root, const DbJoinTreeNode* node, uint32_t depth, const char16_t* label,
                  int32_t level)
{
    if (!node)
        return;
    SWCharString line = nodeLine(depth, label, node, node->operatorType) + u",parent=0x" + address(node->parent);
    if (node->table)
    {
        line += u",table=";
        if (node->table->fullyQualifiedName)
            line += node->table->fullyQualifiedName;
    }
    RuntimeInfoToLogfile(kAssertSource, kJoinDumpLine, line.c_str(), level);
    if (node->linkTree)
        DumpLinkTree(node->linkTree, node->linkTree, depth + 1, u"LinkTreeRoot", level);
    DumpJoinTree(root, node->fromSubJoinTree, depth + 1, u"fromSubJoinTree", level);
    DumpJoinTree(root, node->toSubJoinTree, depth + 1, u"toSubJoinTree", level);
}

void TraceLinkTreeRoot(const DbLinkTreeNode* root, uint32_t depth, int32_t level)
{
    DumpLinkTree(root, root, depth, u"LinkTreeRoot", level);
}

bool IsFieldInfoValue(const DbValue& value) { return value.valueKind == DbFieldValueKind; }

// Checks the kind before the cast, because the value pointer refers to a DbFieldInfo only for
// field values; any other kind gives null. The result still belongs to whoever owns the field.
DbFieldInfo* GetFieldInfoValue(const DbValue& value)
{
    return value.valueKind == DbFieldValueKind ? static_cast<DbFieldInfo*>(value.value) : nullptr;
}
