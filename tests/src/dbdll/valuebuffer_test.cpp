/*
 * Checks how database values are sized, compared, cloned and copied according to a type code
 * passed beside an untyped pointer. Fixed-size values are passed by address, text as the pointer
 * to its first character, and blobs or interfaces as the address of the handle or pointer. Clones
 * own what they hold, so each is given back through FreeDbValue with the type it was made with.
 * Reference counts, lock counts and handle flags show that nothing is leaked or released twice.
 */
#include "dbdll/dbcodes.h"
#include "dbdll/valuebuffer.h"

#include "com/refcount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

struct ISample : IUnknown
{
    virtual int value() = 0;
};
KT_INTERFACE_ID(ISample, "6f0c3a10-5b7e-4c1e-9d2a-3e8b1f4a7c01");
struct IOther : IUnknown
{
    virtual int other() = 0;
};
KT_INTERFACE_ID(IOther, "6f0c3a10-5b7e-4c1e-9d2a-3e8b1f4a7c02");

namespace
{
// Two interfaces give the object two distinct IUnknown addresses, which the identity test needs.
struct Sample : com::RefCounted<ISample, IOther>
{
    int value() override { return 1; }
    int other() override { return 2; }
    // Release returns the count left, so adding a reference and dropping it again reads the count
    // without changing it. The caller must hold a reference, or the object would be destroyed
    // here.
    ULONG count()
    {
        AddRef();
        return Release();
    }
};

// Passes the addresses of its copies, as the fixed-size types, blobs and interfaces expect. Text
// goes to CompareDbValues directly.
template <class T>
int32_t compare(T a, T b, uint32_t type)
{
    return CompareDbValues(&a, &b, type, 1);
}

// The caller frees the block. A movable handle is no address and must be locked before writing. A
// block of zero bytes has no memory to lock, hence the test of n.
HGLOBAL blob(const char* bytes, size_t n)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (n)
    {
        std::memcpy(GlobalLock(h), bytes, n);
        GlobalUnlock(h);
    }
    return h;
}
} // namespace

