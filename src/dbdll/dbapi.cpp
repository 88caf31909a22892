/*
 * Builds deep copies of the database layer's records and releases what they own. A copying
 * constructor takes a pointer to a record of its own type, accepts null, duplicates texts, arrays
 * and nested records, and assigns plain values directly. Members beyond a record's first layout
 * are read only if the source's structSize reaches their end, because a caller may pass a shorter
 * record whose memory stops earlier. structSize itself is not copied. Destructors hand arrays back
 * with the count stored beside them, so a count must not change while its array is held.
 */
#include "dbdll/dbapi.h"

#include "dbdll/dbassert.h"
#include "dbdll/propcoll.h"
#include "dbdll/recordcopy.h"

using namespace dbrecord;

namespace
{
constexpr const char kAssertSource[] = "dbapi";
// Passed to dbAssert as a fixed number rather than through __LINE__, so it stays the same when
// lines in this file move.
constexpr int kLogonPropertiesAssertLine = 88;
constexpr int kQualifiersAssertLine = 243;

// Version thresholds: the end of a member in its record, which a source's structSize must reach for
// the member to be copied.
constexpr uint32_t kInitProductCodeEnd = 52;
constexpr uint32_t kInitOemModeEnd = 52;
constexpr uint32_t kLogonBinaryDataEnd = 30;
constexpr uint32_t kLogonSessionEnd = 40;
// The table thresholds rise in the order the copy constructor tests them. A source with structSize
// 82 supplies externalIndexes (80) and maintainPre9Behaviour (82), but not fileName (96) or
// anything after it.
constexpr uint32_t kTableExternalIndexesEnd = 80;
constexpr uint32_t kTablePre9End = 82;
constexpr uint32_t kTableFileNameEnd = 96;
constexpr uint32_t kTableBinaryDataEnd = 110;
constexpr uint32_t kTableQualifiersDescriptionEnd = 120;
constexpr uint32_t kTableExtensionFlag1End = 122;
constexpr uint32_t kTableExtensionFlag2End = 124;
constexpr uint32_t kTablePropertiesEnd = 136;
constexpr uint32_t kFieldExtensionTextEnd = 80;
constexpr uint32_t kFieldExtensionCodeEnd = 84;
// The seven parameter thresholds are two bytes apart. A structSize of 70 passes 66, 68 and 70, so
// allowDiscreteValues, isPartOfGroup and groupNumber are copied and the remaining four members are
// not.
constexpr uint32_t kParamAllowDiscreteEnd = 66;
constexpr uint32_t kParamPartOfGroupEnd = 68;
constexpr uint32_t kParamGroupNumberEnd = 70;
constexpr uint32_t kParamExclusiveGroupEnd = 72;
constexpr uint32_t kParamRadioButtonEnd = 74;
constexpr uint32_t kParamCheckBoxEnd = 76;
constexpr uint32_t kParamExtensionFlagEnd = 78;
constexpr uint32_t kOptionsLinkInfoRangeEnd = 16;
constexpr uint32_t kOptionsQueryModsEnd = 24;
constexpr uint32_t kOptionsRobustPlanEnd = 26;
constexpr uint32_t kOptionsPre9End = 28;
constexpr uint32_t kOptionsLinkOrderingEnd = 30;
constexpr uint32_t kCodeRecordFlagEnd = 10;
constexpr uint32_t kTextNodeTextEnd = 48;

// Returns null when memory runs out, because the nothrow form of new does not throw on a failed
// allocation. The pointer belongs to the record that stores it, which gives it back through
// freeCollection.
DbPropertyCollection* newPropertyCollection()
{
    DbPropertyCollection* collection = new (std::nothrow) DbPropertyCollection();
    return collection;
}

// Takes the pointer by reference so that the owner's member ends up null. A second call on the
// same member then does nothing, since the clear is guarded and deleting null has no effect.
void freeCollection(DbPropertyCollection*& collection)
{
    if (collection)
        collection->clear();
    delete collection;
    collection = nullptr;
}

// Same pattern as freeCollection: clear the content first, while the object still exists, then
// delete it and null the owner's pointer. Null is accepted, which covers records that never
// received a value.
void freeValue(DbValue*& value)
{
    if (value)
        value->clear();
    delete value;
    value = nullptr;
}
} // namespace

