// The record library's own DbValue records through dbValueToAny into the driver interface's DbValue,
// and that through omniORB: the peer decodes it, the any inside included, into its own C++ type and
// encodes it again, and what comes back is what was sent.
#include "interop_fixture.h"

#include "dbdll/dbvalue.h"
#include "dbdll/valuebuffer.h"
#include "javadbdll/common/src/dbvaluetoany.h"
#include "testworld.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// T has to be spelled out for integer literals, as in single<int8_t>(int8sValue, -8): deduction
// would make T an int, and the pointer would lead to storage of another width than the type tag
// names.
template <class T>
DbValue single(uint32_t type, const T& data)
{
    return DbValue(type, const_cast<T*>(&data), true);
}

// Both steps are deferred: make builds the record inside the loop, under the trace of its name,
// and check sees nothing but the any the conversion produced.
struct Case {
    const char* name;
    std::function<DbValue()> make;
    std::function<void(const CORBA_Any&)> check;
};

// Extraction from an any succeeds only for a matching TypeCode, so ASSERT_TRUE tests the type and
// EXPECT_EQ the value. A failed ASSERT leaves just this lambda, and the caller's loop goes on.
template <class T>
std::function<void(const CORBA_Any&)> holds(T expected)
{
    return [expected](const CORBA_Any& any) {
        T got{};
        ASSERT_TRUE(any >>= got);
        EXPECT_EQ(got, expected);
    };
}

// Wide strings need their own check, since holds would compare pointers. The extracted pointer
// still belongs to the any, so it is read while the any lives and must not be freed.
std::function<void(const CORBA_Any&)> holdsText(std::u16string expected)
{
    return [expected](const CORBA_Any& any) {
        const CORBA_WChar* got = nullptr;
        ASSERT_TRUE(any >>= got);
        EXPECT_EQ(std::u16string(got), expected);
    };
}

}  // namespace

