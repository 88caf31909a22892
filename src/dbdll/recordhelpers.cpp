/*
 * Serves drivers with stateless checks and builders over the shared records: two connections are
 * compared through their property collections, property sets are searched and trimmed, and tables
 * are filtered by type and name. Property comparisons go through one helper that reads both sides
 * as text. Preparing a query definition copies the table and parameters, then pairs each parameter
 * with a caller's input or with a default chosen by its data type. Value comparison recurses
 * through ranges and multiple values down to single values. Records are allocated without
 * throwing, so failures show as null pointers and result codes.
 */
#include "dbdll/recordhelpers.h"

#include "dbdll/dbassert.h"
#include "dbdll/textutil.h"
#include "dbdll/valuebuffer.h"
#include "module/moduleglobals.h"
#include "module/resdllmgr.h"

#include <new>

namespace
{
// Goes to dbAssert with one of the fixed numbers below, which identify the failing check; being
// constants, they do not shift when lines are added to this file.
constexpr const char kAssertSource[] = "dbdllcommon";
constexpr int kTableTypeAssertLine = 823;
constexpr int kCompareKindAssertLine = 452;
constexpr int kFindNamesAssertLine = 1091;
constexpr int kRemoveNamesAssertLine = 1123;
constexpr int kErrorSlotAssertLine = 1140;

constexpr const char16_t kServer[] = u"Server";
constexpr const char16_t kDatabase[] = u"Database";
constexpr const char16_t kUserId[] = u"User ID";
constexpr const char16_t kPassword[] = u"Password";
constexpr const char16_t kMaxRowFetchLimit[] = u"MaxRowFetchLimit";
constexpr const char16_t kMaxTimeFetchLimit[] = u"MaxTimeFetchLimit";
constexpr char16_t kLikeOne = u'_', kLikeAny = u'%', kLikeEscape = u'\\';
// Compared with paramDirection; only parameters with one of these two directions consume a
// caller's input value.
constexpr uint32_t kInputParameter = 1;
constexpr uint32_t kInputOutputParameter = 3;

// A property's text as its value holds it: a text, or any other single value converted to one.
SWCharString valueText(const DbValue* value)
{
    // A missing value reads as an empty text, so a property that one side lacks can equal an empty
    // one on the other.
    return value ? value->asString() : SWCharString();
}

bool valuesEqual(const char16_t* name, const DbPropertyCollection& first, const DbPropertyCollection& second,
                 bool caseSensitive, int16_t& present)
{
    const DbValue* a = first.findPropertyValue(name, 0);
    const DbValue* b = second.findPropertyValue(name, 0);
    // A null value alone does not prove absence, since a property may be there without one; only
    // when neither value nor property is found on both sides is present set to 0, and the two then
    // count as equal.
    if (!a && !b && !first.findProperty(name, 0) && !second.findProperty(name, 0))
    {
        present = 0;
        return true;
    }
    present = 1;
    const SWCharString ta = valueText(a), tb = valueText(b);
    return caseSensitive ? ta == tb : ta.compareNoCase(tb) == 0;
}

uint32_t fetchLimit(const DbLogonInfo& logon, const char16_t* name)
{
    // A missing logon collection, a missing property and a value that is not single all end in 0,
    // so callers cannot tell an absent limit from a stored 0.
    const DbValue* value = logon.logonProperties ? logon.logonProperties->findPropertyValue(name, 0) : nullptr;
    if (!value || !value->isSingle())
        return 0;
    return value->asInt32(0);
}

// Names compared as texts of type 11, case counting; a missing name sorts as a missing value.
bool sameText(const char16_t* a, const char16_t* b)
{
    // The final 1 asks for case to count, whatever the caller of DbValuesEqual chose for its own
    // texts.
    return CompareDbValues(a, b, stringValue, 1) == 0;
}
} // namespace

int16_t PropertyValuesEqual(SWCharString name, const DbPropertyCollection* first, const DbPropertyCollection* second,
                            int16_t& present)
{
    present = 0;
    // Two missing collections are equal, but a missing one differs from an existing one even if
    // that is empty; present stays 0 in both cases.
    if (!first || !second)
        return first == second ? 1 : 0;
    return valuesEqual(name.c_str(), *first, *second, false, present) ? 1 : 0;
}