// With a null source the body does nothing and the members stay as the class declares them. The
// two paths are duplicated because the destructor frees them; runtimeLocation is assigned directly
// and is not released there.
DbInitializationInfo::DbInitializationInfo(const DbInitializationInfo* source)
{
    if (!source)
        return;
    reservedValue = source->reservedValue;
    runtimeLocation = source->runtimeLocation;
    dllSearchPath = DupWideString(source->dllSearchPath);
    tempFilePath = DupWideString(source->tempFilePath);
    inThreadSafeMode = source->inThreadSafeMode;
    reservedFlag = source->reservedFlag;
    if (source->structSize >= kInitProductCodeEnd)
        productCode = source->productCode;
    if (source->structSize >= kInitOemModeEnd)
        OEMMode = source->OEMMode;
}

DbInitializationInfo::~DbInitializationInfo()
{
    freeText(dllSearchPath);
    freeText(tempFilePath);
}

// An empty logon record still gets a property collection, so callers can add to it straight away.
// The assertion reports the one case where that fails, an allocation that returned null.
DbLogonInfo::DbLogonInfo() : logonProperties(newPropertyCollection())
{
    if (!logonProperties)
        dbAssert(kAssertSource, kLogonPropertiesAssertLine, "logonProperties != NULL");
}

// The collection is set up before the null test, so even a null source produces a record with an
// empty collection. The source's own collection is copied when it has one.
DbLogonInfo::DbLogonInfo(const DbLogonInfo* source)
{
    logonProperties = source && source->logonProperties
                          ? new (std::nothrow) DbPropertyCollection(source->logonProperties)
                          : newPropertyCollection();
    if (!source)
        return;
    // The length and the pointer share one threshold, so they are taken together or not at all. A
    // source of 28 bytes would leave both untouched, while one of 30 supplies both.
    if (source->structSize >= kLogonBinaryDataEnd)
    {
        binaryDataLength = source->binaryDataLength;
        binaryData = copyBytes(source->binaryData, source->binaryDataLength);
    }
    // A source long enough to hold this member but with none set gives a DbValue of
    // unknownValueType instead of null. A shorter source leaves the member as the class declares
    // it.
    if (source->structSize >= kLogonSessionEnd)
        derurezoviSessionManager = source->derurezoviSessionManager
                                       ? new (std::nothrow) DbValue(source->derurezoviSessionManager)
                                       : new (std::nothrow) DbValue(unknownValueType);
}

DbLogonInfo::~DbLogonInfo()
{
    freeCollection(logonProperties);
    // The flag decides only whether the buffer is deleted; the pointer is cleared in both cases.
    // When the flag is set, binaryData must come from new[], since it is released with delete[].
    if (canFreeBinaryData)
        delete[] binaryData;
    binaryData = nullptr;
    freeValue(derurezoviSessionManager);
}

DbFetchTableOptions::~DbFetchTableOptions()
{
    freeText(matchTableName);
    freeText(matchOwnerName);
}

DbTableInfo::DbTableInfo() : tableProperties(newPropertyCollection()) {}

