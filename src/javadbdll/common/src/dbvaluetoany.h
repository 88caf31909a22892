// The conversion of a driver value record into the driver interface's DbValue, for a client of the
// driver that starts from the record library's values.
#pragma once

#include "idl/ZMAdbdll.h"
#include "javadbdll/common/src/dbrecorddefaults.h"

// Puts one value of the driver value type `dataType`, held at `data`, into `any`: integers with the
// insertion of their own width, dates and times as OLE dates, texts as wide strings; a type without
// a conversion here (currency, memos, blobs, pointers) as an empty wide string.
void driverDataToAny(CORBA_ULong dataType, const void* data, CORBA_Any& any);

// `DriverValue` is the record library's value record (its valueKind, its dataType and `value`, the
// pointer to a single value's data). Without a record or data the DbValue gets its defaults.
template <class DriverValue>
void dbValueToAny(const DriverValue* record, ZMA_ZMAdbdll_DbValue& value)
{
    initDefaults(value);
    if (!record || !record->value)
        return;
    value.valueKind = static_cast<ZMA_ZMAdbdll_DbValueKind>(record->valueKind);
    value.dataType = static_cast<ZMA_ZMAdbdll_DbValueType>(record->dataType);
    driverDataToAny(record->dataType, record->value, value.value);
}
