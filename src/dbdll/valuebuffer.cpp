/*
 * Creates, copies, compares and frees database values held as an untyped buffer plus a type code.
 * Texts are null-terminated arrays sized by their content, and the other supported types have a
 * fixed size from GetDbValueSize. A blob or interface buffer holds only a handle or pointer, so
 * copying duplicates the memory block or adds a reference, and freeing undoes that. The type given
 * to FreeDbValue must be the one the buffer was made with, because it selects how the buffer is
 * released. Decimal and number helpers complete the set.
 */
#include "dbdll/valuebuffer.h"

#include "com/unknown.h"
#include "dbdll/dbassert.h"
#include "dbdll/dbcodes.h"
#include "dbdll/textutil.h"
#include "divir/numconv.h"
#include "win/wide.h"

#include <cstring>
#include <new>

namespace
{
constexpr const char kAssertSource[] = "dbdllcommon";
constexpr int kCloneAssertLine = 126;
constexpr int kCopyNullAssertLine = 137;
constexpr int kCopyTypeAssertLine = 201;
constexpr int kFreePointerAssertLine = 303;
constexpr int kFreeTypeAssertLine = 352;
constexpr int kCompareNullAssertLine = 467;
constexpr int kBlobData1AssertLine = 663;
constexpr int kBlobData2AssertLine = 664;
constexpr int kCompareTypeAssertLine = 709;
constexpr int kSizeAssertLine = 769;

constexpr UINT kDuplicateFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// Types whose buffer is its bytes and nothing more.
bool isPlainBytes(uint32_t type)
{
    // Relies on the numeric order of the type codes, so inserting or moving one can change its
    // class without a compile error. A type accepted here also needs a size in GetDbValueSize,
    // which CopyDbValueInto uses as its byte count.
    return type <= timeValue || (type >= datetimeValue && type <= int64uValue) || type == pointerValue;
}

bool isText(uint32_t type) { return type == stringValue || type == memoValue; }

template <class T>
T load(const void* buffer)
{
    // Copying the bytes out avoids any demand on the buffer's alignment or declared type.
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

template <class T>
int32_t order(T a, T b)
{
    // Comparing instead of subtracting cannot overflow and works for unsigned types as well.
    return a < b ? -1 : b < a ? 1 : 0;
}

// A value that is present sorts before a missing one, and two missing ones are equal. At least one
// argument has to be null, since two present values would give -1.
int32_t missingOrder(const void* first, const void* second)
{
    if (!first && !second)
        return 0;
    return first ? -1 : 1;
}

int32_t compareTimestamps(const DbTimestamp& a, const DbTimestamp& b)
{
    if (int32_t c = order(a.julianDay, b.julianDay))
        return c;
    if (int32_t c = order(a.secondsOfDay, b.secondsOfDay))
        return c;
    return order(a.nanoseconds, b.nanoseconds);
}

// Orders by the bytes both blocks have and, when those agree, by size, so "ab" comes before "abc".
int32_t compareBlobs(HGLOBAL first, HGLOBAL second)
{
    const SIZE_T size1 = GlobalSize(first);
    const SIZE_T size2 = GlobalSize(second);
    const void* data1 = GlobalLock(first);
    const void* data2 = GlobalLock(second);
    if (!data1)
        dbAssert(kAssertSource, kBlobData1AssertLine, "blobData1 != NULL");
    if (!data2)
        dbAssert(kAssertSource, kBlobData2AssertLine, "blobData2 != NULL");
    int32_t result;
    if (!data1 || !data2)
    {
        // A block that cannot be read holds no value: it sorts as a missing one.
        result = missingOrder(data1, data2);
    }
    else
    {
        const SIZE_T common = size1 < size2 ? size1 : size2;
        const int c = common ? std::memcmp(data1, data2, common) : 0;
        result = c < 0 ? -1 : c > 0 ? 1 : order(size1, size2);
    }
    // Only a lock that succeeded is given back, one unlock for each.
    if (data1)
        GlobalUnlock(first);
    if (data2)
        GlobalUnlock(second);
    return result;
}

// COM guarantees one IUnknown pointer per object, so two different interfaces of the same object
// compare equal here. The order between different objects follows their addresses and means
// nothing beyond the running process.
int32_t compareInterfaces(IUnknown* first, IUnknown* second)
{
    IUnknown* identity1 = nullptr;
    IUnknown* identity2 = nullptr;
    first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity1));
    second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity2));
    const int32_t result = order(reinterpret_cast<uintptr_t>(identity1), reinterpret_cast<uintptr_t>(identity2));
    // QueryInterface added a reference to each identity, and it is dropped only after the
    // comparison.
    if (identity1)
        identity1->Release();
    if (identity2)
        identity2->Release();
    return result;
}
} // namespace

