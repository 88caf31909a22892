/*
 * Checks the records of the database API by building copies from pointers to filled sources and
 * comparing them. A test fills a source with heap data from the helpers below, copies it, and
 * looks at values, at addresses that must differ, or at what a null source gives. expectThresholds
 * covers members that depend on the source's structSize: it changes that number on one object, so
 * the member values stay put and the size alone decides. It leaves the last size behind, which is
 * why several tests set structSize again before further copies.
 */
#include "dbdll/textutil.h"
#include "dbdll/dbapi.h"
#include "dbdll/propcoll.h"
#include "dbdll/valuebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{
// Returns a heap copy because the tests store it in a record and never free it themselves; a
// literal stored directly could not be deleted.
char16_t* text(const char16_t* s) { return DupWideString(s); }

// A string cannot be built from a null pointer, so null becomes a visible marker and a missing
// text shows up as a failed comparison.
std::u16string str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

// Copies exactly n bytes and adds no terminator, so the length must travel with the pointer:
// bytes("xyz", 3) cannot be read as a C string.
BYTE* bytes(const char* s, uint32_t n)
{
    BYTE* b = new BYTE[n];
    std::memcpy(b, s, n);
    return b;
}

// A member added in a later version: copied exactly when the source's structSize reaches threshold.
template <class Record>
struct Versioned
{
    const char* name;
    uint32_t threshold;
    // Must tell the source's value from the default, or the check just below the threshold fails.
    // A member whose default is 1 therefore needs 0 in the source.
    std::function<bool(const Record&)> copied;
};

template <class Record>
void expectThresholds(Record& source, const std::vector<Versioned<Record>>& members)
{
    // Both sides of the boundary are tried: a threshold of 80 gives a copy at 79, where the member
    // must be missing, and one at 80, where it must be present.
    for (const auto& m : members)
        for (uint32_t version : {m.threshold - 1, m.threshold})
        {
            source.structSize = version;
            Record copy(&source);
            // The copy is a full record of the current size even when the source claims an older
            // one, so its later members can be read as defaults.
            EXPECT_EQ(copy.structSize, Record::kStructSize) << m.name;
            EXPECT_EQ(m.copied(copy), version >= m.threshold) << m.name << " at version " << version;
        }
}

// The length is not stored in the array, so the caller must set the record's count to match; a
// larger count would lead readers past the end.
char16_t** texts(std::initializer_list<const char16_t*> list)
{
    char16_t** array = new char16_t*[list.size()];
    size_t i = 0;
    for (const char16_t* s : list)
        array[i++] = text(s);
    return array;
}
} // namespace