TEST(DbValueSize, FixedSizesAndTypesWithout)
{
    struct Case { uint32_t type; int32_t size; };
    // Text and memo types give 0 because their length varies. For blobs and pointers the size is
    // that of the handle or pointer, not of what it refers to.
    const Case cases[] = {{int8sValue, 1},    {int8uValue, 1},     {int16sValue, 2},   {int16uValue, 2},
                          {int32sValue, 4},   {int32uValue, 4},    {numberValue, 8},   {currencyValue, 8},
                          {booleanValue, 2},  {dateValue, 12},     {timeValue, 12},    {stringValue, 0},
                          {transitMemoValue, 0}, {memoValue, 0},   {blobValue, 8},     {datetimeValue, 12},
                          {decimalValue, 16}, {int64sValue, 8},    {int64uValue, 8},   {pointerValue, 8},
                          {interfacePtrValue, 8}, {unknownValueType, 0}, {19, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetDbValueSize(c.type), c.size) << c.type;
}

TEST(CompareDbValues, OrderOfEveryType)
{
    EXPECT_EQ(compare<int8_t>(-1, 1, int8sValue), -1);
    // The top bit shows that the type code decides the sign: 0xff is 255 here and sorts after 1,
    // where as a signed byte it would be -1.
    EXPECT_EQ(compare<uint8_t>(0xff, 1, int8uValue), 1);
    EXPECT_EQ(compare<int16_t>(-300, -300, int16sValue), 0);
    EXPECT_EQ(compare<uint16_t>(0x8000, 1, int16uValue), 1);
    EXPECT_EQ(compare<int32_t>(INT32_MIN, 0, int32sValue), -1);
    EXPECT_EQ(compare<uint32_t>(UINT32_MAX, 0, int32uValue), 1);
    EXPECT_EQ(compare<int64_t>(-5, 5, currencyValue), -1);
    EXPECT_EQ(compare<int64_t>(INT64_MIN, INT64_MAX, int64sValue), -1);
    EXPECT_EQ(compare<uint64_t>(UINT64_MAX, 1, int64uValue), 1);
    EXPECT_EQ(compare<uint64_t>(2, 1, pointerValue), 1);

    const double nan = std::nan("");
    EXPECT_EQ(compare(1.0, 2.0, numberValue), -1);
    EXPECT_EQ(compare(2.0, 2.0, numberValue), 0);
    // A NaN is neither less than nor equal to anything, so the result is 1 whichever side it is
    // on, even against itself.
    EXPECT_EQ(compare(nan, 2.0, numberValue), 1);
    EXPECT_EQ(compare(2.0, nan, numberValue), 1);
    EXPECT_EQ(compare(nan, nan, numberValue), 1);

    // Any nonzero value is true, so 1 and 2 are equal.
    EXPECT_EQ(compare<int16_t>(1, 2, booleanValue), 0);
    EXPECT_EQ(compare<int16_t>(0, 2, booleanValue), -1);

    // The fields are compared in order: the first is signed, so -1 precedes 0, and the last is
    // unsigned, so 0x80000000 is greater than 1.
    EXPECT_EQ(compare(DbTimestamp{-1, 0, 0}, DbTimestamp{0, 0, 0}, dateValue), -1);
    EXPECT_EQ(compare(DbTimestamp{5, 10, 0}, DbTimestamp{5, 9, 0}, datetimeValue), 1);
    EXPECT_EQ(compare(DbTimestamp{5, 10, 0x80000000u}, DbTimestamp{5, 10, 1}, timeValue), 1);

    // Values are compared after allowing for the scale: 15 with scale 1 is less than 2, and equals
    // 150 with scale 2.
    DECIMAL a = DbDecimalDefault(), b = DbDecimalDefault();
    a.u2.Lo64 = 15;
    a.u1.s.scale = 1; // 1.5
    b.u2.Lo64 = 2;
    EXPECT_EQ(compare(a, b, decimalValue), -1);
    EXPECT_TRUE(DbDecimalLess(a, b));
    b.u2.Lo64 = 150;
    b.u1.s.scale = 2; // 1.50
    EXPECT_EQ(compare(a, b, decimalValue), 0);
    EXPECT_TRUE(DbDecimalEqual(a, b));

    // The last argument asks for case to count. With 0, "abc" and "ABC" are equal.
    EXPECT_LT(CompareDbValues(u"abc", u"abd", stringValue, 1), 0);
    EXPECT_GT(CompareDbValues(u"abc", u"ABC", memoValue, 1), 0);
    EXPECT_EQ(CompareDbValues(u"abc", u"ABC", stringValue, 0), 0);
    EXPECT_EQ(CompareTextCollated(nullptr, u""), 0);
    EXPECT_EQ(CompareTextCollatedNoCase(u"b", u"A"), 1);
}

// Null stands for a missing value: it sorts after a present one and equals another null.
TEST(CompareDbValues, MissingValuesSortLast)
{
    const int32_t x = 1;
    EXPECT_EQ(CompareDbValues(&x, nullptr, int32sValue, 1), -1);
    EXPECT_EQ(CompareDbValues(nullptr, &x, int32sValue, 1), 1);
    EXPECT_EQ(CompareDbValues(nullptr, nullptr, int32sValue, 1), 0);
    EXPECT_EQ(CompareDbValues(&x, &x, transitMemoValue, 1), 0);
}

TEST(CompareDbValues, BlobsByTheirBytesThenLength)
{
    HGLOBAL ab = blob("ab", 2), abc = blob("abc", 3), b = blob("b", 1);
    HGLOBAL none = nullptr;
    // A blob that is the beginning of another sorts first. Otherwise the first differing byte
    // decides, so "b" follows "abc" although it is shorter.
    EXPECT_EQ(compare(ab, abc, blobValue), -1);
    EXPECT_EQ(compare(abc, ab, blobValue), 1);
    EXPECT_EQ(compare(b, abc, blobValue), 1);
    EXPECT_EQ(compare(ab, ab, blobValue), 0);
    EXPECT_EQ(compare(none, none, blobValue), 0);
    EXPECT_EQ(compare(ab, none, blobValue), -1);
    // A block that cannot be locked is never read: it sorts as a missing value.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_EQ(compare(ab, empty, blobValue), -1);
    EXPECT_EQ(compare(empty, ab, blobValue), 1);
    // A lock count of 0 after all those comparisons proves that each lock was paired with an
    // unlock.
    EXPECT_EQ(GlobalFlags(ab) & GMEM_LOCKCOUNT, 0u);
    for (HGLOBAL h : {ab, abc, b, empty})
        GlobalFree(h);
}

TEST(CompareDbValues, InterfacePointersByIdentity)
{
    Sample* object = new Sample;
    Sample* another = new Sample;
    // The first two pointers hold different addresses within one object. COM promises a single
    // IUnknown per object, so only comparing through it makes them equal.
    ISample* first = object;
    IOther* second = object;
    ISample* third = another;
    EXPECT_EQ(CompareDbValues(&first, &second, interfacePtrValue, 1), 0);
    EXPECT_NE(CompareDbValues(&first, &third, interfacePtrValue, 1), 0);
    // The references taken to find the identity have been given back.
    EXPECT_EQ(object->count(), 1u);
    object->Release();
    another->Release();
}

TEST(CloneDbValue, DeepCopiesOwnWhatTheyHold)
{
    const int64_t big = -42;
    void* clone = CloneDbValue(&big, int64sValue);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(*static_cast<int64_t*>(clone), -42);
    FreeDbValue(clone, int64sValue);

    void* text = CloneDbValue(u"name", stringValue);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(text)), u"name");
    FreeDbValue(text, stringValue);

    // A blob clone is a new block with the same bytes: releasing it leaves the source intact.
    HGLOBAL source = blob("xyz", 3);
    void* cell = CloneDbValue(&source, blobValue);
    ASSERT_NE(cell, nullptr);
    HGLOBAL copy = *static_cast<HGLOBAL*>(cell);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(compare(source, copy, blobValue), 0);
    FreeDbValue(cell, blobValue);
    // The flags of a freed handle read as invalid, which shows that the block went with the cell.
    EXPECT_EQ(GlobalFlags(copy), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(source), 3u);
    GlobalFree(source);

    // An empty blob still gives a cell, but with a null handle in it.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    void* emptyCell = CloneDbValue(&empty, blobValue);
    EXPECT_EQ(*static_cast<HGLOBAL*>(emptyCell), nullptr);
    FreeDbValue(emptyCell, blobValue);
    GlobalFree(empty);

    Sample* object = new Sample;
    ISample* pointer = object;
    // The clone shares the object and adds a reference, which FreeDbValue drops again.
    void* held = CloneDbValue(&pointer, interfacePtrValue);
    EXPECT_EQ(object->count(), 2u);
    FreeDbValue(held, interfacePtrValue);
    EXPECT_EQ(object->count(), 1u);
    object->Release();

    // A null source or a type that cannot be cloned gives null, so callers must test the result.
    EXPECT_EQ(CloneDbValue(nullptr, int32sValue), nullptr);
    EXPECT_EQ(CloneDbValue(&big, transitMemoValue), nullptr);
    EXPECT_EQ(CloneDbValue(&big, unknownValueType), nullptr);
}

