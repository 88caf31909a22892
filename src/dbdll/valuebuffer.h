// Value buffers: one driver value in a block whose layout its type code alone fixes (dbcodes.h). The
// holder of a buffer keeps its type code beside it and releases it with FreeDbValue and that code. A
// blob buffer (14) is a cell holding a movable global memory block, which it owns; an interface-pointer
// buffer (101) owns one reference; a pointer buffer (100) owns nothing it points at.
#pragma once

#include "com/variant.h"
#include "dbdll/dbtypes.h"
#include "win/memory.h"
#include "win/types.h"

#include <cstdint>

void FreeDbValue(void* buffer, uint32_t type);
// The buffer's byte size; 0, with an assertion, for texts and unsupported codes.
int32_t GetDbValueSize(uint32_t type);
// Negative, 0 or positive. A missing value sorts after a present one. caseSensitive counts for texts.
int32_t CompareDbValues(const void* first, const void* second, uint32_t type, int16_t caseSensitive);
int32_t CompareTextCollated(const char16_t* first, const char16_t* second);
int32_t CompareTextCollatedNoCase(const char16_t* first, const char16_t* second);
// A new buffer owned by the caller; null for a null buffer, an unsupported type or no memory.
void* CloneDbValue(const void* buffer, uint32_t type);
// The caller guarantees room for the value; what the destination held is not released.
void CopyDbValueInto(const void* source, void* destination, uint64_t capacity, uint32_t type);
// A new block with the same bytes; null for a null handle, a block that cannot be locked, or size 0.
HGLOBAL DuplicateHGlobal(HGLOBAL handle);

// A new zeroed buffer of the size of a fixed-size type, released by FreeDbValue; null when out of memory.
void* NewDbValueBuffer(uint32_t type);

void DecimalFromDouble(DECIMAL& target, double number);
// words: high, middle, low.
DECIMAL& UInt96ToOleDecimal(const uint32_t words[3], DECIMAL& target);
// The buffer must hold the digits and the terminator (33 characters for radix 2).
char16_t* NumberToString(uint32_t value, char16_t* buffer, int32_t radix);

// The small value operations of the fixed-size types.
inline constexpr uint16_t kDecimalReservedWord = VT_DECIMAL;
DECIMAL DbDecimalDefault();
int DbDecimalReset(DECIMAL& value);
bool DbDecimalEqual(const DECIMAL& a, const DECIMAL& b);
bool DbDecimalLess(const DECIMAL& a, const DECIMAL& b);
bool DbTimestampEqual(const DbTimestamp& a, const DbTimestamp& b);
bool DbTimestampLess(const DbTimestamp& a, const DbTimestamp& b);
