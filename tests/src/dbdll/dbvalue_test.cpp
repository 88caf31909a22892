/*
 * Checks that DbValue owns what it holds: values of each kind are built, copied, compared, cleared
 * and read back through typed getters. Deep copies are proved in two halves, by storage at a
 * different address and by content that still compares equal. The same valueKind, dataType and
 * value triple describes nulls, singles, fields, parameters, ranges and lists, so most tests look
 * at the kind before they cast the untyped value pointer.
 */
#include "dbdll/textutil.h"
#include "dbdll/dbapi.h"
#include "dbdll/dbvalue.h"
#include "dbdll/valuebuffer.h"

#include "com/refcount.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// T has to match the storage of the type code, because sizeof value bytes are written into
// whatever NewDbValueBuffer allocated: buffer<int64_t>(currencyValue, 25000) writes eight. The
// buffer belongs to the caller until FreeDbValue takes it or a DbValue is built on it with false
// as third argument.
template <class T>
void* buffer(uint32_t type, T value)
{
    void* b = NewDbValueBuffer(type);
    std::memcpy(b, &value, sizeof value);
    return b;
}

struct Counted : com::RefCounted<IUnknown>
{
    ULONG count()
    {
        // Release returns the count that remains, so the pair reads the count without changing it:
        // 1 goes to 2 and back to 1.
        AddRef();
        return Release();
    }
};

// One single value of each type with a buffer, as the value's clone must hold it.
struct TypedValue
{
    uint32_t type;
    void* data; // owned by the case; the DbValue copies it
};
} // namespace

TEST(DbValue, EveryTypeThroughCopyCompareAndFree)
{
    // A moveable block is reached through its handle, so its bytes may be touched just between
    // GlobalLock and GlobalUnlock. The table below passes the address of the handle, not of the
    // bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(block), "abc", 3);
    GlobalUnlock(block);
    Counted* object = new Counted;
    IUnknown* pointer = object;
    DECIMAL decimal = DbDecimalDefault();
    // With scale 2 the digits 12345 mean 123.45, so a clone that dropped the scale would hold
    // another number.
    decimal.u2.Lo64 = 12345;
    decimal.u1.s.scale = 2;
    char16_t text[] = u"text";
    int pointee = 0;
    // Texts are passed as the character array itself, while the other types pass the address of
    // their value; for the blob and the interface that is the address of the handle or pointer.
    // INT64_MIN and UINT64_MAX would show any narrowing to 32 bits.
    const TypedValue values[] = {
        {int8sValue, buffer<int8_t>(int8sValue, -8)},       {int8uValue, buffer<uint8_t>(int8uValue, 8)},
        {int16sValue, buffer<int16_t>(int16sValue, -16)},   {int16uValue, buffer<uint16_t>(int16uValue, 16)},
        {int32sValue, buffer<int32_t>(int32sValue, -32)},   {int32uValue, buffer<uint32_t>(int32uValue, 32)},
        {numberValue, buffer(numberValue, 2.5)},            {currencyValue, buffer<int64_t>(currencyValue, 25000)},
        {booleanValue, buffer<uint16_t>(booleanValue, 1)},  {dateValue, buffer(dateValue, DbTimestamp{2451544, -1, 0})},
        {timeValue, buffer(timeValue, DbTimestamp{-1, 45296, 0})},
        {stringValue, text},                               {memoValue, text},
        {blobValue, &block},                                {datetimeValue, buffer(datetimeValue, DbTimestamp{1, 2, 3})},
        {decimalValue, &decimal},                           {int64sValue, buffer<int64_t>(int64sValue, INT64_MIN)},
        {int64uValue, buffer<uint64_t>(int64uValue, UINT64_MAX)}, {pointerValue, buffer(pointerValue, &pointee)},
        {interfacePtrValue, &pointer},
    };
    for (const TypedValue& v : values)
    {
        DbValue value(v.type, v.data, true);
        EXPECT_TRUE(value.isSingle()) << v.type;
        ASSERT_NE(value.singleValue(), nullptr) << v.type;
        // A different address alone could hide wrong content, and equal content alone could hide a
        // shared buffer, so both are checked.
        EXPECT_NE(value.singleValue(), v.data) << v.type;
        EXPECT_EQ(CompareDbValues(value.singleValue(), v.data, v.type, 1), 0) << v.type;
        DbValue copy(&value);
        EXPECT_EQ(copy.dataType, v.type);
        EXPECT_NE(copy.singleValue(), value.singleValue()) << v.type;
        EXPECT_EQ(CompareDbValues(copy.singleValue(), v.data, v.type, 1), 0) << v.type;
        // Copying onto itself keeps the value.
        EXPECT_EQ(copy.copyFrom(&copy), 0);
        EXPECT_EQ(CompareDbValues(copy.singleValue(), v.data, v.type, 1), 0) << v.type;
    }
    // Each value and copy has been destroyed by now, so the one reference left is that of new
    // Counted. A clone that kept its reference would raise this number.
    EXPECT_EQ(object->count(), 1u);
    // The entries left out point at local variables, which FreeDbValue must not release; the rest
    // came from buffer().
    for (const TypedValue& v : values)
        if (v.data != text && v.data != &block && v.data != &decimal && v.data != &pointer)
            FreeDbValue(v.data, v.type);
    GlobalFree(block);
    object->Release();
}