void* NewDbValueBuffer(uint32_t type)
{
    const int32_t size = GetDbValueSize(type);
    if (size <= 0)
        return nullptr;
    // The parentheses zero the bytes, so a new blob or interface buffer holds null and can go to
    // FreeDbValue before it is filled. Text types have no fixed size and get null here;
    // CloneDbValue allocates them by length.
    return new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
}

void FreeDbValue(void* buffer, uint32_t type)
{
    if (!buffer)
        return;
    if (isText(type))
    {
        // Texts were allocated as char16_t arrays and have to be deleted as such, apart from the
        // byte buffers below.
        delete[] static_cast<char16_t*>(buffer);
        return;
    }
    if (type == blobValue)
    {
        if (HGLOBAL block = load<HGLOBAL>(buffer))
            GlobalFree(block);
    }
    else if (type == interfacePtrValue)
    {
        if (IUnknown* unknown = load<IUnknown*>(buffer))
            unknown->Release();
    }
    else if (type == pointerValue)
        dbAssert(kAssertSource, kFreePointerAssertLine, "false");
    else if (!isPlainBytes(type))
    {
        // For an unknown type the buffer is reported and left allocated.
        dbAssert(kAssertSource, kFreeTypeAssertLine, "false");
        return;
    }
    // Frees the holder itself, after a blob's block or an interface's reference has been released.
    // A pointerValue buffer gets here too, past its assertion, and what it points to is left
    // alone.
    delete[] static_cast<unsigned char*>(buffer);
}

// Blobs, interfaces and pointers count as the 8 bytes of the handle or pointer, not as the data
// behind it. Text types fall to the default, which reports them and returns 0.
int32_t GetDbValueSize(uint32_t type)
{
    switch (type)
    {
    case int8sValue:
    case int8uValue:
        return 1;
    case int16sValue:
    case int16uValue:
    case booleanValue:
        return 2;
    case int32sValue:
    case int32uValue:
        return 4;
    case numberValue:
    case currencyValue:
    case blobValue:
    case int64sValue:
    case int64uValue:
    case pointerValue:
    case interfacePtrValue:
        return 8;
    case dateValue:
    case timeValue:
    case datetimeValue:
        return static_cast<int32_t>(sizeof(DbTimestamp));
    case decimalValue:
        return static_cast<int32_t>(sizeof(DECIMAL));
    default:
        dbAssert(kAssertSource, kSizeAssertLine, "false");
        return 0;
    }
}

int32_t CompareTextCollated(const char16_t* first, const char16_t* second)
{
    const char16_t* a = first ? first : u"";
    const char16_t* b = second ? second : u"";
    const int c = wcscoll(a, b);
    // When the locale comparison reports an error, the ordinal one still gives a usable order. A
    // regular wcscoll result is returned as it is, so callers may rely only on its sign.
    if (c != _NLSCMPERROR)
        return c;
    const int ordinal = wcscmp(a, b);
    return ordinal < 0 ? -1 : ordinal > 0 ? 1 : 0;
}