// Qualifier count first, then the arrays that depend on it, then the later members in order of
// their thresholds. The property collection is settled last because several different paths can
// leave it missing.
DbTableInfo::DbTableInfo(const DbTableInfo* source)
{
    if (source)
    {
        tableName = DupWideString(source->tableName);
        description = DupWideString(source->description);
        fullyQualifiedName = DupWideString(source->fullyQualifiedName);
        nQualifiers = source->nQualifiers;
        // A nonzero count promises an array, so a count without one is reported. A count of zero
        // with a null array is a normal table without qualifiers and raises nothing.
        if (nQualifiers && !source->qualifiers)
            dbAssert(kAssertSource, kQualifiersAssertLine, "otherTable->qualifiers != NULL");
        qualifiers = copyTexts(nQualifiers, source->qualifiers);
        tableType = source->tableType;
        alias = DupWideString(source->alias);
        isFlat = source->isFlat;
        isLinkable = source->isLinkable;
        const uint32_t version = source->structSize;
        if (version >= kTableExternalIndexesEnd)
            externalIndexes = DupWideString(source->externalIndexes);
        if (version >= kTablePre9End)
            maintainPre9Behaviour = source->maintainPre9Behaviour;
        if (version >= kTableFileNameEnd)
            fileName = DupWideString(source->fileName);
        if (version >= kTableBinaryDataEnd)
        {
            binaryDataLength = source->binaryDataLength;
            binaryData = copyBytes(source->binaryData, source->binaryDataLength);
        }
        // The descriptions run parallel to qualifiers and have no count of their own; nQualifiers
        // sizes both. The array is therefore copied only if the source is long enough, has
        // qualifiers and actually supplies descriptions.
        if (version >= kTableQualifiersDescriptionEnd && nQualifiers && source->qualifiersDescription)
            qualifiersDescription = copyTexts(nQualifiers, source->qualifiersDescription);
        if (version >= kTableExtensionFlag1End)
            extensionFlag1 = source->extensionFlag1;
        if (version >= kTableExtensionFlag2End)
            extensionFlag2 = source->extensionFlag2;
        if (version >= kTablePropertiesEnd && source->tableProperties)
            tableProperties = new (std::nothrow) DbPropertyCollection(source->tableProperties);
    }
    // Catches a null source, a source shorter than 136 bytes, a source without a collection, and a
    // copy whose allocation failed. In each case the table gets an empty collection instead, if
    // memory allows.
    if (!tableProperties)
        tableProperties = newPropertyCollection();
}

DbTableInfo::~DbTableInfo()
{
    freeText(tableName);
    freeText(description);
    freeText(fullyQualifiedName);
    freeText(alias);
    // nQualifiers is the length for both arrays here, so it has to keep the value it had when they
    // were filled.
    if (qualifiersDescription)
        freeTexts(nQualifiers, qualifiersDescription);
    freeTexts(nQualifiers, qualifiers);
    freeText(externalIndexes);
    freeText(fileName);
    if (canFreeBinaryData)
        delete[] binaryData;
    binaryData = nullptr;
    freeCollection(tableProperties);
}

// Goes through setText rather than assigning the pointer, because the destructor frees alias and
// so the record must hold text of its own.
void DbTableInfo::setAlias(const char16_t* newAlias) { setText(alias, newAlias); }

DbFieldInfo::DbFieldInfo(const DbFieldInfo* source)
{
    if (!source)
        return;
    // Unlike the texts below, table is carried over by plain assignment, and the destructor does
    // not release it.
    table = source->table;
    fieldKind = source->fieldKind;
    name = DupWideString(source->name);
    expression = DupWideString(source->expression);
    summaryOp = source->summaryOp;
    description = DupWideString(source->description);
    fieldType = source->fieldType;
    nBytesInField = source->nBytesInField;
    attributes = source->attributes;
    precision = source->precision;
    if (source->structSize >= kFieldExtensionTextEnd)
        extensionText = DupWideString(source->extensionText);
    if (source->structSize >= kFieldExtensionCodeEnd)
        extensionCode = source->extensionCode;
}

DbFieldInfo::~DbFieldInfo()
{
    freeText(name);
    freeText(expression);
    freeText(description);
    freeText(extensionText);
}

