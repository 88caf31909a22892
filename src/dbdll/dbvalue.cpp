/*
 * Builds, copies, converts and releases driver values whose content sits behind an untyped
 * pointer. valueKind tells what that pointer really is, and for a single value dataType tells how
 * its buffer has to be released, so the fields must be changed with care for each other. clear()
 * turns kind and type back into the right release, and the setters call it before they store
 * anything new. copyFrom() does the deep copying and recurses through ranges and lists, whose
 * entries are values themselves. The converting readers leave the value as it is and fall back to
 * a default or an empty text.
 */
#include "dbdll/dbvalue.h"

#include "dbdll/dbapi.h"
#include "dbdll/dbassert.h"
#include "dbdll/dbconvert.h"
#include "dbdll/valuebuffer.h"

#include <new>
#include <utility>

namespace
{
constexpr const char kAssertSource[] = "dbvalue";
// These numbers go to dbAssert as fixed arguments, so they stay the same when lines in this file
// move. The field and parameter constructors share one.
constexpr int kValueAllocatedAssertLine = 96;
constexpr int kNullValueAssertLine = 171;
constexpr int kUnknownKindAssertLine = 206;
constexpr int kCopyKindAssertLine = 247;
constexpr int kStartBoundAssertLine = 388;
constexpr int kEndBoundAssertLine = 390;

void deleteValue(DbValue* value)
{
    // The explicit clear() leaves kind 0 and a null pointer, so the destructor run by delete finds
    // nothing more to release.
    if (value)
        value->clear();
    delete value;
}

// A bound may be empty, single, a field or a parameter, but not another range or list; a bound
// that could not be allocated fails as well.
bool isPlainBound(const DbValue* bound)
{
    return bound && !bound->hasRangeValue() && !bound->hasMultipleValues();
}
} // namespace

DbValue::DbValue(const DbValue* source)
{
    // The member defaults already describe an empty value, so the clear() inside copyFrom() has
    // nothing to release. The result code is dropped here; call copyFrom() directly where a
    // failure must be noticed.
    copyFrom(source);
}

DbValue::DbValue(uint32_t type) : dataType(type) {}

DbValue::DbValue(uint32_t type, void* data, bool copy) : dataType(type)
{
    setSingle(type, data, copy);
}

// When the range cannot be allocated the value keeps kind 2 with a null pointer; copyFrom() tests
// for that and clear() deletes null without effect.
DbValue::DbValue(uint32_t type, const DbValue* start, bool includeStart, const DbValue* end, bool includeEnd)
    : valueKind(DbRangeValueKind), dataType(type),
      value(new (std::nothrow) DbRange(type, start, includeStart, end, includeEnd))
{
}

DbValue::DbValue(const DbFieldInfo* field) : valueKind(DbFieldValueKind)
{
    // Without a field the value keeps kind 4, a null pointer and the unknown type.
    if (!field)
        return;
    value = new (std::nothrow) DbFieldInfo(field);
    dataType = field->fieldType;
    if (!value)
        dbAssert(kAssertSource, kValueAllocatedAssertLine, "value != NULL");
}

DbValue::DbValue(const DbParameterInfo* parameter) : valueKind(DbParameterValueKind)
{
    if (!parameter)
        return;
    value = new (std::nothrow) DbParameterInfo(parameter);
    dataType = parameter->dataType;
    if (!value)
        dbAssert(kAssertSource, kValueAllocatedAssertLine, "value != NULL");
}

DbValue::~DbValue() { clear(); }

void DbValue::clear()
{
    // Each kind needs its own cast, because the destructor to run cannot be known from a void
    // pointer. For a single value dataType must still be the type its buffer was made with.
    switch (valueKind)
    {
    case DbNullValueKind:
        if (value)
            dbAssert(kAssertSource, kNullValueAssertLine, "value == NULL");
        break;
    case DbSingleValueKind:
        FreeDbValue(value, dataType);
        break;
    case DbRangeValueKind:
        delete static_cast<DbRange*>(value);
        break;
    case DbMultipleValueKind:
        delete static_cast<DbMultipleValues*>(value);
        break;
    case DbFieldValueKind:
        delete static_cast<DbFieldInfo*>(value);
        break;
    case DbParameterValueKind:
        delete static_cast<DbParameterInfo*>(value);
        break;
    default:
        dbAssert(kAssertSource, kUnknownKindAssertLine, "FALSE");
        break;
    }
    // Resetting both fields makes a second clear() harmless, which deleteValue() relies on.
    valueKind = DbNullValueKind;
    value = nullptr;
}

