// The driver-API records: plain versioned records that mirror the driver interface's structures
// member for member. Every record but DbQueryModifications starts with structSize, the size of the
// version its writer knows; a copy takes a member added in a later version only when the source's
// structSize reaches that member's threshold. Copies are deep (texts duplicated, owned records copied),
// are made from a pointer to the source (null: the default record), and own everything they hold; a
// failed allocation leaves that member null. The records are not assignable. One thread at a time.
#pragma once

#include "dbdll/dbvalue.h"

#include <cstdint>

// A forward declaration is enough here because the records hold only pointers to this type. Code
// that creates, deletes or looks into a collection needs the full definition.
struct DbPropertyCollection;

// An owned byte block; the record releases it only while canFreeBinaryData is set.
struct DbBinaryData
{
    BYTE* binaryData = nullptr;
    uint32_t binaryDataLength = 0;
    // Starts set, so a block assigned to binaryData counts as the record's own unless the writer
    // clears this flag. Clear it before lending the record a block that belongs to someone else.
    DbBool canFreeBinaryData = 1;
};

struct DbInitializationInfo
{
    // This is the size of the driver's structure, not sizeof of the record, and the two can
    // differ: DbSizeRecord declares 8 but holds a single 4-byte member. Set structSize from this
    // constant. When a member is added in a later version, raise the constant with it, or copies
    // will take the new member as absent.
    static constexpr uint32_t kStructSize = 56;
    // Initialised to the current version, so a record built in this code counts as complete. A
    // record written by an older caller carries a smaller value, and the members beyond that size
    // must not be read from it.
    uint32_t structSize = kStructSize;
    uint64_t reservedValue = 0;
    uint32_t runtimeLocation = 1;
    char16_t* dllSearchPath = nullptr;
    char16_t* tempFilePath = nullptr;
    DbBool inThreadSafeMode = 0;
    DbBool reservedFlag = 0;
    uint32_t productCode = 0;
    uint32_t OEMMode = 0;

    DbInitializationInfo() = default;
    // Copying goes through a pointer, as in DbInitializationInfo copy(&other), which keeps it
    // visibly apart from an ordinary C++ copy. It is explicit, so a pointer does not silently turn
    // into a new record.
    explicit DbInitializationInfo(const DbInitializationInfo* source);
    ~DbInitializationInfo();
    // The implicit copy would duplicate the raw pointers, and both records would then release the
    // same texts. Deleting it turns such a copy into a compile error; the other owning records
    // follow the same pattern.
    DbInitializationInfo(const DbInitializationInfo&) = delete;
    DbInitializationInfo& operator=(const DbInitializationInfo&) = delete;
};

struct DbLogonInfo
{
    static constexpr uint32_t kStructSize = 40;
    uint32_t structSize = kStructSize;
    DbPropertyCollection* logonProperties = nullptr; // always one, unless it could not be allocated
    BYTE* binaryData = nullptr;
    uint32_t binaryDataLength = 0;
    DbBool canFreeBinaryData = 1;
    DbValue* derurezoviSessionManager = nullptr;

    // Unlike a defaulted constructor, this one has to allocate the property collection.
    // Construction can therefore finish with logonProperties null, which a caller must check
    // before using it.
    DbLogonInfo();
    explicit DbLogonInfo(const DbLogonInfo* source);
    ~DbLogonInfo();
    DbLogonInfo(const DbLogonInfo&) = delete;
    DbLogonInfo& operator=(const DbLogonInfo&) = delete;
};

// There is no constructor from a source and the plain copy is deleted, so a second set of options
// has to be filled member by member. The six include flags start at 1, which means a caller
// narrows the selection by clearing flags, not by setting them.
struct DbFetchTableOptions
{
    static constexpr uint32_t kStructSize = 56;
    uint32_t structSize = kStructSize;
    DbBool includeBaseTable = 1;
    DbBool includeView = 1;
    DbBool includeSystemTable = 1;
    DbBool includeSynonym = 1;
    DbBool includeStoredProcedure = 1;
    DbBool includeAlias = 1;
    uint32_t maxNTables = 0;
    char16_t* matchTableName = nullptr;
    char16_t* matchOwnerName = nullptr;
    DbBool countNTablesFirst = 0;
    uint32_t nTablesThreshold = 0;