// Members up to the default value are read without a size test, so a source must be at least that
// long. Those after it are taken one by one as structSize allows.
DbParameterInfo::DbParameterInfo(const DbParameterInfo* source)
{
    if (!source)
        return;
    name = DupWideString(source->name);
    description = DupWideString(source->description);
    paramDirection = source->paramDirection;
    dataType = source->dataType;
    nBytesInField = source->nBytesInField;
    attributes = source->attributes;
    precision = source->precision;
    nullable = source->nullable;
    allowMultipleValues = source->allowMultipleValues;
    allowRanges = source->allowRanges;
    // A parameter without a default stays without one. No placeholder value is created here,
    // unlike the session manager in DbLogonInfo.
    if (source->defaultValue)
        defaultValue = new (std::nothrow) DbValue(source->defaultValue);
    const uint32_t version = source->structSize;
    if (version >= kParamAllowDiscreteEnd)
        allowDiscreteValues = source->allowDiscreteValues;
    if (version >= kParamPartOfGroupEnd)
        isPartOfGroup = source->isPartOfGroup;
    if (version >= kParamGroupNumberEnd)
        groupNumber = source->groupNumber;
    if (version >= kParamExclusiveGroupEnd)
        isMutuallyExclusiveGroup = source->isMutuallyExclusiveGroup;
    if (version >= kParamRadioButtonEnd)
        isRadioButton = source->isRadioButton;
    if (version >= kParamCheckBoxEnd)
        isCheckBox = source->isCheckBox;
    if (version >= kParamExtensionFlagEnd)
        extensionFlag = source->extensionFlag;
}

DbParameterInfo::~DbParameterInfo()
{
    freeText(name);
    freeText(description);
    freeValue(defaultValue);
}

DbIndexInfo::DbIndexInfo(const DbIndexInfo* source)
{
    if (!source)
        return;
    name = DupWideString(source->name);
    // The count is stored before the copy because the destructor later passes the same nColumns to
    // freeTexts.
    nColumns = source->nColumns;
    columnNames = copyTexts(nColumns, source->columnNames);
    primaryKey = source->primaryKey;
    uniqueValues = source->uniqueValues;
}

DbIndexInfo::~DbIndexInfo()
{
    freeText(name);
    freeTexts(nColumns, columnNames);
}

// Copies a link as two parallel arrays, where entry i of one side joins entry i of the other. A
// link without fields returns early and allocates no arrays.
DbTableLinkInfo::DbTableLinkInfo(const DbTableLinkInfo* source)
{
    if (!source)
        return;
    fromTableName = DupWideString(source->fromTableName);
    toTableName = DupWideString(source->toTableName);
    nFields = source->nFields;
    if (nFields == 0)
        return;
    // Both arrays first: when either is missing, no name is copied into the other.
    fromFieldNames = new (std::nothrow) char16_t*[nFields]();
    // The trailing parentheses set the new entries to null. If the other allocation fails and the
    // constructor returns early, the destructor still passes this array to freeTexts with nFields,
    // so its entries must not be indeterminate.
    toFieldNames = new (std::nothrow) char16_t*[nFields]();
    if (!fromFieldNames || !toFieldNames)
        return;
    for (uint32_t i = 0; i < nFields; ++i)
    {
        // A side missing from the source yields null names rather than a shorter array. With
        // nFields 2 and only fromFieldNames present, the copy holds two duplicated names on the
        // from side and two nulls on the to side.
        fromFieldNames[i] = source->fromFieldNames ? DupWideString(source->fromFieldNames[i]) : nullptr;
        toFieldNames[i] = source->toFieldNames ? DupWideString(source->toFieldNames[i]) : nullptr;
    }
}

DbTableLinkInfo::~DbTableLinkInfo()
{
    freeText(fromTableName);
    freeText(toTableName);
    freeTexts(nFields, fromFieldNames);
    freeTexts(nFields, toFieldNames);
}

DbForeignKeyInfo::DbForeignKeyInfo() : linkInfo(new (std::nothrow) DbTableLinkInfo()) {}