TEST(DbValue, ConstructorsKindsAndClear)
{
    DbValue owned(int32sValue, buffer<int32_t>(int32sValue, 7), false); // owns the buffer it was given
    EXPECT_EQ(owned.asInt32(0), 7u);
    // Clearing changes the kind to null but keeps the data type, so a cleared value still tells
    // what it was meant to hold.
    owned.clear();
    EXPECT_EQ(owned.valueKind, static_cast<uint32_t>(DbNullValueKind));
    EXPECT_EQ(owned.dataType, static_cast<uint32_t>(int32sValue));

    // A null data pointer gives a typed null value, even when a copy is asked for.
    const DbValue none(dateValue, nullptr, true);
    EXPECT_EQ(none.valueKind, static_cast<uint32_t>(DbNullValueKind));
    EXPECT_EQ(none.dataType, static_cast<uint32_t>(dateValue));

    DbTimestamp day{2451544, -1, 0};
    DbValue date(dateValue, &day, true);
    date.clear();
    EXPECT_EQ(date.dataType, static_cast<uint32_t>(dateValue));

    DbFieldInfo field;
    field.fieldType = numberValue;
    field.name = DupWideString(u"Amount");
    // The data type is taken from the field's fieldType, and the field info itself is copied, as
    // the differing pointer shows.
    const DbValue fieldValue(&field);
    EXPECT_EQ(fieldValue.valueKind, static_cast<uint32_t>(DbFieldValueKind));
    EXPECT_EQ(fieldValue.dataType, static_cast<uint32_t>(numberValue));
    EXPECT_NE(fieldValue.value, &field);
    DbParameterInfo parameter;
    parameter.dataType = stringValue;
    DbValue parameterValue(&parameter);
    EXPECT_EQ(parameterValue.dataType, static_cast<uint32_t>(stringValue));
    const DbValue parameterCopy(&parameterValue);
    EXPECT_EQ(parameterCopy.valueKind, static_cast<uint32_t>(DbParameterValueKind));
    EXPECT_NE(parameterCopy.value, parameterValue.value);
    EXPECT_EQ(parameterValue.setFieldInfo(&field), 0);
    EXPECT_EQ(parameterValue.dataType, static_cast<uint32_t>(numberValue));
    // Null is accepted and the kind stays a parameter kind, so a reader has to test value for null
    // even after checking the kind.
    EXPECT_EQ(parameterValue.setParameterInfo(nullptr), 0);
    EXPECT_EQ(parameterValue.valueKind, static_cast<uint32_t>(DbParameterValueKind));
    EXPECT_EQ(parameterValue.value, nullptr);
}