    DbFetchTableOptions() = default;
    ~DbFetchTableOptions();
    DbFetchTableOptions(const DbFetchTableOptions&) = delete;
    DbFetchTableOptions& operator=(const DbFetchTableOptions&) = delete;
};

struct DbTableInfo
{
    static constexpr uint32_t kStructSize = 136;
    uint32_t structSize = kStructSize;
    char16_t* tableName = nullptr;
    char16_t* description = nullptr;
    char16_t* fullyQualifiedName = nullptr;
    // Set the count together with the array: a reader can tell the length of qualifiers from
    // nothing else.
    uint32_t nQualifiers = 0;
    char16_t** qualifiers = nullptr;
    uint32_t tableType = 1;
    char16_t* alias = nullptr;
    DbBool isFlat = 0;
    DbBool isLinkable = 0;
    char16_t* externalIndexes = nullptr;
    DbBool maintainPre9Behaviour = 0;
    char16_t* fileName = nullptr;
    BYTE* binaryData = nullptr;
    uint32_t binaryDataLength = 0;
    DbBool canFreeBinaryData = 1;
    // The record has no separate count for this array; nQualifiers is the only qualifier count it
    // carries.
    char16_t** qualifiersDescription = nullptr;
    DbBool extensionFlag1 = 0;
    DbBool extensionFlag2 = 0;
    DbPropertyCollection* tableProperties = nullptr; // always one, unless it could not be allocated

    // Allocates tableProperties, so even a default record owns memory and must be destroyed.
    DbTableInfo();
    explicit DbTableInfo(const DbTableInfo* source);
    ~DbTableInfo();
    DbTableInfo(const DbTableInfo&) = delete;
    DbTableInfo& operator=(const DbTableInfo&) = delete;

    // Use this to change the alias. The record owns the current text, so assigning the pointer
    // directly would lose the only reference to it.
    void setAlias(const char16_t* newAlias);
};

struct DbFieldInfo
{
    // With 8-byte pointers the members and their padding add up to exactly 88 bytes, so inserting
    // or reordering a member shifts the layout that is shared with the driver interface.
    static constexpr uint32_t kStructSize = 88;
    uint32_t structSize = kStructSize;
    // Since the pointer is borrowed, the table has to outlive each use of it through this record.
    // Deleting the field leaves the table alone, and several fields can point to one table.
    DbTableInfo* table = nullptr; // not owned: the query definition's or the caller's table
    uint32_t fieldKind = 1;
    char16_t* name = nullptr;
    char16_t* expression = nullptr;
    uint32_t summaryOp = 0;
    char16_t* description = nullptr;
    uint32_t fieldType = unknownValueType;
    uint32_t nBytesInField = 0;
    uint32_t attributes = 0;
    uint32_t precision = 0;
    char16_t* extensionText = nullptr;
    uint32_t extensionCode = 0;

    DbFieldInfo() = default;
    explicit DbFieldInfo(const DbFieldInfo* source);
    ~DbFieldInfo();
    DbFieldInfo(const DbFieldInfo&) = delete;
    DbFieldInfo& operator=(const DbFieldInfo&) = delete;
};

struct DbParameterInfo
{
    static constexpr uint32_t kStructSize = 80;
    uint32_t structSize = kStructSize;
    char16_t* name = nullptr;
    char16_t* description = nullptr;
    uint32_t paramDirection = 0;
    uint32_t dataType = unknownValueType;
    uint32_t nBytesInField = 0;
    uint32_t attributes = 0;
    uint32_t precision = 0;
    DbBool nullable = 0;
    DbBool allowMultipleValues = 0;
    DbBool allowRanges = 0;
    // Owned by the record, and null until a default is supplied, so check it before reading the
    // value.
    DbValue* defaultValue = nullptr;
    DbBool allowDiscreteValues = 0;
    DbBool isPartOfGroup = 0;
    uint16_t groupNumber = 0;
    DbBool isMutuallyExclusiveGroup = 0;
    DbBool isRadioButton = 0;
    DbBool isCheckBox = 0;
    DbBool extensionFlag = 1;