TEST(DbTableInfo, EachLaterMemberFromItsVersionOn)
{
    DbTableInfo source;
    source.tableName = text(u"Orders");
    source.nQualifiers = 2;
    source.qualifiers = texts({u"db", u"dbo"});
    source.tableType = 3;
    source.alias = text(u"o");
    source.isFlat = 1;
    source.externalIndexes = text(u"idx");
    source.maintainPre9Behaviour = 1;
    source.fileName = text(u"orders.dat");
    source.binaryData = bytes("xyz", 3);
    source.binaryDataLength = 3;
    source.qualifiersDescription = texts({u"database", u"owner"});
    source.extensionFlag1 = 1;
    source.extensionFlag2 = 1;
    source.tableProperties->addProperty(u"Server", nullptr, nullptr, stringValue, 0);

    expectThresholds<DbTableInfo>(
        source, {{"externalIndexes", 80, [](const DbTableInfo& t) { return t.externalIndexes != nullptr; }},
                 {"maintainPre9Behaviour", 82, [](const DbTableInfo& t) { return t.maintainPre9Behaviour == 1; }},
                 {"fileName", 96, [](const DbTableInfo& t) { return t.fileName != nullptr; }},
                 {"binaryData", 110,
                  [](const DbTableInfo& t) {
                      // The length and the pointer are tested first, because below version 110
                      // there may be no data and memcmp must not get a null pointer.
                      return t.binaryDataLength == 3 && t.binaryData && std::memcmp(t.binaryData, "xyz", 3) == 0;
                  }},
                 {"qualifiersDescription", 120,
                  [](const DbTableInfo& t) {
                      return t.qualifiersDescription && str(t.qualifiersDescription[1]) == u"owner";
                  }},
                 {"extensionFlag1", 122, [](const DbTableInfo& t) { return t.extensionFlag1 == 1; }},
                 {"extensionFlag2", 124, [](const DbTableInfo& t) { return t.extensionFlag2 == 1; }},
                 {"tableProperties", 136, [](const DbTableInfo& t) { return t.tableProperties->nProperties == 1; }}});

    // The first version's members always, texts as copies of their own.
    source.structSize = 80;
    // At 80 the source loses its file name, binary data and properties although they are still set
    // in it, so the checks below cover what even the oldest version passes on.
    DbTableInfo old(&source);
    EXPECT_EQ(str(old.tableName), u"Orders");
    // Compares addresses, not characters: with equal pointers two records would hold the same
    // text.
    EXPECT_NE(old.tableName, source.tableName);
    EXPECT_EQ(old.nQualifiers, 2u);
    EXPECT_EQ(str(old.qualifiers[1]), u"dbo");
    EXPECT_EQ(old.tableType, 3u);
    EXPECT_EQ(str(old.alias), u"o");
    EXPECT_EQ(old.isFlat, 1);
    // Properties need version 136, so the source's one property stays behind, yet the copy has an
    // empty list of its own and can be used without a null check.
    ASSERT_NE(old.tableProperties, nullptr);
    EXPECT_EQ(old.tableProperties->nProperties, 0u);
    EXPECT_EQ(old.canFreeBinaryData, 1);
}

TEST(DbTableInfo, QualifiersWithoutArraysAndAlias)
{
    DbTableInfo source;
    // A count without an array is a state the copy must survive: it allocates two entries and
    // leaves them null, so a loop up to nQualifiers stays in bounds. The descriptions get no such
    // array.
    source.nQualifiers = 2;
    DbTableInfo copy(&source);
    EXPECT_EQ(copy.nQualifiers, 2u);
    ASSERT_NE(copy.qualifiers, nullptr);
    EXPECT_EQ(copy.qualifiers[0], nullptr);
    EXPECT_EQ(copy.qualifiersDescription, nullptr);

    copy.setAlias(u"x");
    EXPECT_EQ(str(copy.alias), u"x");
    copy.setAlias(nullptr);
    EXPECT_EQ(copy.alias, nullptr);

    // A null source is allowed and gives a usable record with table type 1 and a property list.
    DbTableInfo fresh(static_cast<const DbTableInfo*>(nullptr));
    EXPECT_EQ(fresh.tableType, 1u);
    EXPECT_NE(fresh.tableProperties, nullptr);
}

TEST(DbInitializationInfo, ProductCodeAndModeFromVersion52)
{
    DbInitializationInfo source;
    source.reservedValue = 9;
    source.runtimeLocation = 7;
    source.dllSearchPath = text(u"/opt/drivers");
    source.productCode = 2;
    source.OEMMode = 1;
    expectThresholds<DbInitializationInfo>(
        source, {{"productCode", 52, [](const DbInitializationInfo& i) { return i.productCode == 2; }},
                 {"OEMMode", 52, [](const DbInitializationInfo& i) { return i.OEMMode == 1; }}});
    source.structSize = 48;
    DbInitializationInfo copy(&source);
    EXPECT_EQ(copy.reservedValue, 9u);
    EXPECT_EQ(copy.runtimeLocation, 7u);
    EXPECT_EQ(str(copy.dllSearchPath), u"/opt/drivers");
    EXPECT_EQ(copy.tempFilePath, nullptr);
}