int16_t SameConnectionProperties(const DbPropertyCollection* first, const DbPropertyCollection* second,
                                 int16_t compareCredentials)
{
    // Two missing collections do not count as the same connection here, unlike in
    // PropertyValuesEqual.
    if (!first || !second)
        return 0;
    int16_t present = 0;
    bool same = valuesEqual(kServer, *first, *second, false, present);
    // The comparison stands before "&& same", so it runs even after a mismatch and an earlier
    // false is still kept.
    same = valuesEqual(kDatabase, *first, *second, false, present) && same;
    if (compareCredentials)
    {
        // User IDs match regardless of case while passwords must match exactly: "Admin" equals
        // "ADMIN" as a user ID but not as a password.
        same = valuesEqual(kUserId, *first, *second, false, present) && same;
        same = valuesEqual(kPassword, *first, *second, true, present) && same;
    }
    return same ? 1 : 0;
}

int16_t PropertyTextEquals(const DbPropertyCollection* first, const DbPropertyCollection* second, const char16_t* name)
{
    if (!first || !second)
        return 0;
    const DbProperty* a = first->findProperty(name, 0);
    const DbProperty* b = second->findProperty(name, 0);
    // Stricter than PropertyValuesEqual: a property missing on either side makes the result 0, and
    // the texts below are compared with case counting.
    if (!a || !b)
        return 0;
    SWCharString ta, tb;
    a->getValueText(ta);
    b->getValueText(tb);
    return ta == tb ? 1 : 0;
}

uint32_t GetMaxRowFetchLimit(const DbLogonInfo& logon) { return fetchLimit(logon, kMaxRowFetchLimit); }

uint32_t GetMaxTimeFetchLimit(const DbLogonInfo& logon) { return fetchLimit(logon, kMaxTimeFetchLimit); }

DbProperty* FindPropertyByAnyName(const DbPropertyCollection& collection, const char16_t* const* names, uint32_t count)
{
    // A null array is accepted when count is 0; the loop is then skipped and the result is null.
    if (!names && count > 0)
    {
        dbAssert(kAssertSource, kFindNamesAssertLine, "FALSE");
        return nullptr;
    }
    DbProperty* best = nullptr;
    uint32_t bestIndex = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t index = 0;
        DbProperty* found = collection.findProperty(names[i], 0, &index);
        // The match with the highest index wins, not the first name in the list, and on a tie the
        // later name wins. Matches at 4, 2 and 4 for three names select the third. The index
        // counts within the collection that held the match, which may be a child collection.
        if (found && (!best || index >= bestIndex))
        {
            best = found;
            bestIndex = index;
        }
    }
    return best;
}

void RemoveProperties(DbPropertyCollection& collection, const char16_t* const* names, uint32_t count)
{
    if (!names && count > 0)
    {
        dbAssert(kAssertSource, kRemoveNamesAssertLine, "FALSE");
        return;
    }
    // Each name is looked up afresh, so positions shifting after one removal do not disturb the
    // next.
    for (uint32_t i = 0; i < count; ++i)
        collection.remove(names[i], nullptr);
}

int32_t SetErrorInfoFromResource(uint32_t code, uint32_t resourceId, SWCharString locale, const DbErrorInfo* chained,
                                 DbErrorInfo** errorSlot)
{
    // Without a slot there is nowhere to leave a record, but the caller still gets its code back.
    if (!errorSlot)
    {
        dbAssert(kAssertSource, kErrorSlotAssertLine, "ppErrorInfo != NULL");
        return static_cast<int32_t>(code);
    }
    // The chained error is copied before the old chain goes: it may be part of it.
    DbErrorInfo* record = new (std::nothrow) DbErrorInfo();
    if (record)
    {
        // Without the resource manager there is no message, as for a string that is not there.
        const SWCharString message =
            g_resourceStringManager ? g_resourceStringManager->LoadStringForLocale(resourceId, locale) : SWCharString();
        SetDbErrorInfo(*record, code, message.c_str(), chained);
    }
    // The old chain goes even when the new record could not be allocated; the slot is then null
    // and does not keep an outdated error beside the out-of-memory result.
    delete *errorSlot;
    *errorSlot = record;
    return record ? static_cast<int32_t>(code) : DbResult_OutOfMemory;
}