    DbParameterInfo() = default;
    explicit DbParameterInfo(const DbParameterInfo* source);
    ~DbParameterInfo();
    DbParameterInfo(const DbParameterInfo&) = delete;
    DbParameterInfo& operator=(const DbParameterInfo&) = delete;
};

struct DbIndexInfo
{
    static constexpr uint32_t kStructSize = 40;
    uint32_t structSize = kStructSize;
    char16_t* name = nullptr;
    uint32_t nColumns = 0;
    // An array of nColumns separately allocated texts. Releasing it takes two steps, the texts
    // first and then the array, so nColumns must still be right when the record is destroyed.
    char16_t** columnNames = nullptr;
    DbBool primaryKey = 0;
    DbBool uniqueValues = 0;

    DbIndexInfo() = default;
    explicit DbIndexInfo(const DbIndexInfo* source);
    ~DbIndexInfo();
    DbIndexInfo(const DbIndexInfo&) = delete;
    DbIndexInfo& operator=(const DbIndexInfo&) = delete;
};

struct DbTableLinkInfo
{
    static constexpr uint32_t kStructSize = 48;
    uint32_t structSize = kStructSize;
    char16_t* fromTableName = nullptr;
    char16_t* toTableName = nullptr;
    // The only count in this record, so it covers both name arrays. Entry i of fromFieldNames
    // pairs with entry i of toFieldNames, and changing one array without the other breaks the
    // pairing.
    uint32_t nFields = 0;
    char16_t** fromFieldNames = nullptr;
    char16_t** toFieldNames = nullptr;

    DbTableLinkInfo() = default;
    explicit DbTableLinkInfo(const DbTableLinkInfo* source);
    ~DbTableLinkInfo();
    DbTableLinkInfo(const DbTableLinkInfo&) = delete;
    DbTableLinkInfo& operator=(const DbTableLinkInfo&) = delete;
};

struct DbForeignKeyInfo
{
    static constexpr uint32_t kStructSize = 40;
    uint32_t structSize = kStructSize;
    char16_t* primaryKeyName = nullptr;
    char16_t* foreignKeyName = nullptr;
    // An owned record, not a borrowed one: copying a foreign key copies its link as well. It can
    // be null after a failed allocation.
    DbTableLinkInfo* linkInfo = nullptr;
    uint32_t joinType = 1;
    uint32_t linkOperator = 4;

    DbForeignKeyInfo();
    // A null source gives join type and link operator 0, not the defaults 1 and 4.
    explicit DbForeignKeyInfo(const DbForeignKeyInfo* source);
    ~DbForeignKeyInfo();
    DbForeignKeyInfo(const DbForeignKeyInfo&) = delete;
    DbForeignKeyInfo& operator=(const DbForeignKeyInfo&) = delete;
};

struct DbRelationshipInfo
{
    static constexpr uint32_t kStructSize = 32;
    uint32_t structSize = kStructSize;
    char16_t* relationshipName = nullptr;
    DbTableLinkInfo* linkInfo = nullptr;
    DbBool manditory = 0;

    DbRelationshipInfo();
    explicit DbRelationshipInfo(const DbRelationshipInfo* source);
    ~DbRelationshipInfo();
    DbRelationshipInfo(const DbRelationshipInfo&) = delete;
    DbRelationshipInfo& operator=(const DbRelationshipInfo&) = delete;
};

struct DbRangeInfo
{
    static constexpr uint32_t kStructSize = 32;
    uint32_t structSize = kStructSize;
    // The field record is owned here, but the table that field points to is not. Destroying a
    // range therefore ends the field and leaves the table with its owner.
    DbFieldInfo* field = nullptr;
    uint32_t selectionOperator = 1;
    DbValue* value = nullptr;

    DbRangeInfo() = default;
    explicit DbRangeInfo(const DbRangeInfo* source);
    ~DbRangeInfo();
    DbRangeInfo(const DbRangeInfo&) = delete;
    DbRangeInfo& operator=(const DbRangeInfo&) = delete;
};

struct DbSortFieldInfo
{
    static constexpr uint32_t kStructSize = 24;
    uint32_t structSize = kStructSize;
    DbFieldInfo* field = nullptr;
    DbBool ascending = 1;