// A null source gives an empty link record and zeros, so the result has a linkInfo just as a
// default-constructed key does. Otherwise the link is copied, and this record frees its own copy.
DbForeignKeyInfo::DbForeignKeyInfo(const DbForeignKeyInfo* source)
{
    if (!source)
    {
        linkInfo = new (std::nothrow) DbTableLinkInfo();
        joinType = 0;
        linkOperator = 0;
        return;
    }
    primaryKeyName = DupWideString(source->primaryKeyName);
    foreignKeyName = DupWideString(source->foreignKeyName);
    linkInfo = copyRecord(source->linkInfo);
    joinType = source->joinType;
    linkOperator = source->linkOperator;
}

DbForeignKeyInfo::~DbForeignKeyInfo()
{
    freeText(primaryKeyName);
    freeText(foreignKeyName);
    freeRecord(linkInfo);
}

DbRelationshipInfo::DbRelationshipInfo() : linkInfo(new (std::nothrow) DbTableLinkInfo()) {}

// Follows DbForeignKeyInfo: a null source still produces an empty link record instead of leaving
// linkInfo unset.
DbRelationshipInfo::DbRelationshipInfo(const DbRelationshipInfo* source)
{
    if (!source)
    {
        linkInfo = new (std::nothrow) DbTableLinkInfo();
        return;
    }
    relationshipName = DupWideString(source->relationshipName);
    linkInfo = copyRecord(source->linkInfo);
    manditory = source->manditory;
}

DbRelationshipInfo::~DbRelationshipInfo()
{
    freeText(relationshipName);
    freeRecord(linkInfo);
}

DbRangeInfo::DbRangeInfo(const DbRangeInfo* source)
{
    if (!source)
        return;
    field = copyRecord(source->field);
    selectionOperator = source->selectionOperator;
    // Tests the copied field, not the source's. A range whose field is absent or could not be
    // copied therefore carries no value either, so a value is never held without the field it
    // applies to.
    if (source->value && field)
        value = new (std::nothrow) DbValue(source->value);
}

DbRangeInfo::~DbRangeInfo()
{
    freeRecord(field);
    freeValue(value);
}

DbSortFieldInfo::DbSortFieldInfo(const DbSortFieldInfo* source)
{
    if (!source)
        return;
    field = copyRecord(source->field);
    ascending = source->ascending;
}

// Copies sortField, so the caller keeps ownership of the record passed in. The bool is stored as 1
// or 0.
DbSortFieldInfo::DbSortFieldInfo(const DbFieldInfo* sortField, bool ascendingOrder)
    : field(copyRecord(sortField)), ascending(ascendingOrder ? 1 : 0)
{
}

DbSortFieldInfo::~DbSortFieldInfo() { freeRecord(field); }

DbGroupFieldInfo::DbGroupFieldInfo(const DbGroupFieldInfo* source)
{
    if (source)
        field = copyRecord(source->field);
}

// Also takes a copy and leaves the argument with the caller. A bare nullptr fits both this
// overload and the one above, so a null argument needs a typed pointer.
DbGroupFieldInfo::DbGroupFieldInfo(const DbFieldInfo* groupField) : field(copyRecord(groupField)) {}

DbGroupFieldInfo::~DbGroupFieldInfo() { freeRecord(field); }

// The group and summary fields become separate copies even if the source points both at one
// record, which lets the destructor free them independently.
DbTopNInfo::DbTopNInfo(const DbTopNInfo* source)
{
    if (!source)
        return;
    groupField = copyRecord(source->groupField);
    summaryField = copyRecord(source->summaryField);
    doTopN = source->doTopN;
    numToDo = source->numToDo;
    includeTies = source->includeTies;
    includeOthers = source->includeOthers;
}

DbTopNInfo::~DbTopNInfo()
{
    freeRecord(groupField);
    freeRecord(summaryField);
}

