// The copy and release steps the driver-API records share: owned texts, arrays of owned texts, arrays
// of owned records, and owned byte blocks. Allocation failures leave nulls, never throw.
#pragma once

#include "dbdll/textutil.h"
#include "win/types.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace dbrecord
{
// Replaces an owned text by a duplicate of text (null allowed).
inline void setText(char16_t*& member, const char16_t* text)
{
    char16_t* copy = DupWideString(text);
    delete[] member;
    member = copy;
}

inline void freeText(char16_t*& member)
{
    delete[] member;
    member = nullptr;
}

// A new array of count duplicates; a missing source array gives count null entries.
inline char16_t** copyTexts(uint32_t count, char16_t* const* source)
{
    if (count == 0)
        return nullptr;
    char16_t** texts = new (std::nothrow) char16_t*[count]();
    if (texts && source)
        for (uint32_t i = 0; i < count; ++i)
            texts[i] = DupWideString(source[i]);
    return texts;
}

inline void freeTexts(uint32_t count, char16_t**& texts)
{
    if (texts)
        for (uint32_t i = 0; i < count; ++i)
            delete[] texts[i];
    delete[] texts;
    texts = nullptr;
}

// A new copy of an owned record; a missing source gives a default record.
template <class Record>
Record* copyRecord(const Record* source)
{
    return new (std::nothrow) Record(source);
}

template <class Record>
void freeRecord(Record*& record)
{
    delete record;
    record = nullptr;
}

// A new array of count records copied from the source's entries (default records for null entries or
// a missing source array); an entry that cannot be allocated stays null.
template <class Record>
Record** copyRecords(uint32_t count, Record* const* source)
{
    if (count == 0)
        return nullptr;
    Record** records = new (std::nothrow) Record*[count]();
    if (records)
        for (uint32_t i = 0; i < count; ++i)
            records[i] = copyRecord<Record>(source ? source[i] : nullptr);
    return records;
}

template <class Record>
void freeRecords(uint32_t count, Record**& records)
{
    if (records)
        for (uint32_t i = 0; i < count; ++i)
            delete records[i];
    delete[] records;
    records = nullptr;
}

// A new block with the source's bytes when it has both a length and a buffer, else none.
inline BYTE* copyBytes(const BYTE* source, uint32_t length)
{
    if (!source || length == 0)
        return nullptr;
    BYTE* copy = new (std::nothrow) BYTE[length];
    if (copy)
        std::memcpy(copy, source, length);
    return copy;
}
} // namespace dbrecord