TEST(CopyDbValueInto, CopiesByTypeAndAddsReferences)
{
    const DbTimestamp ts{2451544, 45296, 7};
    DbTimestamp out{};
    CopyDbValueInto(&ts, &out, sizeof out, datetimeValue);
    EXPECT_TRUE(DbTimestampEqual(ts, out));
    char16_t text[8] = {};
    // The size is in bytes, 16 here for eight characters.
    CopyDbValueInto(u"abc", text, sizeof text, stringValue);
    EXPECT_EQ(std::u16string(text), u"abc");

    Sample* object = new Sample;
    ISample* pointer = object;
    IUnknown* target = nullptr;
    // The copy carries its own reference, so the target must be released separately from the
    // original.
    CopyDbValueInto(&pointer, &target, sizeof target, interfacePtrValue);
    EXPECT_EQ(target, static_cast<IUnknown*>(pointer));
    EXPECT_EQ(object->count(), 2u);
    target->Release();
    object->Release();

    int32_t untouched = 5;
    // A missing source leaves the target as it was.
    CopyDbValueInto(nullptr, &untouched, 4, int32sValue);
    EXPECT_EQ(untouched, 5);
}

TEST(ValueHelpers, DuplicateDecimalsAndNumbers)
{
    EXPECT_EQ(DuplicateHGlobal(nullptr), nullptr);

    DECIMAL d{};
    // 2.5 is stored as 25 with scale 1. A NaN has no decimal form and becomes the default value,
    // with the reserved word still set.
    DecimalFromDouble(d, 2.5);
    EXPECT_EQ(d.wReserved, kDecimalReservedWord);
    EXPECT_EQ(d.u2.Lo64, 25u);
    EXPECT_EQ(d.u1.s.scale, 1);
    DecimalFromDouble(d, std::nan(""));
    EXPECT_TRUE(DbDecimalEqual(d, DbDecimalDefault()));
    EXPECT_EQ(d.wReserved, kDecimalReservedWord);
    EXPECT_EQ(DbDecimalReset(d), 0);

    const uint32_t words[3] = {1, 2, 3};
    DECIMAL wide{};
    // A stale reserved word must be cleared by the conversion, while the three words survive the
    // round trip in order.
    wide.wReserved = 99;
    UInt96ToOleDecimal(words, wide);
    EXPECT_EQ(wide.wReserved, 0);
    uint32_t back[3];
    OleDecimalToUInt96(back, wide);
    EXPECT_EQ(std::memcmp(back, words, sizeof back), 0);

    // Base 2 is the longest case: 32 digits and the terminator.
    char16_t digits[33];
    EXPECT_EQ(std::u16string(NumberToString(UINT32_MAX, digits, 2)), std::u16string(32, u'1'));
    EXPECT_EQ(std::u16string(NumberToString(255, digits, 16)), u"ff");

    EXPECT_TRUE(DbTimestampLess(DbTimestamp{1, 0, 0}, DbTimestamp{1, 0, 1}));
}