DbQueryModifications::DbQueryModifications(const DbQueryModifications* source)
{
    if (!source)
        return;
    overrideFrom = source->overrideFrom;
    fromPrefix = DupWideString(source->fromPrefix);
    fromSuffix = DupWideString(source->fromSuffix);
    overrideWhere = source->overrideWhere;
    wherePrefix = DupWideString(source->wherePrefix);
    whereSuffix = DupWideString(source->whereSuffix);
    overrideOrderBy = source->overrideOrderBy;
    orderByPrefix = DupWideString(source->orderByPrefix);
    orderBySuffix = DupWideString(source->orderBySuffix);
}

DbQueryModifications::~DbQueryModifications()
{
    // Loops over the addresses of the members, so freeText works on the member itself and not on a
    // copy of the pointer. A new text member has to be added here as well as in the constructor.
    for (char16_t** text : {&fromPrefix, &fromSuffix, &wherePrefix, &whereSuffix, &orderByPrefix, &orderBySuffix})
        freeText(*text);
}

// The first four members are read without a size test. A source with structSize 24 then adds
// rangeInfoAddedFromLinkInfo (16) and queryMods (24), but not useRobustPlan, which needs 26.
DbQueryOptions::DbQueryOptions(const DbQueryOptions* source)
{
    if (!source)
        return;
    maxRecordsToRead = source->maxRecordsToRead;
    asyncExecution = source->asyncExecution;
    scrollableCursorRequired = source->scrollableCursorRequired;
    bookmarksRequired = source->bookmarksRequired;
    const uint32_t version = source->structSize;
    if (version >= kOptionsLinkInfoRangeEnd)
        rangeInfoAddedFromLinkInfo = source->rangeInfoAddedFromLinkInfo;
    if (version >= kOptionsQueryModsEnd)
        queryMods = copyRecord(source->queryMods);
    if (version >= kOptionsRobustPlanEnd)
        useRobustPlan = source->useRobustPlan;
    if (version >= kOptionsPre9End)
        maintainPre9Behaviour = source->maintainPre9Behaviour;
    if (version >= kOptionsLinkOrderingEnd)
        linkOrderingEnforced = source->linkOrderingEnforced;
}

DbQueryOptions::~DbQueryOptions() { freeRecord(queryMods); }

DbFieldBindingInfo::~DbFieldBindingInfo() { freeText(fieldName); }

// Name and ordinal exclude each other. Binding by name resets the ordinal to 0, so a number from
// an earlier bindByOrdinal call does not linger beside the new name.
void DbFieldBindingInfo::bindByName(const char16_t* name)
{
    setText(fieldName, name);
    bindingMethod = DbBindFieldByName;
    fieldOrdinal = 0;
}

// The counterpart of bindByName: it frees the stored name before switching the method, so the
// record never keeps a name that the ordinal has replaced.
void DbFieldBindingInfo::bindByOrdinal(uint32_t ordinal)
{
    freeText(fieldName);
    fieldOrdinal = ordinal;
    bindingMethod = DbBindFieldByOrdinal;
}

DbServerFnArgumentInfo::DbServerFnArgumentInfo(const DbServerFnArgumentInfo* source)
{
    if (!source)
        return;
    argumentName = DupWideString(source->argumentName);
    dataType = source->dataType;
}

DbServerFnArgumentInfo::~DbServerFnArgumentInfo() { freeText(argumentName); }

DBTypeMappingInfo::DBTypeMappingInfo(const DBTypeMappingInfo* source)
{
    if (!source)
        return;
    nativeTypeName = DupWideString(source->nativeTypeName);
    mappedType = source->mappedType;
}

DBTypeMappingInfo::~DBTypeMappingInfo() { freeText(nativeTypeName); }

// nTypes is set first because it sizes the copy of typeMapList and is the count the destructor
// uses to release it.
DbServerFnAdditionalInfo::DbServerFnAdditionalInfo(const DbServerFnAdditionalInfo* source)
{
    if (!source)
        return;
    nTypes = source->nTypes;
    typeMapList = copyRecords(nTypes, source->typeMapList);
    typeIndex = source->typeIndex;
}