    DbSortFieldInfo() = default;
    explicit DbSortFieldInfo(const DbSortFieldInfo* source);
    // Builds the record around a field instead of from another sort record. The field comes in as
    // const and belongs to the caller, while the member holds the record's own field.
    DbSortFieldInfo(const DbFieldInfo* sortField, bool ascendingOrder);
    ~DbSortFieldInfo();
    DbSortFieldInfo(const DbSortFieldInfo&) = delete;
    DbSortFieldInfo& operator=(const DbSortFieldInfo&) = delete;
};

struct DbGroupFieldInfo
{
    static constexpr uint32_t kStructSize = 16;
    uint32_t structSize = kStructSize;
    DbFieldInfo* field = nullptr;

    DbGroupFieldInfo() = default;
    // This overload and the next both take a single pointer, so a literal nullptr is ambiguous and
    // does not compile. Pass a typed null pointer to choose the record copy or the field form.
    explicit DbGroupFieldInfo(const DbGroupFieldInfo* source);
    explicit DbGroupFieldInfo(const DbFieldInfo* groupField);
    ~DbGroupFieldInfo();
    DbGroupFieldInfo(const DbGroupFieldInfo&) = delete;
    DbGroupFieldInfo& operator=(const DbGroupFieldInfo&) = delete;
};

struct DbTopNInfo
{
    static constexpr uint32_t kStructSize = 48;
    uint32_t structSize = kStructSize;
    DbFieldInfo* groupField = nullptr;
    DbFieldInfo* summaryField = nullptr;
    DbBool doTopN = 1;
    // Signed, unlike the counts in the other records, because the default is -1. Storing it in an
    // unsigned variable would turn that default into 4294967295.
    int32_t numToDo = -1;
    DbBool includeTies = 0;
    DbBool includeOthers = 0;

    DbTopNInfo() = default;
    explicit DbTopNInfo(const DbTopNInfo* source);
    ~DbTopNInfo();
    DbTopNInfo(const DbTopNInfo&) = delete;
    DbTopNInfo& operator=(const DbTopNInfo&) = delete;
};

// With no structSize, nothing tells a reader which members the writer knows. A member added here
// would be read from older records too, so the writers and readers of this record have to change
// together.
struct DbQueryModifications
{
    DbBool overrideFrom = 0;
    char16_t* fromPrefix = nullptr;
    char16_t* fromSuffix = nullptr;
    DbBool overrideWhere = 0;
    char16_t* wherePrefix = nullptr;
    char16_t* whereSuffix = nullptr;
    DbBool overrideOrderBy = 0;
    char16_t* orderByPrefix = nullptr;
    char16_t* orderBySuffix = nullptr;

    DbQueryModifications() = default;
    explicit DbQueryModifications(const DbQueryModifications* source);
    ~DbQueryModifications();
    DbQueryModifications(const DbQueryModifications&) = delete;
    DbQueryModifications& operator=(const DbQueryModifications&) = delete;
};

struct DbQueryOptions
{
    static constexpr uint32_t kStructSize = 32;
    uint32_t structSize = kStructSize;
    uint32_t maxRecordsToRead = 0;
    DbBool asyncExecution = 0;
    DbBool scrollableCursorRequired = 0;
    DbBool bookmarksRequired = 0;
    DbBool rangeInfoAddedFromLinkInfo = 0;
    // Owned and null by default, meaning no modifications record is present. Test the pointer
    // before looking at the override flags.
    DbQueryModifications* queryMods = nullptr;
    DbBool useRobustPlan = 0;
    DbBool maintainPre9Behaviour = 0;
    DbBool linkOrderingEnforced = 0;

    DbQueryOptions() = default;
    explicit DbQueryOptions(const DbQueryOptions* source);
    ~DbQueryOptions();
    DbQueryOptions(const DbQueryOptions&) = delete;
    DbQueryOptions& operator=(const DbQueryOptions&) = delete;
};

// The values start at 1, so a zero-filled record names neither method. The fixed uint32_t base
// gives the enumerators the same width as the bindingMethod member that stores them.
enum DbFieldBindingMethod : uint32_t
{
    DbBindFieldByOrdinal = 1,
    DbBindFieldByName = 2,
};

