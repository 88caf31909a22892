/*
 * Tests deep copying, relinking and tracing of query definitions, and the range trees they
 * contain. Small helpers allocate tables, fields and tree nodes, and definition() wires them into
 * one query that most definition tests start from. Fields refer to a table without owning it, so a
 * copied definition must point its fields, joins and ranges at its own tables, or they would
 * dangle once the source is gone. The trace tests compare the emitted text line by line.
 */
#include "dbdll/dbquery.h"
#include "dbdll/textutil.h"

#include "capture.h"
#include "module/ktlogger.h"
#include "testworld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The node takes ownership of the range info, field and value, but the table is only borrowed;
// several tests pass the address of a local one, so it must outlive any use of the field's table.
DbFieldRangeNode* leaf(DbTableInfo* table, int32_t v)
{
    DbFieldRangeNode* node = new DbFieldRangeNode();
    node->nodeKind = DbFieldRange_RangeInfoNode;
    node->rangeInfo = new DbRangeInfo();
    node->rangeInfo->field = new DbFieldInfo();
    node->rangeInfo->field->table = table;
    // v is a parameter that ends with this call, yet leafValue reads the number later, so the
    // DbValue has to hold its own copy rather than the address.
    node->rangeInfo->value = new DbValue(int32sValue, &v, true);
    return node;
}

DbFieldRangeNode* branch(uint32_t kind, std::initializer_list<DbFieldRangeNode*> children)
{
    DbFieldRangeNode* node = new DbFieldRangeNode();
    node->nodeKind = kind;
    // With false, addChild stores the pointer it is given, so the new node owns the children and
    // the caller must not delete them.
    for (DbFieldRangeNode* c : children)
        EXPECT_EQ(node->addChild(c, false), 0);
    return node;
}

int32_t leafValue(const DbFieldRangeNode* n) { return static_cast<int32_t>(n->rangeInfo->value->asInt32(0)); }

// The array comes from new[] because its receiver releases it with delete[], as the trace test
// does by hand. Ownership of the elements passes along with it.
template <class T>
T** array(std::initializer_list<T*> items)
{
    T** a = new T*[items.size()];
    size_t i = 0;
    for (T* t : items)
        a[i++] = t;
    return a;
}

DbTableInfo* table(const char16_t* name, const char16_t* alias)
{
    DbTableInfo* t = new DbTableInfo();
    t->fullyQualifiedName = DupWideString(name);
    t->tableName = DupWideString(name);
    t->alias = DupWideString(alias);
    return t;
}

// The table pointer is stored as given, so fields built for the same table share it, and the
// relinking tests can compare addresses.
DbFieldInfo* field(const char16_t* name, DbTableInfo* t)
{
    DbFieldInfo* f = new DbFieldInfo();
    f->name = DupWideString(name);
    f->table = t;
    return f;
}
} // namespace

TEST(DbFieldRangeNode, CopiesByKind)
{
    DbTableInfo t;
    std::unique_ptr<DbFieldRangeNode> empty(leaf(&t, 1));
    // The node kind decides what a copy takes: relabelled as unknown, this leaf still has its
    // rangeInfo, but the copy gets none.
    empty->nodeKind = DbFieldRange_UnknownNode;
    const DbFieldRangeNode emptyCopy(empty.get());
    EXPECT_EQ(emptyCopy.rangeInfo, nullptr);
    // For these kinds the copy keeps the number but takes neither range info nor children,
    // although the source still carries a rangeInfo.
    for (uint32_t kind : {5u, 4u, 9u})
    {
        std::unique_ptr<DbFieldRangeNode> odd(leaf(&t, 1));
        odd->nodeKind = kind;
        const DbFieldRangeNode copy(odd.get());
        EXPECT_EQ(copy.nodeKind, kind);
        EXPECT_EQ(copy.rangeInfo, nullptr);
        EXPECT_EQ(copy.rangeNodes, nullptr);
    }
    std::unique_ptr<DbFieldRangeNode> tree(branch(DbFieldRange_OrNode, {leaf(&t, 1), leaf(&t, 2)}));
    const DbFieldRangeNode treeCopy(tree.get());
    ASSERT_EQ(treeCopy.nRangeNodes, 2u);
    EXPECT_EQ(leafValue(treeCopy.rangeNodes[1]), 2);
    // Equal values alone would not reveal a shared child; the differing addresses show that
    // children are cloned.
    EXPECT_NE(treeCopy.rangeNodes[1], tree->rangeNodes[1]);
}