TEST(DbLogonInfo, CopyOwnsItsBufferAndSession)
{
    DbLogonInfo source;
    // Static storage serves two ends: the lambda below can name the array without capturing it,
    // and as it does not come from new it must not be deleted, which the cleared flag tells the
    // record.
    static BYTE kept[2] = {'A', 'C'};
    source.binaryData = kept;
    source.binaryDataLength = 2;
    source.canFreeBinaryData = 0;
    int32_t session = 5;
    source.derurezoviSessionManager = new DbValue(int32sValue, &session, true);
    source.logonProperties->addProperty(u"User", nullptr, nullptr, stringValue, 0);

    expectThresholds<DbLogonInfo>(
        source, {{"binaryData", 30, [](const DbLogonInfo& l) { return l.binaryData && l.binaryData != kept; }},
                 {"session", 40, [](const DbLogonInfo& l) { return l.derurezoviSessionManager != nullptr; }}});
    // The loop left 40 here; the full size makes the source a current one again.
    source.structSize = DbLogonInfo::kStructSize;
    DbLogonInfo copy(&source);
    // The source's 0 is not taken over: the copy's buffer is its own allocation, so it may free
    // it.
    EXPECT_EQ(copy.canFreeBinaryData, 1);
    EXPECT_EQ(copy.derurezoviSessionManager->asInt32(0), 5u);
    EXPECT_EQ(copy.logonProperties->nProperties, 1u);

    DbLogonInfo noSession(static_cast<const DbLogonInfo*>(nullptr));
    EXPECT_NE(noSession.logonProperties, nullptr);
    source.derurezoviSessionManager->clear();
    delete source.derurezoviSessionManager;
    // Must happen before the next copy is made, which would otherwise read a deleted value through
    // this pointer.
    source.derurezoviSessionManager = nullptr;
    DbLogonInfo emptySession(&source);
    // A current source without a session gives an empty value of unknown type, while a source
    // below version 40 gives a null pointer, so users of a copy must expect both.
    ASSERT_NE(emptySession.derurezoviSessionManager, nullptr);
    EXPECT_EQ(emptySession.derurezoviSessionManager->dataType, unknownValueType);
}

TEST(DbFieldInfo, CopySharesTheTableAndTakesExtensionsByVersion)
{
    DbTableInfo table;
    DbFieldInfo source;
    source.table = &table;
    source.name = text(u"Amount");
    source.fieldType = numberValue;
    source.extensionText = text(u"x");
    source.extensionCode = 4;
    expectThresholds<DbFieldInfo>(source,
                                  {{"extensionText", 80, [](const DbFieldInfo& f) { return f.extensionText != nullptr; }},
                                   {"extensionCode", 84, [](const DbFieldInfo& f) { return f.extensionCode == 4; }}});
    {
        // The inner scope destroys the copy before the table is looked at again; a copy that
        // treated the shared table as its own would have released it.
        DbFieldInfo copy(&source);
        EXPECT_EQ(copy.table, &table);
        EXPECT_EQ(copy.fieldType, static_cast<uint32_t>(numberValue));
    }
    EXPECT_NE(table.tableProperties, nullptr);
}

