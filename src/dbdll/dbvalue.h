// DbValue: the typed value of the driver API. It holds nothing (kind 0), one value buffer of its
// dataType (1, see valuebuffer.h), a range (2), a list of values (3), a field (4) or a parameter (5)
// description, and owns what it holds. Copies are deep; a copy or setter that runs out of memory leaves
// the value without its content and says so where it has a result. One thread at a time.
#pragma once

#include "dbdll/dbcodes.h"
#include "divir/wcharstring.h"

#include <cstdint>

struct DbFieldInfo;
struct DbParameterInfo;

using DbBool = int16_t;

enum DbValueKind : uint32_t
{
    DbNullValueKind = 0,
    DbSingleValueKind = 1,
    DbRangeValueKind = 2,
    DbMultipleValueKind = 3,
    DbFieldValueKind = 4,
    DbParameterValueKind = 5,
};

struct DbValue
{
    static constexpr uint32_t kStructSize = 24;

    uint32_t structSize = kStructSize;
    uint32_t valueKind = DbNullValueKind;
    uint32_t dataType = unknownValueType;
    void* value = nullptr; // by kind: a value buffer, DbRange, DbMultipleValues, DbFieldInfo or DbParameterInfo

    DbValue() = default;
    // A deep copy of source; a null value of unknown type for none.
    explicit DbValue(const DbValue* source);
    explicit DbValue(uint32_t type);
    // A single value of data (a null value for none): a clone of it, or with copy clear data itself,
    // which the value then owns and releases.
    DbValue(uint32_t type, void* data, bool copy);
    DbValue(uint32_t type, const DbValue* start, bool includeStart, const DbValue* end, bool includeEnd);
    explicit DbValue(const DbFieldInfo* field);
    explicit DbValue(const DbParameterInfo* parameter);
    ~DbValue();
    DbValue(const DbValue&) = delete;
    DbValue& operator=(const DbValue&) = delete;

    // Releases what the value holds; the type stays.
    void clear();
    void setSingle(uint32_t type, void* data, bool copy);
    int32_t setFieldInfo(const DbFieldInfo* field);
    int32_t setParameterInfo(const DbParameterInfo* parameter);
    // A deep copy of source (null: a null value). Copying a value onto itself, or from a value it holds,
    // keeps the source intact. 0, 10 (no memory) or 11 (an unknown kind).
    int32_t copyFrom(const DbValue* source);

    bool hasRangeValue() const { return valueKind == DbRangeValueKind; }
    bool hasMultipleValues() const { return valueKind == DbMultipleValueKind; }
    bool isSingle() const { return valueKind == DbSingleValueKind; }
    void* singleValue() const { return valueKind == DbSingleValueKind ? value : nullptr; }

    // A single value converted; the default for any other value or a failed conversion.
    bool asBoolean(bool defaultValue) const;
    uint32_t asInt32(uint32_t defaultValue) const;
    // The empty text for anything but a single value that converts.
    SWCharString asString() const;

private:
    void swapContent(DbValue& other);
};

struct DbRange
{
    static constexpr uint32_t kStructSize = 40;

    uint32_t structSize = kStructSize;
    DbValue* startValue = nullptr;
    DbBool includeStart = 1;
    DbValue* endValue = nullptr;
    DbBool includeEnd = 1;

    DbRange() = default;
    // Each bound a copy of the one given, or a null value of type without one.
    DbRange(uint32_t type, const DbValue* start, bool includeStartValue, const DbValue* end, bool includeEndValue);
    ~DbRange();
    DbRange(const DbRange&) = delete;
    DbRange& operator=(const DbRange&) = delete;
};

struct DbMultipleValues
{
    static constexpr uint32_t kStructSize = 16;

    uint32_t structSize = kStructSize;
    uint32_t nValues = 0;
    DbValue** values = nullptr;

    DbMultipleValues() = default;
    // count null values of unknown type; an empty list when they cannot all be allocated.
    explicit DbMultipleValues(uint32_t count);
    ~DbMultipleValues();
    DbMultipleValues(const DbMultipleValues&) = delete;
    DbMultipleValues& operator=(const DbMultipleValues&) = delete;
};
