// The codes the driver-API record library shares: the value-type codes of its buffers and records, and
// the result codes of its operations. The type codes 0 to 18 are the driver interface's; pointers,
// interface pointers and the unknown type have codes of this library's own.
#pragma once

#include <cstdint>

enum DbValueTypeCode : uint32_t
{
    int8sValue = 0,
    int8uValue = 1,
    int16sValue = 2,
    int16uValue = 3,
    int32sValue = 4,
    int32uValue = 5,
    numberValue = 6,
    currencyValue = 7,
    booleanValue = 8,
    dateValue = 9,
    timeValue = 10,
    stringValue = 11,
    transitMemoValue = 12,
    memoValue = 13,
    blobValue = 14,
    datetimeValue = 15,
    decimalValue = 16,
    int64sValue = 17,
    int64uValue = 18,
    pointerValue = 100,
    interfacePtrValue = 101,
    unknownValueType = 255,
};

// Results of the library's operations, and the errCode of its error records.
enum DbResultCode : int32_t
{
    DbResult_Done = 0,
    DbResult_OutOfMemory = 10,
    DbResult_Unexpected = 11,
    DbResult_InvalidArgument = 12,
    DbResult_EndOfTraversal = 500,
    DbResult_ConversionNotPossible = 600,
    DbResult_DestinationTooSmall = 601,
    DbResult_InvalidJoinTreeNode = 801,
    DbResult_InvalidLinkTreeNode = 802,
    DbResult_InvalidLinkLeaf = 803,
};
