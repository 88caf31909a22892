/*
 * Builds join trees over tables and link trees over fields and constants, then checks their
 * accessors, walks, copies, replacement of children and trace output. A walk starts with a first
 * call and goes on with next calls while they return 0; 500 marks its end. Its position is kept as
 * visit flags in the nodes, so a walk left early leaves marks behind until the flags are reset.
 * Nodes own their child nodes but only borrow tables, which therefore have to outlive the tree.
 */
#include "dbdll/dbjointree.h"
#include "dbdll/dbquery.h"
#include "dbdll/textutil.h"
#include "divir/numconv.h"
#include "win/codepage.h"

#include "capture.h"
#include "module/ktlogger.h"
#include "testworld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Tables T0..Tn-1 joined left-deep: J(n-2)( ... J1(J0(T0, T1), T2) ..., Tn-1).
struct JoinWorld
{
    // Declared before root so that it is destroyed after it: members go in reverse order, and the
    // nodes hold plain pointers to these tables.
    std::vector<std::unique_ptr<DbTableInfo>> tables;
    std::unique_ptr<DbJoinTreeNode> root;
    // Borrowed pointers, innermost join first; for a single table the root is the one entry. They
    // dangle once root is released.
    std::vector<DbJoinTreeNode*> joins;

    explicit JoinWorld(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            tables.push_back(std::make_unique<DbTableInfo>());
            tables.back()->fullyQualifiedName = DupWideString(SWCharString(u"T" + win::fromUtf8(std::to_string(i))).c_str());
        }
        // One table makes no join, so the root has just its from side and no operator.
        if (n == 1)
        {
            root = std::make_unique<DbJoinTreeNode>();
            root->setFromTable(tables[0].get());
            joins.push_back(root.get());
            return;
        }
        DbJoinTreeNode* left = new DbJoinTreeNode();
        left->setFromTable(tables[0].get());
        left->setToTable(tables[1].get());
        left->setOperatorType(1);
        joins.push_back(left);
        for (size_t i = 2; i < n; ++i)
        {
            DbJoinTreeNode* join = new DbJoinTreeNode();
            // The new join takes over the tree built so far, which is why only the outermost node
            // ends up in root. For three tables, J0(T0, T1) becomes the from side of J1, and T2
            // its to side.
            EXPECT_EQ(join->setFromSubJoinTree(left), 0);
            EXPECT_EQ(join->setToTable(tables[i].get()), 0);
            // With 1 on the innermost join and i here, four tables give operator types 1, 2 and 3,
            // so no two joins of a world look alike.
            join->setOperatorType(static_cast<uint32_t>(i));
            joins.push_back(join);
            left = join;
        }
        root.reset(left);
    }
};

// Any result other than 0 ends the loop, an error as much as the regular 500, so a broken walk
// shows up as a list that is too short. Running to the end also leaves the visit flags clear.
std::vector<DbTableInfo*> tablesOf(DbJoinTreeNode& root)
{
    std::vector<DbTableInfo*> out;
    DbTableInfo* t = nullptr;
    for (int32_t r = root.firstTable(t); r == 0; r = root.nextTable(t))
        out.push_back(t);
    return out;
}

// A join is returned after the joins below it, which for these left-deep trees gives the same
// order as JoinWorld::joins.
std::vector<DbJoinTreeNode*> joinsOf(DbJoinTreeNode& root)
{
    std::vector<DbJoinTreeNode*> out;
    DbJoinTreeNode* n = nullptr;
    for (int32_t r = root.firstJoinNode(n); r == 0; r = root.nextJoinNode(n))
        out.push_back(n);
    return out;
}

// A missing child counts as clear. The recursion goes as deep as the tree, so 300 left-deep tables
// mean about 300 nested calls.
bool flagsClear(const DbJoinTreeNode* n)
{
    if (!n)
        return true;
    return !n->fromVisited && !n->toVisited && !n->nodeVisited && flagsClear(n->fromSubJoinTree) &&
           flagsClear(n->toSubJoinTree);
}

// The DbValue copies the field info, so a field found in a tree later has another address than the
// one passed here.
DbValue* fieldValue(DbFieldInfo& field) { return new DbValue(&field); }
// The address of v is valid during this call alone, so the value has to be copied, hence true.
DbValue* constant(int32_t v) { return new DbValue(int32sValue, &v, true); }
} // namespace

