// DbErrorInfo: a driver error as a chain, from the most general error to its first cause. A record owns
// the rest of its chain (childError) and its message.
#pragma once

#include "dbdll/dbconvert.h"

#include <cstdint>

struct DbErrorInfo
{
    DbErrorInfo* childError = nullptr;
    uint32_t errCode = 0;
    char16_t* errmsg = nullptr;
    int32_t nativeCode = 0;

    DbErrorInfo() = default;
    DbErrorInfo(uint32_t code, const char16_t* text);
    DbErrorInfo(uint32_t code, const char* text);
    // The message in the first of the code pages that converts it; the record takes over the list.
    DbErrorInfo(uint32_t code, const char* text, DbCodePageList* codePages);
    // A deep copy of the whole chain; a null source gives the default record.
    explicit DbErrorInfo(const DbErrorInfo* source);
    ~DbErrorInfo();
    DbErrorInfo(const DbErrorInfo&) = delete;
    DbErrorInfo& operator=(const DbErrorInfo&) = delete;

    DbErrorInfo* last();
};

// Gives target the code, a copy of text and, as its cause, a copy of error's chain; nativeCode stays.
// The text and the error may be the target's own message and chain (or the target itself).
void SetDbErrorInfo(DbErrorInfo& target, uint32_t code, const char16_t* text, const DbErrorInfo* error);