DbServerFnAdditionalInfo::~DbServerFnAdditionalInfo() { freeRecords(nTypes, typeMapList); }

// Middle level of the function tree: support info holds categories, categories hold functions, and
// a function holds arguments and optional extra type information. Each level stores its own count
// and frees its own children.
DbServerFunctionInfo::DbServerFunctionInfo(const DbServerFunctionInfo* source)
{
    if (!source)
        return;
    functionName = DupWideString(source->functionName);
    returnType = source->returnType;
    nArguments = source->nArguments;
    arguments = copyRecords(nArguments, source->arguments);
    // The extra information is optional. When the source has none, moreInfo stays as the class
    // declares it.
    if (source->moreInfo)
        moreInfo = copyRecord(source->moreInfo);
    flags = source->flags;
}

DbServerFunctionInfo::~DbServerFunctionInfo()
{
    freeText(functionName);
    freeRecords(nArguments, arguments);
    freeRecord(moreInfo);
}

DbServerFunctionCategory::DbServerFunctionCategory(const DbServerFunctionCategory* source)
{
    if (!source)
        return;
    categoryName = DupWideString(source->categoryName);
    nFunctions = source->nFunctions;
    serverFunctions = copyRecords(nFunctions, source->serverFunctions);
}

DbServerFunctionCategory::~DbServerFunctionCategory()
{
    freeText(categoryName);
    freeRecords(nFunctions, serverFunctions);
}

DbServerFunctionSupportInfo::DbServerFunctionSupportInfo(const DbServerFunctionSupportInfo* source)
{
    if (!source)
        return;
    nCategories = source->nCategories;
    categories = copyRecords(nCategories, source->categories);
}

DbServerFunctionSupportInfo::~DbServerFunctionSupportInfo() { freeRecords(nCategories, categories); }

DbFlagsRecord::DbFlagsRecord(const DbFlagsRecord* source)
{
    if (!source)
        return;
    for (int i = 0; i < 3; ++i)
        words[i] = source->words[i];
}

DbSwitchRecord::DbSwitchRecord(const DbSwitchRecord* source)
{
    if (source)
        flag = source->flag;
}

DbCodeRecord::DbCodeRecord(const DbCodeRecord* source)
{
    if (!source)
        return;
    code = source->code;
    // The flag ends at byte 10, so a source with structSize 8 supplies only the code.
    if (source->structSize >= kCodeRecordFlagEnd)
        flag = source->flag;
}

// The relationship record is copied along with the two names, so the result does not depend on the
// source staying alive.
DbRelationshipNames::DbRelationshipNames(const DbRelationshipNames* source)
{
    if (!source)
        return;
    relationshipInfo = copyRecord(source->relationshipInfo);
    firstName = DupWideString(source->firstName);
    secondName = DupWideString(source->secondName);
}

DbRelationshipNames::~DbRelationshipNames()
{
    freeRecord(relationshipInfo);
    freeText(firstName);
    freeText(secondName);
}

// Copies the node together with its child array, so the work grows with the size of the subtree
// below it.
DbTextTreeNode::DbTextTreeNode(const DbTextTreeNode* source)
{
    if (!source)
        return;
    nodeName = DupWideString(source->nodeName);
    nChildNodes = source->nChildNodes;
    childNodes = copyRecords(nChildNodes, source->childNodes);
    // The text was placed after the child members and has its own threshold. A source with
    // structSize 44 keeps its name and children but yields no text, while 48 includes it.
    if (source->structSize >= kTextNodeTextEnd)
        nodeText = DupWideString(source->nodeText);
}

DbTextTreeNode::~DbTextTreeNode()
{
    freeText(nodeName);
    freeRecords(nChildNodes, childNodes);
    freeText(nodeText);
}