struct DbFieldBindingInfo
{
    static constexpr uint32_t kStructSize = 48;
    uint32_t structSize = kStructSize;
    uint32_t bindingMethod = DbBindFieldByOrdinal;
    uint32_t fieldOrdinal = 0;
    // Owned text. Go through bindByName to change it, since overwriting the pointer would lose the
    // old text.
    char16_t* fieldName = nullptr;
    DbBool caseSensitive = 0;
    uint32_t occurence = 0;
    uint64_t reservedValue = 0;
    uint32_t reservedCode = 0;
    uint32_t fieldType = unknownValueType;

    DbFieldBindingInfo() = default;
    ~DbFieldBindingInfo();
    DbFieldBindingInfo(const DbFieldBindingInfo&) = delete;
    DbFieldBindingInfo& operator=(const DbFieldBindingInfo&) = delete;

    void bindByName(const char16_t* name);
    void bindByOrdinal(uint32_t ordinal);
};

struct DbServerFnArgumentInfo
{
    static constexpr uint32_t kStructSize = 24;
    uint32_t structSize = kStructSize;
    char16_t* argumentName = nullptr;
    uint32_t dataType = unknownValueType;

    DbServerFnArgumentInfo() = default;
    explicit DbServerFnArgumentInfo(const DbServerFnArgumentInfo* source);
    ~DbServerFnArgumentInfo();
    DbServerFnArgumentInfo(const DbServerFnArgumentInfo&) = delete;
    DbServerFnArgumentInfo& operator=(const DbServerFnArgumentInfo&) = delete;
};

struct DBTypeMappingInfo
{
    static constexpr uint32_t kStructSize = 24;
    uint32_t structSize = kStructSize;
    char16_t* nativeTypeName = nullptr;
    uint32_t mappedType = unknownValueType;

    DBTypeMappingInfo() = default;
    explicit DBTypeMappingInfo(const DBTypeMappingInfo* source);
    ~DBTypeMappingInfo();
    DBTypeMappingInfo(const DBTypeMappingInfo&) = delete;
    DBTypeMappingInfo& operator=(const DBTypeMappingInfo&) = delete;
};

struct DbServerFnAdditionalInfo
{
    static constexpr uint32_t kStructSize = 24;
    uint32_t structSize = kStructSize;
    uint32_t nTypes = 0;
    // An array of pointers to separately owned mapping records, nTypes of them. A failed
    // allocation can leave a pointer null, so check entries before following them.
    DBTypeMappingInfo** typeMapList = nullptr;
    uint32_t typeIndex = 0;

    DbServerFnAdditionalInfo() = default;
    explicit DbServerFnAdditionalInfo(const DbServerFnAdditionalInfo* source);
    ~DbServerFnAdditionalInfo();
    DbServerFnAdditionalInfo(const DbServerFnAdditionalInfo&) = delete;
    DbServerFnAdditionalInfo& operator=(const DbServerFnAdditionalInfo&) = delete;
};

struct DbServerFunctionInfo
{
    static constexpr uint32_t kStructSize = 48;
    uint32_t structSize = kStructSize;
    char16_t* functionName = nullptr;
    uint32_t returnType = unknownValueType;
    uint32_t nArguments = 0;
    // Holds nArguments pointers to owned argument records. A deep copy duplicates the array and
    // the records behind it, so pointers taken from the source do not lead into the copy.
    DbServerFnArgumentInfo** arguments = nullptr;
    DbServerFnAdditionalInfo* moreInfo = nullptr;
    uint32_t flags = 0;

    DbServerFunctionInfo() = default;
    explicit DbServerFunctionInfo(const DbServerFunctionInfo* source);
    ~DbServerFunctionInfo();
    DbServerFunctionInfo(const DbServerFunctionInfo&) = delete;
    DbServerFunctionInfo& operator=(const DbServerFunctionInfo&) = delete;
};

struct DbServerFunctionCategory
{
    static constexpr uint32_t kStructSize = 32;
    uint32_t structSize = kStructSize;
    char16_t* categoryName = nullptr;
    uint32_t nFunctions = 0;
    // Functions belong to their category and categories to the support record, so deleting a
    // DbServerFunctionSupportInfo ends the whole hierarchy. Do not keep a function pointer beyond
    // that.
    DbServerFunctionInfo** serverFunctions = nullptr;