TEST(DbParameterInfo, FlagsAfterVersion70StayDefaults)
{
    DbParameterInfo source;
    source.name = text(u"Region");
    source.dataType = stringValue;
    source.defaultValue = new DbValue(stringValue, const_cast<char16_t*>(u"north"), true);
    source.allowDiscreteValues = source.isPartOfGroup = 1;
    source.groupNumber = 3;
    source.isMutuallyExclusiveGroup = source.isRadioButton = source.isCheckBox = 1;
    // The default is 1, unlike the flags above, so 0 is the value that proves a copy.
    source.extensionFlag = 0;
    expectThresholds<DbParameterInfo>(
        source, {{"allowDiscreteValues", 66, [](const DbParameterInfo& p) { return p.allowDiscreteValues == 1; }},
                 {"isPartOfGroup", 68, [](const DbParameterInfo& p) { return p.isPartOfGroup == 1; }},
                 {"groupNumber", 70, [](const DbParameterInfo& p) { return p.groupNumber == 3; }},
                 {"isMutuallyExclusiveGroup", 72, [](const DbParameterInfo& p) { return p.isMutuallyExclusiveGroup == 1; }},
                 {"isRadioButton", 74, [](const DbParameterInfo& p) { return p.isRadioButton == 1; }},
                 {"isCheckBox", 76, [](const DbParameterInfo& p) { return p.isCheckBox == 1; }},
                 {"extensionFlag", 78, [](const DbParameterInfo& p) { return p.extensionFlag == 0; }}});
    // 70 just reaches the group number. The check box needs 76 and extensionFlag 78, so they keep
    // their defaults 0 and 1 although the source holds 1 and 0.
    source.structSize = 70;
    DbParameterInfo copy(&source);
    EXPECT_EQ(copy.groupNumber, 3);
    EXPECT_EQ(copy.isCheckBox, 0);
    EXPECT_EQ(copy.extensionFlag, 1);
    ASSERT_NE(copy.defaultValue, nullptr);
    EXPECT_NE(copy.defaultValue->value, source.defaultValue->value);
    EXPECT_EQ(copy.defaultValue->asString(), u"north");
}

TEST(DbQueryOptions, LaterOptionsByVersion)
{
    DbQueryOptions source;
    source.maxRecordsToRead = 50;
    source.rangeInfoAddedFromLinkInfo = 1;
    // The modifications are a nested record that is missing below version 24, so the lambda tests
    // the pointer before it reads the prefix.
    source.queryMods = new DbQueryModifications();
    source.queryMods->wherePrefix = text(u"(");
    source.useRobustPlan = source.maintainPre9Behaviour = source.linkOrderingEnforced = 1;
    expectThresholds<DbQueryOptions>(
        source,
        {{"rangeInfoAddedFromLinkInfo", 16, [](const DbQueryOptions& o) { return o.rangeInfoAddedFromLinkInfo == 1; }},
         {"queryMods", 24, [](const DbQueryOptions& o) { return o.queryMods && str(o.queryMods->wherePrefix) == u"("; }},
         {"useRobustPlan", 26, [](const DbQueryOptions& o) { return o.useRobustPlan == 1; }},
         {"maintainPre9Behaviour", 28, [](const DbQueryOptions& o) { return o.maintainPre9Behaviour == 1; }},
         {"linkOrderingEnforced", 30, [](const DbQueryOptions& o) { return o.linkOrderingEnforced == 1; }}});
}

TEST(SmallRecords, CodeFlagsAndTextTreeByVersion)
{
    DbCodeRecord code;
    code.code = 7;
    code.flag = 1;
    expectThresholds<DbCodeRecord>(code, {{"flag", 10, [](const DbCodeRecord& c) { return c.flag == 1; }}});
    code.structSize = 9;
    EXPECT_EQ(DbCodeRecord(&code).code, 7u);

    DbFlagsRecord flags;
    for (uint16_t i = 0; i < 6; ++i)
        flags.words[i] = static_cast<uint16_t>(i + 1);
    const DbFlagsRecord flagsCopy(&flags);
    // Word 2 arrives as 3 but word 3 is 0 instead of 4: the copy stops after the third word
    // although structSize was not lowered.
    EXPECT_EQ(flagsCopy.words[2], 3);
    EXPECT_EQ(flagsCopy.words[3], 0);

    DbTextTreeNode root;
    root.nodeName = text(u"root");
    root.nodeText = text(u"body");
    root.reservedValue = 5;
    root.nChildNodes = 2;
    root.childNodes = new DbTextTreeNode*[2]{new DbTextTreeNode(), nullptr};
    root.childNodes[0]->nodeName = text(u"child");
    expectThresholds<DbTextTreeNode>(root, {{"nodeText", 48, [](const DbTextTreeNode& n) { return n.nodeText != nullptr; }}});
    const DbTextTreeNode tree(&root);
    // This record does not pass on its reserved value, in contrast to DbInitializationInfo.
    EXPECT_EQ(tree.reservedValue, 0u);
    EXPECT_EQ(str(tree.childNodes[0]->nodeName), u"child");
    ASSERT_NE(tree.childNodes[1], nullptr); // a missing child is copied as a default node
    EXPECT_EQ(tree.childNodes[1]->nodeName, nullptr);
}

