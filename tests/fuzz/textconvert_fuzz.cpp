// Texts of every kind converted to every value type, as UTF-16 and as multi-byte text: each conversion
// either succeeds or reports one of the library's codes and leaves its destination untouched.
#include "dbdll/dbcodes.h"
#include "dbdll/dbconvert.h"
#include "dbdll/valuebuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Turns one fuzz input into two zero-terminated strings, one of UTF-16 units and one of bytes, and
// sends each through convertAll. There every destination type in the table is tried three ways:
// into a caller's buffer, into a newly allocated value, and as a query for the size needed. An
// unexpected result code or a broken promise about the output aborts, which the fuzzer records as
// a finding.
constexpr uint32_t kDestinations[] = {int8sValue,   int8uValue,   int16sValue, int16uValue, int32sValue,
                                      int32uValue,  numberValue,  currencyValue, booleanValue, dateValue,
                                      timeValue,    stringValue,  memoValue,   datetimeValue, decimalValue,
                                      int64sValue,  int64uValue};
constexpr size_t kDestinationBytes = 96;

bool knownResult(int32_t r)
{
    return r == DbResult_Done || r == DbResult_ConversionNotPossible || r == DbResult_DestinationTooSmall ||
           r == DbResult_OutOfMemory;
}

void convertAll(const void* source, int32_t flags, size_t sizeSelector)
{
    for (uint32_t type : kDestinations)
    {
        // The destination's size varies with the input, so that too small destinations are met as well.
        const uint64_t size = (sizeSelector + type) % (kDestinationBytes + 1);
        // The buffer keeps its full 96 bytes whatever size is passed, and size runs from 0 to 96.
        // The fill pattern lets the comparison below notice a write by a conversion that failed.
        std::vector<unsigned char> out(kDestinationBytes, 0x5A);
        const int32_t r = ConvertDbValue(source, stringValue, flags, out.data(), type, size);
        if (!knownResult(r))
            std::abort();
        if (r != DbResult_Done && out != std::vector<unsigned char>(kDestinationBytes, 0x5A))
            std::abort();
        void* fresh = nullptr;
        const int32_t n = ConvertDbValueToNewString(source, stringValue, flags, &fresh, type);
        // A new value must exist exactly when the conversion is done.
        if (!knownResult(n) || (n == DbResult_Done) != (fresh != nullptr))
            std::abort();
        // Texts and other values have separate release functions; after a failed conversion the
        // pointer handed over is null.
        if (type == stringValue || type == memoValue)
            FreeDbString(static_cast<char16_t*>(fresh));
        else
            FreeDbValue(fresh, type);
        uint64_t needed = 0;
        if (!knownResult(GetConvertedValueSize(source, stringValue, static_cast<uint8_t>(flags), static_cast<int32_t>(type),
                                               needed, 1)))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        char16_t c;
        std::memcpy(&c, data + i, 2);
        // A zero would end the string early and hide the units after it, so zeros are dropped.
        if (c)
            wide.push_back(c);
    }
    convertAll(wide.c_str(), 0, size);
    std::string narrow;
    for (size_t i = 0; i < size; ++i)
        if (data[i])
            narrow.push_back(static_cast<char>(data[i]));
    convertAll(narrow.c_str(), kDbConvertSourceIsMbcs, size);
    return 0;
}