TEST(DbFieldRangeNode, AddChildAndCombine)
{
    DbTableInfo t;
    DbFieldRangeNode node;
    EXPECT_EQ(node.addChild(nullptr, true), 11);
    // A null operand is refused with 11 before anything changes, so the kind is still unknown
    // afterwards.
    EXPECT_EQ(node.combine(DbFieldRange_AndNode, nullptr), 11);
    EXPECT_EQ(node.nodeKind, static_cast<uint32_t>(DbFieldRange_UnknownNode));
    // This leaf is handed over with false and belongs to the node from then on, so it has no
    // unique_ptr. The next one is passed with true, which stores a copy and leaves the original
    // with its holder.
    DbFieldRangeNode* own = leaf(&t, 7);
    EXPECT_EQ(node.addChild(own, false), 0);
    EXPECT_EQ(node.rangeNodes[0], own);
    std::unique_ptr<DbFieldRangeNode> kept(leaf(&t, 8));
    EXPECT_EQ(node.addChild(kept.get(), true), 0);
    EXPECT_NE(node.rangeNodes[1], kept.get());

    // An empty node combined with a leaf under And: the former node and a copy of the leaf.
    DbFieldRangeNode empty;
    // The former node is not dropped for being empty: it moves down to index 0, still of unknown
    // kind, which makes two children rather than one.
    EXPECT_EQ(empty.combine(DbFieldRange_AndNode, kept.get()), 0);
    EXPECT_EQ(empty.nodeKind, static_cast<uint32_t>(DbFieldRange_AndNode));
    ASSERT_EQ(empty.nRangeNodes, 2u);
    EXPECT_EQ(empty.rangeNodes[0]->nodeKind, static_cast<uint32_t>(DbFieldRange_UnknownNode));
    EXPECT_EQ(leafValue(empty.rangeNodes[1]), 8);

    // And(2) with And(3) under And: one flat And of five; the second is unchanged.
    std::unique_ptr<DbFieldRangeNode> a(branch(DbFieldRange_AndNode, {leaf(&t, 1), leaf(&t, 2)}));
    std::unique_ptr<DbFieldRangeNode> b(branch(DbFieldRange_AndNode, {leaf(&t, 3), leaf(&t, 4), leaf(&t, 5)}));
    // Both nodes already have the requested kind, so the children are appended instead of nested:
    // 2 + 3 = 5, with the values 1 to 5 in order. Nesting would have left two or three children.
    EXPECT_EQ(a->combine(DbFieldRange_AndNode, b.get()), 0);
    ASSERT_EQ(a->nRangeNodes, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(leafValue(a->rangeNodes[i]), static_cast<int32_t>(i + 1));
    EXPECT_EQ(b->nRangeNodes, 3u);
    // A leaf under Or: an Or over the former And and a copy of the leaf.
    std::unique_ptr<DbFieldRangeNode> l(leaf(&t, 9));
    // The requested kind differs from the node's own And, so the five children move one level down
    // together, and the same node object becomes the Or above them.
    EXPECT_EQ(a->combine(DbFieldRange_OrNode, l.get()), 0);
    ASSERT_EQ(a->nRangeNodes, 2u);
    EXPECT_EQ(a->rangeNodes[0]->nRangeNodes, 5u);
    EXPECT_EQ(leafValue(a->rangeNodes[1]), 9);
    // A tree combined with itself takes copies of its own children.
    EXPECT_EQ(b->combine(DbFieldRange_AndNode, b.get()), 0);
    EXPECT_EQ(b->nRangeNodes, 6u);
    EXPECT_EQ(leafValue(b->rangeNodes[5]), 5);
}

namespace
{
// Orders (alias o), Lines (no alias), Parts (no alias): fields of each, a join tree over them, a
// record range tree and a group range tree on Lines and Parts, sort, group and TopN entries.
std::unique_ptr<DbQueryDefinition> definition()
{
    auto d = std::make_unique<DbQueryDefinition>();
    DbTableInfo* orders = table(u"db.Orders", u"o");
    DbTableInfo* lines = table(u"db.Lines", nullptr);
    DbTableInfo* parts = table(u"db.Parts", nullptr);
    d->nTables = 3;
    d->tables = array<DbTableInfo>({orders, lines, parts});
    d->nRequiredFields = 3;
    d->requiredFields = array<DbFieldInfo>({field(u"Id", orders), field(u"Qty", lines), field(u"Name", parts)});
    d->requiredFields[1]->summaryOp = 2;
    d->joinTreeRoot = new DbJoinTreeNode();
    DbJoinTreeNode* inner = new DbJoinTreeNode();
    // The inner join of orders and lines becomes the from side of the root, with parts on the to
    // side. Walking the tree therefore yields the tables in the same order as the tables array.
    inner->setFromTable(orders);
    inner->setToTable(lines);
    d->joinTreeRoot->setFromSubJoinTree(inner);
    d->joinTreeRoot->setToTable(parts);
    d->rangeInfoTree = branch(DbFieldRange_AndNode, {leaf(lines, 1), leaf(parts, 2)});
    d->groupRangeInfoTree = leaf(parts, 3);
    d->nSortFields = 1;
    d->sortFields = array<DbSortFieldInfo>({new DbSortFieldInfo(d->requiredFields[2], false)});
    d->sortFields[0]->field->table = parts;
    d->nGroupFields = 1;
    // The group entry is built from the Qty field and gets no table assignment of its own, so it
    // depends on the constructor carrying over the table, lines. The TopN summary field below
    // depends on the same.
    d->groupFields = array<DbGroupFieldInfo>({new DbGroupFieldInfo(d->requiredFields[1])});
    d->nParameters = 1;
    d->parameters = array<DbParameterInfo>({new DbParameterInfo()});
    d->parameters[0]->name = DupWideString(u"Region");
    d->parameters[0]->dataType = stringValue;
    d->parameters[0]->nBytesInField = 40;
    // Input values run parallel to parameters: entry 0 belongs to Region, so both arrays need the
    // same length.
    d->parameterInputValues = array<DbValue>({new DbValue(stringValue, const_cast<char16_t*>(u"north"), true)});
    d->nTopNInfos = 1;
    d->topNInfos = array<DbTopNInfo>({new DbTopNInfo()});
    d->topNInfos[0]->summaryField = new DbFieldInfo(d->requiredFields[1]);
    d->topNInfos[0]->numToDo = 5;
    return d;
}
} // namespace

// Tables without an alias all matched the first of them by their empty alias, so a copy's fields
// pointed at the wrong table or kept the source's; they are now re-linked by position.
TEST(DbQueryDefinition, CopyRefersOnlyToItsOwnTables)
{
    auto source = definition();
    auto copy = std::make_unique<DbQueryDefinition>(source.get());
    DbTableInfo* const* own = copy->tables;
    std::vector<const DbTableInfo*> sourceTables(source->tables, source->tables + 3);
    source.reset(); // nothing of the copy lives in the source

    EXPECT_EQ(copy->requiredFields[0]->table, own[0]);
    EXPECT_EQ(copy->requiredFields[1]->table, own[1]);
    EXPECT_EQ(copy->requiredFields[2]->table, own[2]);
    DbTableInfo* t = nullptr;
    std::vector<DbTableInfo*> joined;
    // firstTable and nextTable return 0 while they deliver a table. The t just delivered is also
    // the position nextTable continues from, so it must not be changed between calls.
    for (int32_t r = copy->joinTreeRoot->firstTable(t); r == 0; r = copy->joinTreeRoot->nextTable(t))
        joined.push_back(t);
    EXPECT_EQ(joined, (std::vector<DbTableInfo*>{own[0], own[1], own[2]}));
    EXPECT_EQ(copy->rangeInfoTree->rangeNodes[0]->rangeInfo->field->table, own[1]);
    EXPECT_EQ(copy->rangeInfoTree->rangeNodes[1]->rangeInfo->field->table, own[2]);
    EXPECT_EQ(copy->groupRangeInfoTree->rangeInfo->field->table, own[2]);
    EXPECT_EQ(copy->sortFields[0]->field->table, own[2]);
    EXPECT_EQ(copy->sortFields[0]->ascending, 0);
    EXPECT_EQ(copy->groupFields[0]->field->table, own[1]);
    EXPECT_EQ(copy->topNInfos[0]->summaryField->table, own[1]);
    EXPECT_EQ(copy->topNInfos[0]->numToDo, 5);
    EXPECT_EQ(copy->parameterInputValues[0]->asString(), u"north");
    EXPECT_EQ(copy->structSize, DbQueryDefinition::kStructSize);
}

TEST(DbQueryDefinition, OlderVersionsAndRelinkByAlias)
{
    auto source = definition();
    // The size recorded in the source limits what is copied: with 116 the copy keeps that size and
    // takes no TopN entries, although the source still holds one.
    source->structSize = 116;
    const DbQueryDefinition old(source.get());
    EXPECT_EQ(old.structSize, 116u);
    EXPECT_EQ(old.nTopNInfos, 0u);
    EXPECT_EQ(old.topNInfos, nullptr);

    // A field of a table outside the definition keeps it.
    DbTableInfo outside;
    // This table is destroyed before source, whose field still points to it, so releasing a field
    // must not touch its table.
    source->requiredFields[0]->table = &outside;
    const DbQueryDefinition copy(source.get());
    EXPECT_EQ(copy.requiredFields[0]->table, &outside);

    // The alias lookup finds the definition's table with the alias of the field's table.
    DbTableInfo* other = table(u"x", u"o");
    std::unique_ptr<DbFieldRangeNode> node(leaf(other, 1));
    DbFieldRangeNode::relinkFieldTables(*source, node.get());
    EXPECT_EQ(node->rangeInfo->field->table, source->tables[0]);
    // Possible only after relinking, since the node no longer refers to this table.
    delete other;
}

namespace
{
// Trace callback: the last argument is the vector the test passed to
// ForEachQueryDefinitionTraceLine, and the lines are kept in the order they arrive.
void collect(int32_t, const SWCharString& text, void* lines)
{
    static_cast<std::vector<std::string>*>(lines)->push_back(text.toUtf8());
}
} // namespace

TEST(DbQueryDefinitionTrace, ExactLines)
{
    auto d = definition();
    d->tables[1]->nQualifiers = 2;
    d->tables[1]->qualifiers = array<char16_t>({DupWideString(u"db"), DupWideString(u"dbo")});
    d->nGroupFields = 2; // the second entry is missing
    // The existing group entry moves into the longer array, so only the old array is freed, not
    // its element. The null second slot must appear as a NULL line and not be dereferenced.
    DbGroupFieldInfo** groups = array<DbGroupFieldInfo>({d->groupFields[0], nullptr});
    delete[] d->groupFields;
    d->groupFields = groups;
    d->nSortFields = 1;
    std::vector<std::string> lines;
    ForEachQueryDefinitionTraceLine(*d, collect, &lines);
    // Each section starts with its count, followed by one line per entry. The join tree and both
    // range trees that definition() sets up produce no lines.
    const std::vector<std::string> expected = {
        "nTables = 3",
        "Table 0: Name=db.Orders,Alias=o,Fully qualified name=db.Orders,Type=1,Qualifiers=",
        "Table 1: Name=db.Lines,Alias=,Fully qualified name=db.Lines,Type=1,Qualifiers=db;dbo",
        "Table 2: Name=db.Parts,Alias=,Fully qualified name=db.Parts,Type=1,Qualifiers=",
        "nRequiredFields = 3",
        "Field 0: Name=Id,Table=db.Orders,Type=255,nBytesInField=0,expression=,SummaryOp=0",
        "Field 1: Name=Qty,Table=db.Lines,Type=255,nBytesInField=0,expression=,SummaryOp=2",
        "Field 2: Name=Name,Table=db.Parts,Type=255,nBytesInField=0,expression=,SummaryOp=0",
        "nGroupFields = 2",
        "Group Field 0: Field name=Qty,Table name for this table=db.Lines",
        "NULL",
        "nSortFields = 1",
        "Sort Field 0: Field name=Name,Table name=db.Parts,Ascending=0",
        "nParameters = 1",
        "Parameter 0: Parameter name=Region,nBytesInField40,dataType=11",
        "nTopNInfos = 1",
        "TopNInfo 0: Group field name=NULL,Summary field name=Qty,Table name for this summary field=db.Lines,"
        "doTopN=1,numToDo=5,includeTies=0,includeOthers=0",
    };
    EXPECT_EQ(lines, expected);

    // The count stays at 1 while the array goes away, so the trace has to test the pointer before
    // it trusts the count. Eleven lines precede this section: four for tables, four for fields and
    // three for groups.
    delete d->sortFields[0];
    delete[] d->sortFields;
    d->sortFields = nullptr;
    lines.clear();
    ForEachQueryDefinitionTraceLine(*d, collect, &lines);
    EXPECT_EQ(lines[11], "nSortFields = 1");
    EXPECT_EQ(lines[12], "sortFields is NULL");
}

TEST(DbQueryDefinitionTrace, LevelTwentyTwoIsNeverEnabled)
{
    TestWorld world;
    CapturingLogger logger(world, "20");
    // The logger has to be loaded around traceAll, after the capture is in place; otherwise an
    // empty result would say nothing about the level.
    loadKtLogger(-1, 0);
    definition()->traceAll();
    unloadKtLogger();
    EXPECT_TRUE(logger.records("RuntimeInfoToLogfile").empty());
}