TEST(DbForeignKeyInfo, CopyFromNothingDiffersFromTheDefault)
{
    // A record built without arguments and one copied from null differ here: the first has join
    // type 1 and operator 4, the second 0 for both. linkInfo exists either way, so it needs no
    // null check.
    const DbForeignKeyInfo fresh;
    EXPECT_EQ(fresh.joinType, 1u);
    EXPECT_EQ(fresh.linkOperator, 4u);
    EXPECT_NE(fresh.linkInfo, nullptr);
    const DbForeignKeyInfo none(static_cast<const DbForeignKeyInfo*>(nullptr));
    EXPECT_EQ(none.joinType, 0u);
    EXPECT_EQ(none.linkOperator, 0u);
    EXPECT_NE(none.linkInfo, nullptr);

    DbForeignKeyInfo source;
    source.primaryKeyName = text(u"pk");
    source.linkInfo->fromTableName = text(u"Orders");
    source.linkInfo->nFields = 2;
    source.linkInfo->fromFieldNames = texts({u"a", u"b"});
    source.linkInfo->toFieldNames = texts({u"c", u"d"});
    const DbForeignKeyInfo copy(&source);
    EXPECT_EQ(str(copy.linkInfo->toFieldNames[1]), u"d");
    EXPECT_NE(copy.linkInfo, source.linkInfo);
}

TEST(FieldRecords, SortGroupTopNAndRangeAlwaysHoldFields)
{
    // No field was given to the source, and the copy still gets one, of unknown type and kind 1,
    // so its readers may dereference it.
    const DbSortFieldInfo withoutField;
    const DbSortFieldInfo sort(&withoutField);
    ASSERT_NE(sort.field, nullptr);
    EXPECT_EQ(sort.field->fieldType, static_cast<uint32_t>(unknownValueType));
    EXPECT_EQ(sort.field->fieldKind, 1u);
    DbFieldInfo field;
    field.name = text(u"Name");
    const DbSortFieldInfo descending(&field, false);
    EXPECT_EQ(descending.ascending, 0);
    EXPECT_EQ(str(descending.field->name), u"Name");
    const DbGroupFieldInfo group(&field);
    const DbGroupFieldInfo groupCopy(&group);
    EXPECT_EQ(str(groupCopy.field->name), u"Name");

    DbTopNInfo topN;
    topN.numToDo = 10;
    const DbTopNInfo topNCopy(&topN);
    EXPECT_NE(topNCopy.groupField, nullptr);
    EXPECT_EQ(topNCopy.numToDo, 10);

    DbRangeInfo range;
    const int32_t five = 5;
    range.value = new DbValue(int32sValue, const_cast<int32_t*>(&five), true);
    const DbRangeInfo rangeCopy(&range);
    ASSERT_NE(rangeCopy.field, nullptr);
    ASSERT_NE(rangeCopy.value, nullptr);
    EXPECT_EQ(rangeCopy.value->asInt32(0), 5u);
}