TEST(DbValue, RangesAndListsCopyDeep)
{
    int32_t low = 1, high = 9;
    const DbValue start(int32sValue, &low, true), end(int32sValue, &high, true);
    // The flags after the bounds tell whether each belongs to the range: this one leaves out 1 and
    // takes in 9.
    DbValue range(int32sValue, &start, false, &end, true);
    ASSERT_TRUE(range.hasRangeValue());
    const DbValue copy(&range);
    const DbRange* r = static_cast<const DbRange*>(copy.value);
    EXPECT_EQ(r->includeStart, 0);
    EXPECT_EQ(r->includeEnd, 1);
    EXPECT_EQ(r->startValue->asInt32(0), 1u);
    EXPECT_EQ(r->endValue->asInt32(0), 9u);
    EXPECT_NE(r->startValue, static_cast<const DbRange*>(range.value)->startValue);
    EXPECT_EQ(range.asString(), u"");

    // A bound that is a range is reported and kept.
    const DbRange nested(int32sValue, &range, true, nullptr, true);
    EXPECT_TRUE(nested.startValue->hasRangeValue());
    // A null bound becomes a DbValue of the range's type, not a null pointer.
    EXPECT_EQ(nested.endValue->dataType, static_cast<uint32_t>(int32sValue));

    DbValue list;
    // The constructor already creates its three elements, of unknown type, so they are filled in
    // place and not allocated here.
    DbMultipleValues* values = new DbMultipleValues(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(values->values[i]->dataType, static_cast<uint32_t>(unknownValueType));
        int32_t n = static_cast<int32_t>(i * 10);
        values->values[i]->setSingle(int32sValue, &n, true);
    }
    // Kind, type and pointer are set by hand and must agree, since the kind alone tells how the
    // untyped pointer is to be read.
    list.valueKind = DbMultipleValueKind;
    list.dataType = int32sValue;
    list.value = values;
    const DbValue listCopy(&list);
    const DbMultipleValues* copied = static_cast<const DbMultipleValues*>(listCopy.value);
    ASSERT_EQ(copied->nValues, 3u);
    // The default 99 is none of 0, 10 and 20, so a failed read cannot pass for a copied element.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(copied->values[i]->asInt32(99), i * 10);

    // A value copied from a bound of its own range reads the bound before it lets the range go.
    DbValue self(int32sValue, &start, true, &end, true);
    EXPECT_EQ(self.copyFrom(static_cast<const DbRange*>(self.value)->endValue), 0);
    EXPECT_EQ(self.asInt32(0), 9u);
}

TEST(DbValue, UnknownKindsAndTypedReads)
{
    DbValue odd(int32sValue);
    odd.valueKind = 7;
    DbValue target;
    // An unknown kind is answered with 11; the target becomes null but still takes over the
    // source's data type.
    EXPECT_EQ(target.copyFrom(&odd), 11);
    EXPECT_EQ(target.valueKind, static_cast<uint32_t>(DbNullValueKind));
    EXPECT_EQ(target.dataType, static_cast<uint32_t>(int32sValue));
    // A known kind is put back so that the destructor does not meet 7.
    odd.valueKind = DbNullValueKind;

    uint32_t big = 4000000000u;
    // 4000000000 is above the signed maximum of 2147483647 and must come back unsigned and
    // unchanged.
    EXPECT_EQ(DbValue(int32uValue, &big, true).asInt32(0), 4000000000u);
    char16_t notNumber[] = u"abc";
    EXPECT_TRUE(DbValue(stringValue, notNumber, true).asBoolean(true));
    char16_t zero[] = u"0";
    // The default passed is true, so this false can come from nothing but the text "0".
    EXPECT_FALSE(DbValue(stringValue, zero, true).asBoolean(true));
    uint16_t yes = 0xFFFF;
    EXPECT_TRUE(DbValue(booleanValue, &yes, true).asBoolean(false));
    // A true boolean reads as 1 whatever bits it holds; 0xFFFF does not become 65535.
    EXPECT_EQ(DbValue(booleanValue, &yes, true).asInt32(5), 1u);
    double x = 2.5;
    EXPECT_EQ(DbValue(numberValue, &x, true).asString(), u"2.50");
    // Without data the value is null, and the caller's default is returned.
    EXPECT_EQ(DbValue(numberValue).asInt32(42), 42u);
    EXPECT_EQ(DbValue(stringValue, notNumber, true).asString(), u"abc");
}