void DbValue::setSingle(uint32_t type, void* data, bool copy)
{
    // The old buffer is released under the old dataType, so this comes before the type changes.
    // data must not be the buffer held now, since it would be freed before it is cloned or
    // adopted.
    clear();
    dataType = type;
    value = copy ? CloneDbValue(data, type) : data;
    // A null pointer, whether passed in for adoption or returned by the clone, gives kind 0 rather
    // than a single value without a buffer.
    valueKind = value ? DbSingleValueKind : DbNullValueKind;
}

int32_t DbValue::setFieldInfo(const DbFieldInfo* field)
{
    // field must not be the description this value holds, which is released here. dataType is
    // taken over only once the new description exists.
    clear();
    valueKind = DbFieldValueKind;
    if (!field)
        return DbResult_Done;
    value = new (std::nothrow) DbFieldInfo(field);
    if (!value)
        return DbResult_OutOfMemory;
    dataType = field->fieldType;
    return DbResult_Done;
}

int32_t DbValue::setParameterInfo(const DbParameterInfo* parameter)
{
    clear();
    valueKind = DbParameterValueKind;
    if (!parameter)
        return DbResult_Done;
    value = new (std::nothrow) DbParameterInfo(parameter);
    if (!value)
        return DbResult_OutOfMemory;
    dataType = parameter->dataType;
    return DbResult_Done;
}

void DbValue::swapContent(DbValue& other)
{
    std::swap(valueKind, other.valueKind);
    std::swap(dataType, other.dataType);
    std::swap(value, other.value);
}

int32_t DbValue::copyFrom(const DbValue* source)
{
    if (source == this)
        return DbResult_Done;
    if (!source)
    {
        clear();
        return DbResult_Done;
    }
    // The copy is built beside the target and only then put in its place, so that a source the target
    // holds (a bound of its own range, an entry of its own list) is read before it is released.
    DbValue copy(source->dataType);
    int32_t result = DbResult_Done;
    switch (source->valueKind)
    {
    case DbNullValueKind:
        break;
    case DbSingleValueKind:
        copy.value = CloneDbValue(source->value, source->dataType);
        break;
    case DbRangeValueKind:
        // A range with a null pointer is copied as kind 2 without content and counts as done.
        if (const DbRange* range = static_cast<const DbRange*>(source->value))
        {
            copy.value = new (std::nothrow) DbRange(source->dataType, range->startValue, range->includeStart != 0,
                                                    range->endValue, range->includeEnd != 0);
            if (!copy.value)
                result = DbResult_OutOfMemory;
        }
        break;
    case DbMultipleValueKind:
        if (const DbMultipleValues* list = static_cast<const DbMultipleValues*>(source->value))
        {
            DbMultipleValues* values = new (std::nothrow) DbMultipleValues();
            if (values && list->nValues)
            {
                // The trailing parentheses zero the array, so each slot is null until its copy is
                // stored.
                values->values = new (std::nothrow) DbValue*[list->nValues]();
                if (values->values)
                {
                    values->nValues = list->nValues;
                    // Every entry passes through the copying constructor and so through copyFrom()
                    // again, which carries the copy down into nested ranges and lists.
                    for (uint32_t i = 0; i < list->nValues; ++i)
                        values->values[i] = new (std::nothrow) DbValue(list->values ? list->values[i] : nullptr);
                }
                else
                {
                    delete values;
                    values = nullptr;
                }
            }
            copy.value = values;
            if (!values)
                result = DbResult_OutOfMemory;
        }
        break;
    case DbFieldValueKind:
        copy.value = new (std::nothrow) DbFieldInfo(static_cast<const DbFieldInfo*>(source->value));
        break;
    case DbParameterValueKind:
        copy.value = new (std::nothrow) DbParameterInfo(static_cast<const DbParameterInfo*>(source->value));
        break;
    default:
        dbAssert(kAssertSource, kCopyKindAssertLine, "FALSE");
        result = DbResult_Unexpected;
        break;
    }
    // On failure copy still has kind 0 and a null pointer, so the target ends up empty but with
    // the source's dataType.
    if (result == DbResult_Done)
        copy.valueKind = source->valueKind;
    // source may be released by this clear() and is not read after it. The swap leaves the local
    // with kind 0, so its destructor releases nothing.
    clear();
    swapContent(copy);
    return result;
}