int32_t CompareTextCollatedNoCase(const char16_t* first, const char16_t* second)
{
    const char16_t* a = first ? first : u"";
    const char16_t* b = second ? second : u"";
    int c = _wcsicoll(a, b);
    if (c == _NLSCMPERROR)
        c = _wcsicmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Negative, 0 or positive for first before, equal to or after second. A null buffer is reported
// and sorts last; a null handle or interface inside a buffer also sorts last, but without a
// report.
int32_t CompareDbValues(const void* first, const void* second, uint32_t type, int16_t caseSensitive)
{
    if (!first || !second)
    {
        dbAssert(kAssertSource, kCompareNullAssertLine, "false");
        return missingOrder(first, second);
    }
    switch (type)
    {
    case int8sValue:
        return order(load<int8_t>(first), load<int8_t>(second));
    case int8uValue:
        return order(load<uint8_t>(first), load<uint8_t>(second));
    case int16sValue:
        return order(load<int16_t>(first), load<int16_t>(second));
    case int16uValue:
        return order(load<uint16_t>(first), load<uint16_t>(second));
    case int32sValue:
        return order(load<int32_t>(first), load<int32_t>(second));
    case int32uValue:
        return order(load<uint32_t>(first), load<uint32_t>(second));
    case numberValue:
    {
        // Not a number compares after everything, itself included.
        const double a = load<double>(first), b = load<double>(second);
        return a == b ? 0 : a < b ? -1 : 1;
    }
    case currencyValue:
    // A currency value is compared as its 64-bit integer, which orders correctly because both
    // sides share one scale.
    case int64sValue:
        return order(load<int64_t>(first), load<int64_t>(second));
    case int64uValue:
    case pointerValue:
        return order(load<uint64_t>(first), load<uint64_t>(second));
    case booleanValue:
        // Any nonzero value is true, so 1 and -1 compare equal, and false sorts before true.
        return order(load<int16_t>(first) != 0, load<int16_t>(second) != 0);
    case dateValue:
    case timeValue:
    case datetimeValue:
        return compareTimestamps(load<DbTimestamp>(first), load<DbTimestamp>(second));
    case stringValue:
    case memoValue:
        return caseSensitive ? CompareTextCollated(static_cast<const char16_t*>(first), static_cast<const char16_t*>(second))
                             : CompareTextCollatedNoCase(static_cast<const char16_t*>(first),
                                                         static_cast<const char16_t*>(second));
    case blobValue:
    {
        HGLOBAL a = load<HGLOBAL>(first), b = load<HGLOBAL>(second);
        if (!a || !b)
            return missingOrder(a, b);
        return compareBlobs(a, b);
    }
    case decimalValue:
    {
        const DECIMAL a = load<DECIMAL>(first), b = load<DECIMAL>(second);
        const HRESULT c = VarDecCmp(&a, &b);
        // Any result of VarDecCmp other than equal or less counts as greater.
        return c == VARCMP_EQ ? 0 : c == VARCMP_LT ? -1 : 1;
    }
    case interfacePtrValue:
    {
        IUnknown* a = load<IUnknown*>(first);
        IUnknown* b = load<IUnknown*>(second);
        if (!a || !b)
            return missingOrder(a, b);
        return compareInterfaces(a, b);
    }
    default:
        dbAssert(kAssertSource, kCompareTypeAssertLine, "false");
        return 0;
    }
}

// The caller owns the clone and releases it through FreeDbValue with the same type. A cloned blob
// has a block of its own, while a cloned interface shares the object and holds another reference.
void* CloneDbValue(const void* buffer, uint32_t type)
{
    if (!buffer)
        return nullptr;
    if (isText(type))
        return DupWideString(static_cast<const char16_t*>(buffer));
    if (!isPlainBytes(type) && type != blobValue && type != interfacePtrValue)
    {
        dbAssert(kAssertSource, kCloneAssertLine, "false");
        return nullptr;
    }
    void* clone = NewDbValueBuffer(type);
    if (!clone)
        return nullptr;
    CopyDbValueInto(buffer, clone, static_cast<uint64_t>(GetDbValueSize(type)), type);
    return clone;
}

// What the destination held before is overwritten, not released, so a blob or interface in it has
// to be freed first. The destination needs room for the type's fixed size, or for a text its
// length plus the terminator.
void CopyDbValueInto(const void* source, void* destination, uint64_t /*capacity*/, uint32_t type)
{
    if (!source || !destination)
    {
        dbAssert(kAssertSource, kCopyNullAssertLine, "false");
        return;
    }
    if (isPlainBytes(type))
        std::memcpy(destination, source, static_cast<size_t>(GetDbValueSize(type)));
    else if (isText(type))
        wcscpy(static_cast<char16_t*>(destination), static_cast<const char16_t*>(source));
    else if (type == blobValue)
    {
        const HGLOBAL copy = DuplicateHGlobal(load<HGLOBAL>(source));
        std::memcpy(destination, &copy, sizeof copy);
    }
    else if (type == interfacePtrValue)
    {
        IUnknown* unknown = load<IUnknown*>(source);
        // The copy needs a reference of its own, because FreeDbValue releases one for each buffer.
        if (unknown)
            unknown->AddRef();
        std::memcpy(destination, &unknown, sizeof unknown);
    }
    else
        dbAssert(kAssertSource, kCopyTypeAssertLine, "false");
}

HGLOBAL DuplicateHGlobal(HGLOBAL handle)
{
    if (!handle)
        return nullptr;
    const void* source = GlobalLock(handle);
    if (!source)
        return nullptr;
    // A size of 0 gives a null handle, so an empty block and a failed allocation look the same to
    // the caller.
    const SIZE_T size = GlobalSize(handle);
    HGLOBAL copy = size ? GlobalAlloc(kDuplicateFlags, size) : nullptr;
    if (copy)
    {
        if (void* target = GlobalLock(copy))
        {
            std::memcpy(target, source, size);
            GlobalUnlock(copy);
        }
    }
    // Undoes the lock on the source, also when no copy was made.
    GlobalUnlock(handle);
    return copy;
}

DECIMAL DbDecimalDefault()
{
    DECIMAL value{};
    value.wReserved = kDecimalReservedWord;
    return value;
}

int DbDecimalReset(DECIMAL& value)
{
    value = DbDecimalDefault();
    return 0;
}

// VarDecCmp compares numeric values, so 1.0 and 1.00 are equal although their scales differ.
bool DbDecimalEqual(const DECIMAL& a, const DECIMAL& b) { return VarDecCmp(&a, &b) == VARCMP_EQ; }

bool DbDecimalLess(const DECIMAL& a, const DECIMAL& b) { return VarDecCmp(&a, &b) == VARCMP_LT; }

bool DbTimestampEqual(const DbTimestamp& a, const DbTimestamp& b) { return compareTimestamps(a, b) == 0; }

bool DbTimestampLess(const DbTimestamp& a, const DbTimestamp& b) { return compareTimestamps(a, b) < 0; }

void DecimalFromDouble(DECIMAL& target, double number)
{
    // Set first, so a number that cannot be converted, such as 1e30, leaves a valid zero.
    target = DbDecimalDefault();
    DECIMAL converted{};
    if (SUCCEEDED(VarDecFromR8(number, &converted)))
    {
        // Sign with scale, high word and low words are copied one by one, so that wReserved keeps
        // the value DbDecimalDefault gave it. Assigning the whole structure would overwrite it.
        target.u1 = converted.u1;
        target.Hi32 = converted.Hi32;
        target.u2 = converted.u2;
    }
}

DECIMAL& UInt96ToOleDecimal(const uint32_t words[3], DECIMAL& target)
{
    // Clears sign and scale, which makes the result a non-negative integer. The words run from
    // highest to lowest: {0, 1, 0} gives 4294967296.
    target = DECIMAL{};
    target.Hi32 = words[0];
    target.u2.s.Mid32 = words[1];
    target.u2.s.Lo32 = words[2];
    return target;
}

char16_t* NumberToString(uint32_t value, char16_t* buffer, int32_t radix)
{
    const SWCharString text = SWCharStringConv::ToString(value, static_cast<uint32_t>(radix));
    // Copies the terminator too and knows no buffer size, so the caller provides for the longest
    // result: 33 characters for radix 2, that is 32 digits and the terminator.
    std::memcpy(buffer, text.c_str(), (text.getNChars() + 1) * sizeof(char16_t));
    return buffer;
}