TEST(DbFieldBindingInfo, ByNameAndByOrdinal)
{
    DbFieldBindingInfo binding;
    // An ordinal is bound first so that bindByName has something to reset. The two ways exclude
    // each other: naming the field turns 7 back into 0, and binding by ordinal afterwards drops
    // the name.
    binding.bindByOrdinal(7);
    binding.bindByName(u"Region");
    EXPECT_EQ(binding.fieldOrdinal, 0u);
    EXPECT_EQ(binding.bindingMethod, static_cast<uint32_t>(DbBindFieldByName));
    EXPECT_EQ(str(binding.fieldName), u"Region");
    binding.bindByOrdinal(3);
    EXPECT_EQ(binding.fieldName, nullptr);
    EXPECT_EQ(binding.fieldOrdinal, 3u);
    EXPECT_EQ(binding.bindingMethod, static_cast<uint32_t>(DbBindFieldByOrdinal));
}

TEST(ServerFunctions, FourLevelsCopiedDeep)
{
    // One entry per level is enough to show a level that shares pointers instead of copying
    // objects. On each level the count and the array must agree, as the array itself does not know
    // its length.
    DbServerFunctionSupportInfo support;
    support.nCategories = 1;
    support.categories = new DbServerFunctionCategory*[1]{new DbServerFunctionCategory()};
    DbServerFunctionCategory& category = *support.categories[0];
    category.categoryName = text(u"String");
    category.nFunctions = 1;
    category.serverFunctions = new DbServerFunctionInfo*[1]{new DbServerFunctionInfo()};
    DbServerFunctionInfo& function = *category.serverFunctions[0];
    function.functionName = text(u"UPPER");
    function.nArguments = 1;
    function.arguments = new DbServerFnArgumentInfo*[1]{new DbServerFnArgumentInfo()};
    function.arguments[0]->argumentName = text(u"s");
    function.moreInfo = new DbServerFnAdditionalInfo();
    function.moreInfo->typeIndex = 2;
    function.moreInfo->nTypes = 1;
    function.moreInfo->typeMapList = new DBTypeMappingInfo*[1]{new DBTypeMappingInfo()};
    function.moreInfo->typeMapList[0]->nativeTypeName = text(u"VARCHAR");
    function.flags = 9;

    const DbServerFunctionSupportInfo copy(&support);
    const DbServerFunctionInfo& f = *copy.categories[0]->serverFunctions[0];
    EXPECT_EQ(str(f.functionName), u"UPPER");
    EXPECT_EQ(str(f.arguments[0]->argumentName), u"s");
    EXPECT_EQ(str(f.moreInfo->typeMapList[0]->nativeTypeName), u"VARCHAR");
    EXPECT_EQ(f.moreInfo->typeIndex, 2u);
    EXPECT_EQ(f.flags, 9u);
    EXPECT_NE(f.functionName, function.functionName);
}

// The names record owns its relationship and texts; it leaked them when it had no destructor.
TEST(DbRelationshipNames, ReleasesWhatItOwns)
{
    DbRelationshipNames names;
    names.relationshipInfo = new DbRelationshipInfo();
    names.relationshipInfo->relationshipName = text(u"OrderLines");
    names.firstName = text(u"Orders");
    names.secondName = text(u"Lines");
    const DbRelationshipNames copy(&names);
    EXPECT_EQ(str(copy.relationshipInfo->relationshipName), u"OrderLines");
    EXPECT_EQ(str(copy.secondName), u"Lines");
    const DbRelationshipNames empty(static_cast<const DbRelationshipNames*>(nullptr));
    // A null source leaves the relationship null, while DbForeignKeyInfo creates its linkInfo even
    // then.
    EXPECT_EQ(empty.relationshipInfo, nullptr);
}

TEST(DbIndexInfo, ColumnsCopied)
{
    DbIndexInfo index;
    index.name = text(u"pk_orders");
    index.nColumns = 2;
    index.columnNames = texts({u"id", u"line"});
    index.primaryKey = 1;
    const DbIndexInfo copy(&index);
    EXPECT_EQ(str(copy.columnNames[1]), u"line");
    EXPECT_EQ(copy.primaryKey, 1);
    DbFetchTableOptions options;
    EXPECT_EQ(options.includeAlias, 1);
    options.matchTableName = text(u"ORD%");
}
