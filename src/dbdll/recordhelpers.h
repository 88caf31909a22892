// Helpers a driver uses on the records: connection identity of two logons, fetch limits, properties
// picked or removed by name, errors with a message from the module's strings, table filters, a query
// definition prepared for one table, and the comparison and defaults of values. No state.
#pragma once

#include "dbdll/dberror.h"
#include "dbdll/dbquery.h"
#include "dbdll/propcoll.h"

#include <cstdint>

int16_t SameConnectionProperties(const DbPropertyCollection* first, const DbPropertyCollection* second,
                                 int16_t compareCredentials);
// present: whether either collection has the property. A property one side lacks equals an empty
// text on the other.
int16_t PropertyValuesEqual(SWCharString name, const DbPropertyCollection* first, const DbPropertyCollection* second,
                            int16_t& present);
int16_t PropertyTextEquals(const DbPropertyCollection* first, const DbPropertyCollection* second, const char16_t* name);
uint32_t GetMaxRowFetchLimit(const DbLogonInfo& logon);
uint32_t GetMaxTimeFetchLimit(const DbLogonInfo& logon);
DbProperty* FindPropertyByAnyName(const DbPropertyCollection& collection, const char16_t* const* names, uint32_t count);
void RemoveProperties(DbPropertyCollection& collection, const char16_t* const* names, uint32_t count);
// Replaces the chain in *errorSlot by one new record (the code, the string resourceId in the locale, a
// copy of chained); returns the code, or 10 without memory.
int32_t SetErrorInfoFromResource(uint32_t code, uint32_t resourceId, SWCharString locale, const DbErrorInfo* chained,
                                 DbErrorInfo** errorSlot);
int16_t MatchesFetchTableOptions(const DbFetchTableOptions* options, int32_t tableType, const char16_t* tableName,
                                 const char16_t* ownerName);
// The definition's tables become one copy of table, its parameters copies of the nParameters given
// with their input values: the nInputValues inputs go, in order, to the input and input/output
// parameters; without inputs each parameter gets its type's default. 0, 10 or 11.
int32_t InitQueryDefinitionForTable(DbQueryDefinition* definition, const DbTableInfo& table, const uint32_t* nParameters,
                                    DbParameterInfo* const* parameters, DbValue* const* inputValues,
                                    uint32_t nInputValues);
void FreeParameterArrays(uint32_t count, DbParameterInfo*** parameters, DbValue*** values);
bool DbValuesEqual(const DbValue* first, const DbValue* second, int16_t caseSensitive);
void SetDefaultParameterValue(const DbParameterInfo& parameter, DbValue& value);

// The Unicode layer for old Windows versions, which this platform has no use for: null, always.
HMODULE LoadUnicowsLibrary();