int16_t MatchesFetchTableOptions(const DbFetchTableOptions* options, int32_t tableType, const char16_t* tableName,
                                 const char16_t* ownerName)
{
    if (!tableName)
        return 0;
    // Tested before the type switch, so without options a named table of any type number is
    // accepted.
    if (!options)
        return 1;
    const DbBool* include = nullptr;
    switch (tableType)
    {
    case 1: include = &options->includeBaseTable; break;
    case 2: include = &options->includeView; break;
    case 3: include = &options->includeSystemTable; break;
    case 4: include = &options->includeSynonym; break;
    case 5: include = &options->includeStoredProcedure; break;
    case 6: include = &options->includeAlias; break;
    default:
        dbAssert(kAssertSource, kTableTypeAssertLine, "false");
        return 0;
    }
    // The type filter comes first: a type that is switched off is rejected before any pattern is
    // looked at.
    if (!*include)
        return 0;
    // A null or empty pattern accepts every name. In a pattern "_" stands for one character, "%"
    // for any run and "\" escapes either: "CUST_%" accepts "CUST01", with "_" taking the 0 and "%"
    // the 1.
    if (options->matchTableName && *options->matchTableName &&
        !MatchLikePattern(tableName, options->matchTableName, 0, kLikeOne, kLikeAny, kLikeEscape))
        return 0;
    // A table without an owner name passes even when an owner pattern is set.
    if (!ownerName || !options->matchOwnerName || !*options->matchOwnerName)
        return 1;
    return MatchLikePattern(ownerName, options->matchOwnerName, 0, kLikeOne, kLikeAny, kLikeEscape);
}

int32_t InitQueryDefinitionForTable(DbQueryDefinition* definition, const DbTableInfo& table, const uint32_t* nParameters,
                                    DbParameterInfo* const* parameters, DbValue* const* inputValues,
                                    uint32_t nInputValues)
{
    if (!definition)
        return DbResult_Unexpected;
    // The pointers below are overwritten without freeing what they held, so the definition must
    // arrive without tables or parameters. On a failure, whatever was built so far stays in the
    // definition for its owner to release.
    definition->nTables = 1;
    definition->tables = new (std::nothrow) DbTableInfo*[1]();
    if (!definition->tables)
        return DbResult_OutOfMemory;
    definition->tables[0] = new (std::nothrow) DbTableInfo(&table);
    if (!definition->tables[0])
        return DbResult_OutOfMemory;
    const uint32_t count = nParameters ? *nParameters : 0;
    definition->nParameters = count;
    // The trailing parentheses null all entries, so a return halfway leaves no wild pointers. A
    // count of 0 still yields a non-null array, so the null test below means only lack of memory.
    definition->parameters = new (std::nothrow) DbParameterInfo*[count]();
    definition->parameterInputValues = new (std::nothrow) DbValue*[count]();
    if (!definition->parameters || !definition->parameterInputValues)
        return DbResult_OutOfMemory;
    uint32_t nextInput = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A missing array or null entry counts as no source: the copy is built from null and the
        // direction is taken as 0, which consumes no input.
        const DbParameterInfo* parameter = parameters ? parameters[i] : nullptr;
        definition->parameters[i] = new (std::nothrow) DbParameterInfo(parameter);
        if (!definition->parameters[i])
            return DbResult_OutOfMemory;
        DbValue* value = nullptr;
        // Whether inputValues is null picks the mode: with an array, unmatched parameters keep an
        // empty value; without one, each known parameter gets its type's default.
        if (inputValues)
        {
            // nextInput advances only when an input is used. With directions 1, 2, 3 and two
            // inputs, the first parameter takes input 0, the second gets an empty value and the
            // third takes input 1.
            const uint32_t direction = parameter ? parameter->paramDirection : 0;
            // Only the inputs given are read: a parameter past them gets an empty value.
            if ((direction == kInputParameter || direction == kInputOutputParameter) && nextInput < nInputValues)
                value = new (std::nothrow) DbValue(inputValues[nextInput++]);
            else
                value = new (std::nothrow) DbValue(unknownValueType);
        }
        else if ((value = new (std::nothrow) DbValue(unknownValueType)) != nullptr && parameter)
            SetDefaultParameterValue(*parameter, *value);
        definition->parameterInputValues[i] = value;
    }
    return 0;
}

void FreeParameterArrays(uint32_t count, DbParameterInfo*** parameters, DbValue*** values)
{
    DbParameterInfo** p = parameters ? *parameters : nullptr;
    DbValue** v = values ? *values : nullptr;
    // Nothing is written when both arrays are already null, so a second call after a release does
    // no harm.
    if (!p && !v)
        return;
    // One count serves both arrays, so each array that is given must hold at least count entries;
    // null entries are fine to delete.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (p)
            delete p[i];
        if (v)
            delete v[i];
    }
    delete[] p;
    delete[] v;
    // Nulling the caller's pointers keeps them from being used or freed again.
    if (parameters)
        *parameters = nullptr;
    if (values)
        *values = nullptr;
}