TEST_F(Interop, EveryDriverValueTypeThroughDbValueToAny)
{
    Peer::instance();  // started before the registry is pointed at the test's own files
    TestWorld world;   // no year shift in the registry
    DECIMAL decimal = DbDecimalDefault();
    // 125 with scale 2 and the negative sign is -1.25, which a float holds exactly, so the decimal
    // case can compare for equality.
    decimal.u2.Lo64 = 125;
    decimal.u1.s.scale = 2;
    decimal.u1.s.sign = DECIMAL_NEG;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 2);
    // Static, so that the pointer case can take its address in a lambda without a capture.
    static int pointee = 0;
    // The table fixes the IDL type each driver type arrives as: int8s is widened to a short,
    // decimal becomes a float, and currency, memo, blob and pointer are expected as an empty wide
    // string although their records hold data. For dates, 2451544 - 2415018 = 36526 is the OLE day
    // and 43200 seconds add half a day, giving 36526.5; a -1 marks the half that is absent.
    const Case cases[] = {
        {"int8s", [] { return single<int8_t>(int8sValue, -8); }, holds<CORBA_Short>(-8)},
        {"int8u", [] { return single<uint8_t>(int8uValue, 200); },
         [](const CORBA_Any& any) {
             CORBA_Octet got = 0;
             ASSERT_TRUE(any >>= CORBA_Any::to_octet(got));
             EXPECT_EQ(got, 200);
         }},
        {"int16s", [] { return single<int16_t>(int16sValue, -16); }, holds<CORBA_Short>(-16)},
        {"int16u", [] { return single<uint16_t>(int16uValue, 65535); }, holds<CORBA_UShort>(65535)},
        {"int32s", [] { return single<int32_t>(int32sValue, INT32_MIN); }, holds<CORBA_Long>(INT32_MIN)},
        {"int32u", [] { return single<uint32_t>(int32uValue, 4000000000u); }, holds<CORBA_ULong>(4000000000u)},
        {"number", [] { return single(numberValue, -2.5); }, holds<CORBA_Double>(-2.5)},
        {"currency", [] { return single<int64_t>(currencyValue, 25000); }, holdsText(u"")},
        {"boolean", [] { return single<uint16_t>(booleanValue, 0x0100); },
         [](const CORBA_Any& any) {
             CORBA_Boolean got = 0;
             ASSERT_TRUE(any >>= CORBA_Any::to_boolean(got));
             // The record holds 0x0100, whose low octet is zero: a conversion that looked at one
             // octet instead of all 16 bits would give false here.
             EXPECT_TRUE(got);
         }},
        {"date", [] { return single(dateValue, DbTimestamp{2451544, -1, 0}); }, holds<CORBA_Double>(36526.0)},
        {"time", [] { return single(timeValue, DbTimestamp{-1, 43200, 0}); }, holds<CORBA_Double>(-656600.5)},
        {"datetime", [] { return single(datetimeValue, DbTimestamp{2451544, 43200, 0}); }, holds<CORBA_Double>(36526.5)},
        {"string", [] { return DbValue(stringValue, const_cast<char16_t*>(u"K\u00f6ln \U0001F600"), true); },
         holdsText(u"K\u00f6ln \U0001F600")},
        {"memo", [] { return DbValue(memoValue, const_cast<char16_t*>(u"memo"), true); }, holdsText(u"")},
        {"blob", [&] { return single(blobValue, block); }, holdsText(u"")},
        {"decimal", [&] { return single(decimalValue, decimal); }, holds<CORBA_Float>(-1.25f)},
        {"int64s", [] { return single<int64_t>(int64sValue, INT64_MIN); }, holds<CORBA_LongLong>(INT64_MIN)},
        {"int64u", [] { return single<uint64_t>(int64uValue, UINT64_MAX); }, holds<CORBA_ULongLong>(UINT64_MAX)},
        {"pointer", [] { return single(pointerValue, &pointee); }, holdsText(u"")},
    };
    // The loop below takes its expected dataType from driverTypeToIdl itself, so these fixed pairs
    // are what ties that mapping to the interface's constants.
    EXPECT_EQ(driverTypeToIdl(pointerValue), ZMA_ZMAdbdll_pointerValue);
    EXPECT_EQ(driverTypeToIdl(interfacePtrValue), ZMA_ZMAdbdll_interfacePtrValue);
    EXPECT_EQ(driverTypeToIdl(unknownValueType), ZMA_ZMAdbdll_unknownValue);
    EXPECT_EQ(driverTypeToIdl(int64uValue), ZMA_ZMAdbdll_int64uValue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DbValue record = c.make();
        ASSERT_TRUE(record.isSingle());
        ZMA_ZMAdbdll_DbValue value;
        dbValueToAny(&record, value);
        EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbSingleValueKind);
        EXPECT_EQ(value.dataType, driverTypeToIdl(record.dataType));
        c.check(value.value);
        // The whole struct crosses here, so the peer has to decode an any nested in an any.
        expectRetyped("ZMAdbdll::typeCode_DbValue", value);
    }
    GlobalFree(block);
}

TEST_F(Interop, DbValuesWithoutSingleDataThroughDbValueToAny)
{
    ZMA_ZMAdbdll_DbValue value;
    // A type but no data: the result is expected as a single value of type string, not int32s.
    const DbValue none(int32sValue);
    dbValueToAny(&none, value);
    EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbSingleValueKind);
    EXPECT_EQ(value.dataType, ZMA_ZMAdbdll_stringValue);
    expectRetyped("ZMAdbdll::typeCode_DbValue", value);

    // A null value of the library's unknown type reaches the peer as the interface's unknown type.
    const DbValue unknown(unknownValueType, reinterpret_cast<void*>(NewDbValueBuffer(int64sValue)), false);
    ZMA_ZMAdbdll_DbValue unknownValue;
    dbValueToAny(&unknown, unknownValue);
    EXPECT_EQ(unknownValue.dataType, ZMA_ZMAdbdll_unknownValue);
    expectRetyped("ZMAdbdll::typeCode_DbValue", unknownValue);

    int32_t low = 1, high = 9;
    const DbValue start(int32sValue, &low, true), end(int32sValue, &high, true);
    const DbValue range(int32sValue, &start, true, &end, false);
    dbValueToAny(&range, value);
    EXPECT_EQ(value.valueKind, ZMA_ZMAdbdll_DbRangeValueKind);
    EXPECT_EQ(value.dataType, ZMA_ZMAdbdll_int32sValue);
    // The bounds 1 and 9 do not travel in the any, which is expected empty; kind and type alone
    // describe the range. The struct is the one filled for the missing value above, so its old
    // fields must be replaced.
    EXPECT_EQ(value.value.type()->kind(), CORBA_tk_null);
    expectRetyped("ZMAdbdll::typeCode_DbValue", value);
}