bool DbValue::asBoolean(bool defaultValue) const
{
    // Both tests are needed, since copyFrom() takes over kind 1 even when the clone came back
    // null.
    if (!isSingle() || !value)
        return defaultValue;
    // Any nonzero 16-bit pattern counts as true, so 1 and 0xFFFF give the same answer.
    if (dataType == booleanValue)
        return *static_cast<const uint16_t*>(value) != 0;
    uint16_t converted = 0;
    if (ConvertDbValue(value, dataType, 0, &converted, booleanValue, sizeof converted) != DbResult_Done)
        return defaultValue;
    return converted != 0;
}

uint32_t DbValue::asInt32(uint32_t defaultValue) const
{
    if (!isSingle() || !value)
        return defaultValue;
    // Both types are returned as their raw 32 bits, so a signed -1 comes back as 4294967295. Other
    // types are converted to signed first and then cast the same way.
    if (dataType == int32sValue || dataType == int32uValue)
        return *static_cast<const uint32_t*>(value);
    int32_t converted = 0;
    if (ConvertDbValue(value, dataType, 0, &converted, int32sValue, sizeof converted) != DbResult_Done)
        return defaultValue;
    return static_cast<uint32_t>(converted);
}

SWCharString DbValue::asString() const
{
    if (!isSingle() || !value)
        return SWCharString();
    if (dataType == stringValue)
        return SWCharString(static_cast<const char16_t*>(value));
    void* text = nullptr;
    if (ConvertDbValueToNewString(value, dataType, 0, &text, stringValue) != DbResult_Done)
        return SWCharString();
    SWCharString result(static_cast<const char16_t*>(text));
    // The conversion made a new string that is owned here, so it is released once result has been
    // built from it.
    FreeDbString(static_cast<char16_t*>(text));
    return result;
}

DbRange::DbRange(uint32_t type, const DbValue* start, bool includeStartValue, const DbValue* end, bool includeEndValue)
    : startValue(start ? new (std::nothrow) DbValue(start) : new (std::nothrow) DbValue(type)),
      includeStart(includeStartValue ? 1 : 0),
      endValue(end ? new (std::nothrow) DbValue(end) : new (std::nothrow) DbValue(type)), includeEnd(includeEndValue ? 1 : 0)
{
    // A bound that fails the test is still stored, and the destructor releases it like any other.
    if (!isPlainBound(startValue))
        dbAssert(kAssertSource, kStartBoundAssertLine,
                 "startValue != NULL && !startValue->hasRangeValue () && !startValue->hasMultipleValues ()");
    if (!isPlainBound(endValue))
        dbAssert(kAssertSource, kEndBoundAssertLine,
                 "endValue != NULL && !endValue->hasRangeValue () && !endValue->hasMultipleValues ()");
}

DbRange::~DbRange()
{
    deleteValue(startValue);
    deleteValue(endValue);
}

DbMultipleValues::DbMultipleValues(uint32_t count)
{
    if (count == 0)
        return;
    DbValue** entries = new (std::nothrow) DbValue*[count]();
    if (!entries)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        entries[i] = new (std::nothrow) DbValue(unknownValueType);
        if (!entries[i])
        {
            // Undoes a partial build: if entry 3 of 5 cannot be allocated, entries 0 to 2 are
            // released and then the array.
            for (uint32_t k = 0; k < i; ++k)
                deleteValue(entries[k]);
            delete[] entries;
            return;
        }
    }
    // Count and array are set together and last, so each early return leaves the defaults of 0 and
    // null, which the destructor accepts.
    nValues = count;
    values = entries;
}

DbMultipleValues::~DbMultipleValues()
{
    if (values)
        for (uint32_t i = 0; i < nValues; ++i)
            deleteValue(values[i]);
    delete[] values;
}