    DbServerFunctionCategory() = default;
    explicit DbServerFunctionCategory(const DbServerFunctionCategory* source);
    ~DbServerFunctionCategory();
    DbServerFunctionCategory(const DbServerFunctionCategory&) = delete;
    DbServerFunctionCategory& operator=(const DbServerFunctionCategory&) = delete;
};

struct DbServerFunctionSupportInfo
{
    static constexpr uint32_t kStructSize = 16;
    uint32_t structSize = kStructSize;
    uint32_t nCategories = 0;
    DbServerFunctionCategory** categories = nullptr;

    DbServerFunctionSupportInfo() = default;
    explicit DbServerFunctionSupportInfo(const DbServerFunctionSupportInfo* source);
    ~DbServerFunctionSupportInfo();
    DbServerFunctionSupportInfo(const DbServerFunctionSupportInfo&) = delete;
    DbServerFunctionSupportInfo& operator=(const DbServerFunctionSupportInfo&) = delete;
};

struct DbReadRecordOptions
{
    static constexpr uint32_t kStructSize = 8;
    uint32_t structSize = kStructSize;
    DbBool atStartOfRowset = 0;
};

struct DbRelationshipValue
{
    static constexpr uint32_t kStructSize = 24;
    uint32_t structSize = kStructSize;
    // The plain struct copy remains available here and duplicates just this pointer and the
    // handle. The copies then refer to the same relationship record, which has to outlive them.
    DbRelationshipInfo* relationshipInfo = nullptr; // not owned
    uint64_t parentRowsetHandle = 0;
};

struct DbFlagsRecord
{
    static constexpr uint32_t kStructSize = 16;
    uint32_t structSize = kStructSize;
    uint16_t words[6] = {};

    // The implicit copy still exists and differs from the pointer form below. For words
    // 1,2,3,4,5,6, DbFlagsRecord b = a keeps all six, whereas DbFlagsRecord b(&a) gives
    // 1,2,3,0,0,0.
    DbFlagsRecord() = default;
    // Takes the first three words; the others stay 0.
    explicit DbFlagsRecord(const DbFlagsRecord* source);
};

struct DbSwitchRecord
{
    static constexpr uint32_t kStructSize = 16;
    uint32_t structSize = kStructSize;
    DbBool flag = 1;

    DbSwitchRecord() = default;
    explicit DbSwitchRecord(const DbSwitchRecord* source);
};

struct DbCodeRecord
{
    static constexpr uint32_t kStructSize = 16;
    uint32_t structSize = kStructSize;
    uint32_t code = 0;
    DbBool flag = 0;

    DbCodeRecord() = default;
    explicit DbCodeRecord(const DbCodeRecord* source);
};

struct DbSizeRecord
{
    static constexpr uint32_t kStructSize = 8;
    uint32_t structSize = kStructSize;
};

struct DbRelationshipNames
{
    static constexpr uint32_t kStructSize = 32;
    uint32_t structSize = kStructSize;
    DbRelationshipInfo* relationshipInfo = nullptr;
    char16_t* firstName = nullptr;
    char16_t* secondName = nullptr;

    DbRelationshipNames() = default;
    explicit DbRelationshipNames(const DbRelationshipNames* source);
    ~DbRelationshipNames();
    DbRelationshipNames(const DbRelationshipNames&) = delete;
    DbRelationshipNames& operator=(const DbRelationshipNames&) = delete;
};

struct DbTextTreeNode
{
    static constexpr uint32_t kStructSize = 48;
    uint32_t structSize = kStructSize;
    char16_t* nodeName = nullptr;
    uint64_t reservedValue = 0; // never copied
    uint32_t nChildNodes = 0;
    // Children are nodes of the same type, owned through nChildNodes pointers. A copy of one node
    // thus takes its whole subtree, and destroying a node ends its descendants.
    DbTextTreeNode** childNodes = nullptr;
    char16_t* nodeText = nullptr;

    DbTextTreeNode() = default;
    explicit DbTextTreeNode(const DbTextTreeNode* source);
    ~DbTextTreeNode();
    DbTextTreeNode(const DbTextTreeNode&) = delete;
    DbTextTreeNode& operator=(const DbTextTreeNode&) = delete;
};
