/*
 * Checks how dbValueToAny turns a driver's value record into a ZMA_ZMAdbdll_DbValue holding a
 * CORBA any. The record's kind and type decide how its untyped data pointer is read. One result
 * object is used for conversion after conversion, so the tests also show that old content is
 * replaced.
 */
#include "javadbdll/common/src/dbvaluetoany.h"

#include "dbdll/dbtypes.h"
#include "testworld.h"

#include <gtest/gtest.h>

namespace {

// The shape of the record library's value record, as dbValueToAny reads it.
struct DriverValue {
    CORBA_ULong valueKind;
    CORBA_ULong dataType;
    const void* value;
};

TEST(DbValueToAny, MissingRecordOrDataGivesTheDefaults)
{
    ZMA_ZMAdbdll_DbValue value;
    // DriverValue exists only in this file, so the function must deduce the record type from its
    // argument. A bare nullptr would carry none, hence the cast.
    dbValueToAny(static_cast<const DriverValue*>(nullptr), value);
    EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbSingleValueKind);
    EXPECT_EQ(value.dataType, ZMA_ZMAdbdll_stringValue);
    EXPECT_EQ(value.value.type()->kind(), CORBA_tk_null);

    // Kind 2 is a range, yet with a null data pointer the result goes back to the single kind.
    const DriverValue empty{2, 4, nullptr};
    dbValueToAny(&empty, value);
    EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbSingleValueKind);
    EXPECT_EQ(value.value.type()->kind(), CORBA_tk_null);
}

TEST(DbValueToAny, ValuesByType)
{
    TestWorld world;  // no year shift in the registry
    const CORBA_Short s16 = -7;
    // Above 2147483647, so a conversion through a signed 32-bit type would show.
    const CORBA_ULong u32 = 4000000000u;
    const CORBA_Double number = 2.5;
    // The low byte is zero: on a little-endian machine a read of one byte would give false. The
    // whole 16-bit value is nonzero and must come out as 1.
    const uint16_t flag = 0x0100;
    const DbTimestamp noon{2451544, 43200, 0};
    const CORBA_WChar* text = u"Köln";

    ZMA_ZMAdbdll_DbValue value;
    const DriverValue shortValue{1, ZMA_ZMAdbdll_int16sValue, &s16};
    dbValueToAny(&shortValue, value);
    CORBA_Short gotShort = 0;
    EXPECT_TRUE(value.value >>= gotShort);
    EXPECT_EQ(gotShort, -7);
    EXPECT_EQ(value.dataType, ZMA_ZMAdbdll_int16sValue);

    const DriverValue ulongValue{1, ZMA_ZMAdbdll_int32uValue, &u32};
    dbValueToAny(&ulongValue, value);
    CORBA_ULong gotULong = 0;
    EXPECT_TRUE(value.value >>= gotULong);
    EXPECT_EQ(gotULong, u32);

    // A range's pointer is the range record, not data of its type: nothing of it is read.
    const DriverValue rangeValue{2, ZMA_ZMAdbdll_int32uValue, &u32};
    // The any still holds the unsigned long from the conversion before, so tk_null proves that it
    // was cleared.
    dbValueToAny(&rangeValue, value);
    EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbRangeValueKind);
    EXPECT_EQ(value.dataType, ZMA_ZMAdbdll_int32uValue);
    EXPECT_EQ(value.value.type()->kind(), CORBA_tk_null);

    const DriverValue doubleValue{1, ZMA_ZMAdbdll_numberValue, &number};
    dbValueToAny(&doubleValue, value);
    CORBA_Double gotDouble = 0;
    EXPECT_TRUE(value.value >>= gotDouble);
    EXPECT_EQ(gotDouble, 2.5);

    const DriverValue boolValue{1, ZMA_ZMAdbdll_booleanValue, &flag};
    dbValueToAny(&boolValue, value);
    CORBA_Boolean gotFlag = 0;
    // CORBA needs the to_boolean wrapper because a boolean may share its C++ type with other small
    // types.
    EXPECT_TRUE(value.value >>= CORBA_Any::to_boolean(gotFlag));
    EXPECT_EQ(gotFlag, 1);

    // A date-time is the 12-octet timestamp, as an OLE date.
    const DriverValue dateValue{1, ZMA_ZMAdbdll_datetimeValue, &noon};
    // Day 2451544 less 2415018 is OLE day 36526, 1 January 2000, and 43200 of 86400 seconds add
    // 0.5.
    dbValueToAny(&dateValue, value);
    EXPECT_TRUE(value.value >>= gotDouble);
    EXPECT_DOUBLE_EQ(gotDouble, 36526.5);

    const DriverValue textValue{1, ZMA_ZMAdbdll_stringValue, text};
    dbValueToAny(&textValue, value);
    const CORBA_WChar* gotText = nullptr;
    ASSERT_TRUE(value.value >>= gotText);
    EXPECT_EQ(std::u16string(gotText), u"Köln");

    // Types without a conversion carry an empty text.
    const DriverValue memoValue{1, ZMA_ZMAdbdll_memoValue, text};
    dbValueToAny(&memoValue, value);
    // Extracts again, since the any owns the text and the pointer taken earlier belonged to its
    // former content.
    ASSERT_TRUE(value.value >>= gotText);
    EXPECT_EQ(std::u16string(gotText), u"");
}

}  // namespace