TEST(JoinTree, AccessorsOfEmptyAndLeafNodes)
{
    DbTableInfo a;
    DbJoinTreeNode node;
    // Starts as a non-null pointer that is never followed, to show that the getter writes null
    // even when it fails with 801.
    DbJoinTreeNode* child = reinterpret_cast<DbJoinTreeNode*>(1);
    EXPECT_EQ(node.getFromSubJoinTree(child), 801);
    EXPECT_EQ(child, nullptr);
    // The table is put into a leaf node of its own, which becomes fromSubJoinTree. That side then
    // reports kind 1, while the empty side reports 2 and still returns 0.
    EXPECT_EQ(node.setFromTable(&a), 0);
    uint32_t kind = 0;
    EXPECT_EQ(node.getFromSubJoinTreeKind(kind), 0);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(node.getToSubJoinTreeKind(kind), 0);
    EXPECT_EQ(kind, 2u);
    DbTableInfo* t = nullptr;
    EXPECT_EQ(node.getFromTable(t), 0);
    EXPECT_EQ(t, &a);
    DbTableInfo b;
    // An occupied side refuses another table and keeps the first; setFromSubJoinTree, by contrast,
    // replaces the child.
    EXPECT_EQ(node.setFromTable(&b), 801);
    EXPECT_EQ(node.getFromTable(t), 0);
    EXPECT_EQ(t, &a);
    EXPECT_EQ(node.fromSubJoinTree->setFromTable(&b), 801); // a leaf has no children
    EXPECT_EQ(node.fromSubJoinTree->setTable(&b), 801);     // and keeps its table
    EXPECT_EQ(node.getTable(t), 801);

    int16_t found = 0, first = 0;
    // The answer is in found, not in the return value, which is 0 for a null ancestor as well.
    EXPECT_EQ(node.fromSubJoinTree->isDescendantOf(&node, found, first), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(node.isDescendantOf(nullptr, found, first), 0);
    EXPECT_EQ(found, 0);

    node.setName(nullptr);
    char16_t* name = nullptr;
    // A node without a name gives an allocated empty string, not null, and the caller has to
    // delete[] it.
    node.getName(name);
    EXPECT_EQ(std::u16string(name), u"");
    delete[] name;
    DbJoinTreeNode* top = nullptr;
    node.fromSubJoinTree->getRoot(top);
    EXPECT_EQ(top, &node);
}

// A replaced child belongs to the node: it went unreleased before.
TEST(JoinTree, ReplacedChildIsReleased)
{
    DbTableInfo a, b;
    DbJoinTreeNode node;
    DbJoinTreeNode* first = new DbJoinTreeNode();
    first->setFromTable(&a);
    DbJoinTreeNode* second = new DbJoinTreeNode();
    second->setFromTable(&b);
    EXPECT_EQ(node.setFromSubJoinTree(first), 0);
    // Releasing the old child before storing the new one would free the very node being set, so
    // this case needs its own check.
    EXPECT_EQ(node.setFromSubJoinTree(first), 0); // the same child again stays
    // From here on first has been released and must not be used.
    EXPECT_EQ(node.setFromSubJoinTree(second), 0);
    EXPECT_EQ(node.fromSubJoinTree, second);
    EXPECT_EQ(second->parent, &node);

    // A grandchild moved up survives the release of the child it came from.
    DbJoinTreeNode* middle = new DbJoinTreeNode();
    DbJoinTreeNode* grandchild = new DbJoinTreeNode();
    grandchild->setFromTable(&a);
    middle->setFromSubJoinTree(grandchild);
    node.setToSubJoinTree(middle);
    // The grandchild still hangs below the child being replaced. It has to be taken out of middle
    // before middle is released, or it would go with it and the table read below would touch freed
    // memory.
    EXPECT_EQ(node.setToSubJoinTree(grandchild), 0);
    DbTableInfo* t = nullptr;
    EXPECT_EQ(node.toSubJoinTree->getFromTable(t), 0);
    EXPECT_EQ(t, &a);
}

TEST(JoinTree, SmallTreeTraversals)
{
    // J2(J1(A, B), C)
    JoinWorld w(3);
    DbJoinTreeNode* j1 = w.joins[0];
    DbJoinTreeNode* j2 = w.joins[1];
    EXPECT_EQ(joinsOf(*w.root), (std::vector<DbJoinTreeNode*>{j1, j2}));
    EXPECT_EQ(tablesOf(*w.root), (std::vector<DbTableInfo*>{w.tables[0].get(), w.tables[1].get(), w.tables[2].get()}));
    EXPECT_TRUE(flagsClear(w.root.get()));

    // Ended early: the position stays for the next call, and resetting starts again.
    DbJoinTreeNode* n = nullptr;
    ASSERT_EQ(w.root->firstJoinNode(n), 0);
    EXPECT_EQ(n, j1);
    // The next call yields j1 again and not j2, although n still points at j1: the walk follows
    // the flags and not the pointer passed in.
    EXPECT_EQ(w.root->resetVisitFlags(1), 0);
    EXPECT_EQ(w.root->nextJoinNode(n), 0);
    EXPECT_EQ(n, j1);
    EXPECT_EQ(w.root->nextJoinNode(n), 0);
    EXPECT_EQ(n, j2);
    // Reaching the end clears the flags by itself, so no reset is needed before another walk.
    EXPECT_EQ(w.root->nextJoinNode(n), 500);
    EXPECT_TRUE(flagsClear(w.root.get()));

    DbJoinTreeNode orphan;
    orphan.setToTable(w.tables[0].get());
    // A node with a to side but no from side cannot be walked and gives 11.
    EXPECT_EQ(orphan.firstJoinNode(n), 11);
}

TEST(JoinTree, HundredsOfNodesWalkedCopiedAndReleased)
{
    // The sizes cover a root without a join, a single join, a short chain and a tree 300 tables
    // deep.
    for (size_t n : {1u, 2u, 7u, 300u})
    {
        JoinWorld w(n);
        std::vector<DbTableInfo*> expected;
        for (auto& t : w.tables)
            expected.push_back(t.get());
        EXPECT_EQ(tablesOf(*w.root), expected) << n;
        // For one table, joins holds the root although it joins nothing, so the two lists are not
        // compared.
        if (n > 1)
        {
            EXPECT_EQ(joinsOf(*w.root), w.joins) << n;
        }

        // A link tree on the root: J.op(F = 5).
        DbFieldInfo field;
        field.table = w.tables[0].get();
        DbLinkTreeNode* link = new DbLinkTreeNode();
        link->setOperatorType(4);
        link->setFromValue(fieldValue(field));
        link->setToValue(constant(5));
        w.root->setLinkTree(link);
        EXPECT_EQ(link->ownerJoinNode, w.root.get());

        auto copy = std::make_unique<DbJoinTreeNode>(w.root.get());
        // Both trees borrow the tables, which stay alive in w.tables; w.joins and link dangle from
        // here on.
        w.root.reset(); // the copy shares no node with its source
        EXPECT_EQ(tablesOf(*copy), expected) << n;
        ASSERT_NE(copy->linkTree, nullptr);
        // The owner is not carried over to a copied link tree, so code that follows ownerJoinNode
        // has to expect null.
        EXPECT_EQ(copy->linkTree->ownerJoinNode, nullptr);
        DbFieldInfo* f = nullptr;
        EXPECT_EQ(copy->linkTree->firstField(f, 0), 0);
        EXPECT_NE(f, &field);
        // The field info is copied, but its table pointer still names the source's table.
        EXPECT_EQ(f->table, w.tables[0].get());
        EXPECT_TRUE(flagsClear(copy.get()));
    }
}

TEST(LinkTree, FieldsBySideAndComparisons)
{
    DbFieldInfo f1, f2;
    DbTableInfo table;
    f1.table = &table;
    // L(F1, K)
    DbLinkTreeNode l;
    l.setOperatorType(8);
    EXPECT_EQ(l.setFromValue(fieldValue(f1)), 0);
    EXPECT_EQ(l.setToValue(constant(3)), 0);
    DbFieldInfo* f = nullptr;
    EXPECT_EQ(l.firstField(f, 0), 0);
    // The pointer leads into the value held by the leaf, not to f1, so it is good only as long as
    // the tree is.
    EXPECT_EQ(f, static_cast<DbFieldInfo*>(l.fromSubLinkTree->value->value));
    EXPECT_EQ(l.nextField(f, 0), 500);
    // The second argument picks the side: 0 searches both, 1 the from side, 2 the to side. Here
    // the to side holds a constant, so nothing is found.
    EXPECT_EQ(l.firstField(f, 2), 500);
    DbTableInfo* t = nullptr;
    EXPECT_EQ(l.firstFieldTable(t, 0), 0);
    EXPECT_EQ(t, &table);
    // L(K, F2)
    DbLinkTreeNode k;
    k.setFromValue(constant(1));
    k.setToValue(fieldValue(f2));
    EXPECT_EQ(k.firstField(f, 1), 500);
    EXPECT_EQ(k.firstField(f, 0), 0);
    EXPECT_EQ(k.firstFieldTable(t, 0), 802); // a field without table

    uint32_t kind = 0;
    EXPECT_EQ(l.getFromSubLinkTreeKind(kind), 0);
    // The field side reports 1 and the constant side 2; a leaf that holds a range, as below, has
    // no kind and gives 803.
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(l.getToSubLinkTreeKind(kind), 0);
    EXPECT_EQ(kind, 2u);
    DbLinkTreeNode other;
    // The side is taken, so the node is refused and other stays with this function. Taking it over
    // would make the tree release a stack object.
    EXPECT_EQ(l.setFromSubLinkTree(&other), 802);

    // AND(L, OR?(4096 default, range leaf)) : the comparison walk skips the default operator code.
    DbLinkTreeNode* andNode = new DbLinkTreeNode();
    andNode->setOperatorType(4096);
    DbLinkTreeNode* cmp = new DbLinkTreeNode();
    cmp->setOperatorType(16);
    cmp->setFromValue(fieldValue(f1));
    cmp->setToValue(constant(2));
    DbLinkTreeNode* plain = new DbLinkTreeNode();
    int32_t low = 1;
    const DbValue bound(int32sValue, &low, true);
    plain->setFromValue(new DbValue(int32sValue, &bound, true, &bound, true));
    EXPECT_EQ(plain->getFromSubLinkTreeKind(kind), 803);
    andNode->setFromSubLinkTree(cmp);
    andNode->setToSubLinkTree(plain);
    DbLinkTreeNode root;
    root.setOperatorType(4096);
    root.setFromSubLinkTree(andNode);
    DbLinkTreeNode* node = nullptr;
    // Both root and andNode carry 4096 and are passed over, which leaves cmp with 16 as the single
    // result.
    EXPECT_EQ(root.firstComparisonNode(node), 0);
    EXPECT_EQ(node, cmp);
    EXPECT_EQ(root.nextComparisonNode(node), 500);

    // A copy leaves out the leaf whose value is a range.
    const DbLinkTreeNode copy(&root);
    ASSERT_NE(copy.fromSubLinkTree, nullptr);
    ASSERT_NE(copy.fromSubLinkTree->toSubLinkTree, nullptr);
    // The node above the range is copied but ends up without a child, while the field leaf beside
    // it is kept.
    EXPECT_EQ(copy.fromSubLinkTree->toSubLinkTree->fromSubLinkTree, nullptr);
    EXPECT_NE(copy.fromSubLinkTree->fromSubLinkTree->fromSubLinkTree, nullptr);
}

TEST(JoinTreeDump, LinesWithIndentationLinkTreeAndChildren)
{
    TestWorld world;
    CapturingLogger logger(world, "10");
    loadKtLogger(-1, 0);
    // J(A, B) with a link tree L(F, K); A's name is "db.A".
    DbTableInfo a, b;
    a.fullyQualifiedName = DupWideString(u"db.A");
    DbJoinTreeNode root;
    root.setOperatorType(2);
    root.setFromTable(&a);
    root.setToTable(&b);
    DbFieldInfo field;
    DbLinkTreeNode* link = new DbLinkTreeNode();
    link->setOperatorType(4);
    link->setFromValue(fieldValue(field));
    link->setToValue(constant(1));
    root.attachLinkTree(link);
    TraceJoinTreeRoot(&root, 10);
    TraceJoinTreeRoot(&root, 11); // above the logger's level: nothing
    unloadKtLogger();

    // Node addresses differ from run to run, so the expected lines are built from the live nodes
    // in base 16.
    auto hex = [](const void* p) { return SWCharStringConv::ToString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), 16).toUtf8(); };
    // Nodes without an operator show their defaults, 4096 for link nodes and 0 for join nodes.
    // Table b has no name, so its line ends after "table=".
    const std::vector<std::string> expected = {
        "JoinTreeRoot 0x" + hex(&root) + ": operatorType=2,parent=0x0",
        "  +-LinkTreeRoot 0x" + hex(link) + ": operatorType=4",
        "  |   +-fromSubLinkTree 0x" + hex(link->fromSubLinkTree) + ": operatorType=4096",
        "  |   +-toSubLinkTree 0x" + hex(link->toSubLinkTree) + ": operatorType=4096",
        "  +-fromSubJoinTree 0x" + hex(root.fromSubJoinTree) + ": operatorType=0,parent=0x" + hex(&root) + ",table=db.A",
        "  +-toSubJoinTree 0x" + hex(root.toSubJoinTree) + ": operatorType=0,parent=0x" + hex(&root) + ",table=",
    };
    std::vector<std::string> lines;
    for (const auto& r : logger.records("RuntimeInfoToLogfile"))
    {
        EXPECT_EQ(r[0], "dbjointree");
        EXPECT_EQ(r[2], "10");
        lines.push_back(r[3]);
    }
    // Comparing the whole list also proves that the call with level 11 wrote no line.
    EXPECT_EQ(lines, expected);
}
