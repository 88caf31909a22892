#include "dbdll/dberror.h"

#include "dbdll/textutil.h"

#include <new>

DbErrorInfo::DbErrorInfo(uint32_t code, const char16_t* text) : errCode(code), errmsg(DupWideString(text)) {}

DbErrorInfo::DbErrorInfo(uint32_t code, const char* text) : errCode(code), errmsg(DupNarrowToWideString(text)) {}

DbErrorInfo::DbErrorInfo(uint32_t code, const char* text, DbCodePageList* codePages) : errCode(code)
{
    // The conversion takes over a list that holds code pages; an empty one the record releases itself.
    const bool emptyList = codePages && codePages->codePages.empty();
    errmsg = NewWideStringFromCodePages(text, codePages);
    if (emptyList)
        delete codePages;
}

DbErrorInfo::DbErrorInfo(const DbErrorInfo* source)
{
    // Iterative, so that a long chain cannot exhaust the stack.
    DbErrorInfo* copy = this;
    for (const DbErrorInfo* from = source; from; from = from->childError)
    {
        copy->errCode = from->errCode;
        copy->errmsg = DupWideString(from->errmsg);
        copy->nativeCode = from->nativeCode;
        if (!from->childError)
            break;
        copy->childError = new (std::nothrow) DbErrorInfo();
        if (!copy->childError)
            break;
        copy = copy->childError;
    }
}

DbErrorInfo::~DbErrorInfo()
{
    DbErrorInfo* next = childError;
    childError = nullptr;
    while (next)
    {
        DbErrorInfo* after = next->childError;
        next->childError = nullptr;
        delete next;
        next = after;
    }
    delete[] errmsg;
}

DbErrorInfo* DbErrorInfo::last()
{
    DbErrorInfo* record = this;
    while (record->childError)
        record = record->childError;
    return record;
}

void SetDbErrorInfo(DbErrorInfo& target, uint32_t code, const char16_t* text, const DbErrorInfo* error)
{
    // The new message and cause are made before the old ones go: either may be part of the target.
    char16_t* message = DupWideString(text);
    DbErrorInfo* cause = error ? new (std::nothrow) DbErrorInfo(error) : nullptr;
    target.errCode = code;
    delete[] target.errmsg;
    target.errmsg = message;
    delete target.childError;
    target.childError = cause;
}
