// Conversions between driver value buffers (valuebuffer.h) of any two types, the text of any value, the
// size a converted value needs, and the currency, decimal, text and timestamp helpers they are built
// from. Results are the library's codes (dbcodes.h); a failed conversion leaves its destination as it
// was. A destination size is in bytes; a text destination holds size / 2 characters with its
// terminator. No state: any thread may convert its own buffers.
#pragma once

#include "com/variant.h"
#include "dbdll/dbtypes.h"
#include "win/memory.h"
#include "win/types.h"

#include <cstdint>
#include <vector>

// Bit 0 of a conversion's flags: a text source (11 or 13) is narrow multi-byte text, not UTF-16.
inline constexpr int32_t kDbConvertSourceIsMbcs = 0x1;

int32_t ConvertDbValue(const void* source, uint32_t sourceType, int32_t flags, void* destination,
                       uint32_t destinationType, uint64_t destinationSize);
int32_t ConvertDbValueToString(const void* source, uint32_t sourceType, char16_t* destination, uint64_t destinationSize);
int32_t GetConvertedValueSize(const void* source, uint32_t sourceType, uint8_t flags, int32_t destinationType,
                              uint64_t& size, int16_t exact);
// *out receives a new buffer of the destination type: a text is released with FreeDbString, any other
// buffer with FreeDbValue.
int32_t ConvertDbValueToNewString(const void* source, uint32_t sourceType, int32_t flags, void** out,
                                  uint32_t destinationType);
int FreeDbString(char16_t* text);

bool IsFixedSizeValue(uint32_t type);
int32_t GetFixedValueSize(uint32_t type);
// Sizes with dates and times of 4 bytes and date-times and decimals of 8.
int32_t GetAlternateValueSize(uint32_t type);

// The converters behind ConvertDbValue, each from any source type into one kind of destination.
int32_t ConvertToInteger(const void* source, uint32_t sourceType, void* destination, uint32_t destinationType);
int32_t ConvertToDouble(const void* source, uint32_t sourceType, double& destination);
int32_t ConvertToCurrency(const void* source, uint32_t sourceType, CY& destination);
int32_t ConvertToTime(const void* source, uint32_t sourceType, DbTimestamp& destination);
int32_t ConvertToDateTime(const void* source, uint32_t sourceType, DbTimestamp& destination);
int32_t ConvertToDate(const void* source, uint32_t sourceType, DbTimestamp& destination);
int32_t ConvertToDecimal(const void* source, uint32_t sourceType, DECIMAL& destination);
int32_t ConvertToBlob(HGLOBAL source, uint32_t sourceType, void* unused, HGLOBAL& destination);

// Integers as text in a radix; the buffer must hold the whole text. Return the buffer.
char16_t* Int8ToString(int8_t value, char16_t* buffer, uint32_t radix);
char16_t* UInt8ToString(uint8_t value, char16_t* buffer, uint32_t radix);
char16_t* Int16ToString(int16_t value, char16_t* buffer, uint32_t radix);
char16_t* UInt16ToString(uint16_t value, char16_t* buffer, uint32_t radix);
char16_t* Int32ToString(int32_t value, char16_t* buffer, uint32_t radix);
char16_t* Int64ToString(int64_t value, char16_t* buffer, uint32_t radix);
char16_t* UInt64ToString(uint64_t value, char16_t* buffer, uint32_t radix);

int64_t CurrencyToInt64(CY value);
double CurrencyToDouble(CY value);
// value × 10000, wrapping as 64-bit unsigned arithmetic does.
void CurrencyFromInt64(CY& out, int64_t value);
// floor(value × 10000 + 0.5); not a number gives 0 and values beyond the range its nearest end.
int64_t CurrencyFromDouble(CY& out, double value);
void CurrencyClear(CY& out);
CY& CurrencyCopy(const CY& source, CY& destination);
// The text cut to capacity - 1 characters; nothing for an absent buffer or capacity 0.
void CurrencyToString(CY value, char16_t* buffer, uint32_t capacity);
void DecimalToString(const DECIMAL& value, char16_t* buffer, uint32_t capacity);
// The whole part, rounded toward minus infinity; 0 when it does not fit a signed 64-bit value.
int64_t DecimalToInt64(const DECIMAL& value);
double DecimalToDouble(const DECIMAL& value);
int DecimalFromInt64(DECIMAL& out, int64_t value);
void DecimalFromUInt64(DECIMAL& out, uint64_t value);
void DecimalFromCurrency(DECIMAL& out, CY value);
// The zero decimal when the text is no decimal number; the HRESULT of the parse.
HRESULT DecimalFromString(DECIMAL& out, const char16_t* text);

void DbTimestampClear(DbTimestamp& ts);
void DbTimestampClearDate(DbTimestamp& ts);
void DbTimestampClearTime(DbTimestamp& ts);

// At most capacity - 1 characters, always terminated; an absent source is the empty text.
char16_t* CopyWideString(char16_t* destination, const char16_t* source, uint64_t capacity);
// wcsncpy that never writes past destinationSize characters.
int CopyWideChars(char16_t* destination, size_t destinationSize, const char16_t* source, size_t count);
// The narrow text in the process's multi-byte code page (the code page, flags and length are not
// used); 0 when it is no such text, else the characters copied, or with no buffer and capacity 0 the
// text's length.
int32_t MbcsToWide(UINT codePage, DWORD flags, const char* text, int32_t length, char16_t* buffer, int32_t capacity);

struct DbCodePageList
{
    std::vector<uint32_t> codePages;
};
// The text converted with the first code page that converts it. A list that holds code pages is
// released here (it must come from new); an empty or absent list stays with the caller, and the text is
// then converted by the run time's mbstowcs. The result is released with delete[].
char16_t* NewWideStringFromCodePages(const char* text, DbCodePageList* codePages);

// 0 to 4 give 1000 to 1004; anything else 11.
int32_t MapCodeTo1000Range(const uint32_t* record);