bool DbValuesEqual(const DbValue* first, const DbValue* second, int16_t caseSensitive)
{
    if (!first || !second)
        return !first && !second;
    // Settled before kinds and types are compared, so two values without data are equal even if
    // their types differ.
    if (!first->value || !second->value)
        return !first->value && !second->value;
    // No conversion takes place: the same number held in two data types is unequal. Equal kinds
    // are also what makes the casts of both pointers below valid.
    if (first->valueKind != second->valueKind || first->dataType != second->dataType)
        return false;
    switch (first->valueKind)
    {
    case DbNullValueKind:
        return true;
    case DbSingleValueKind:
        return CompareDbValues(first->value, second->value, first->dataType, caseSensitive) == 0;
    case DbRangeValueKind:
    {
        // Both inclusion flags must agree as well as the bounds: 1 to 5 with the end included
        // differs from 1 to 5 without it. A bound missing on both sides is equal through the null
        // test at the top.
        const DbRange* a = static_cast<const DbRange*>(first->value);
        const DbRange* b = static_cast<const DbRange*>(second->value);
        return a->includeStart == b->includeStart && a->includeEnd == b->includeEnd &&
               DbValuesEqual(a->startValue, b->startValue, caseSensitive) &&
               DbValuesEqual(a->endValue, b->endValue, caseSensitive);
    }
    case DbMultipleValueKind:
    {
        const DbMultipleValues* a = static_cast<const DbMultipleValues*>(first->value);
        const DbMultipleValues* b = static_cast<const DbMultipleValues*>(second->value);
        // Order counts, as entries are compared position by position: {1, 2} differs from {2, 1}.
        // A missing array is read as null entries.
        if (a->nValues != b->nValues)
            return false;
        for (uint32_t i = 0; i < a->nValues; ++i)
            if (!DbValuesEqual(a->values ? a->values[i] : nullptr, b->values ? b->values[i] : nullptr, caseSensitive))
                return false;
        return true;
    }
    case DbFieldValueKind:
    {
        const DbFieldInfo* a = static_cast<const DbFieldInfo*>(first->value);
        const DbFieldInfo* b = static_cast<const DbFieldInfo*>(second->value);
        // Fields are identified by name and then by their table's fully qualified name; other
        // members are not compared. Two fields without a table are equal if their names are.
        if (!sameText(a->name, b->name))
            return false;
        if (!a->table || !b->table)
            return !a->table && !b->table;
        return sameText(a->table->fullyQualifiedName, b->table->fullyQualifiedName);
    }
    case DbParameterValueKind:
        // Parameters are the same when their names are; type, direction and the rest are ignored.
        return sameText(static_cast<const DbParameterInfo*>(first->value)->name,
                        static_cast<const DbParameterInfo*>(second->value)->name);
    default:
        dbAssert(kAssertSource, kCompareKindAssertLine, "false");
        return false;
    }
}

void SetDefaultParameterValue(const DbParameterInfo& parameter, DbValue& value)
{
    // The value takes the parameter's own data type in every branch; only the way its zero or
    // filler is built differs.
    switch (parameter.dataType)
    {
    case dateValue:
    case timeValue:
    case datetimeValue:
    {
        DbTimestamp ts{};
        // Date, time and datetime parameters share one default, midnight on 1 January 1900.
        MakeDbTimestamp(ts, 1900, 1, 1, 0, 0, 0, 0);
        value.setSingle(parameter.dataType, &ts, true);
        break;
    }
    case stringValue:
        // The default text is a single space, not an empty text.
        value.setSingle(parameter.dataType, const_cast<char16_t*>(u" "), true);
        break;
    case decimalValue:
    {
        DECIMAL zero{};
        DecimalFromDouble(zero, 0.0);
        value.setSingle(parameter.dataType, &zero, true);
        break;
    }
    default:
    {
        // Eight zero bytes: a zero of every fixed size, an empty memo text, a blob cell without a block.
        uint64_t zero = 0;
        value.setSingle(parameter.dataType, &zero, true);
        break;
    }
    }
}

HMODULE LoadUnicowsLibrary() { return nullptr; }
