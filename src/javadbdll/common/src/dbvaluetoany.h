// The conversion of a driver value record into the driver interface's DbValue, for a client of the
// driver that starts from the record library's values.
#pragma once

#include "idl/ZMAdbdll.h"
#include "javadbdll/common/src/dbrecorddefaults.h"

// Puts one value of the driver value type `dataType`, held at `data` in the record library's buffer of
// that type, into `any`: integers with the insertion of their own width, booleans from their 16-bit
// word, decimals as the float nearest their value, dates and times as OLE dates, texts as wide
// strings; a type without a conversion here (currency, memos, blobs, pointers) as an empty wide string.
void driverDataToAny(CORBA_ULong dataType, const void* data, CORBA_Any& any);

// The driver interface's value type for a record-library type code: the library codes pointers,
// interface pointers and the unknown type 100, 101 and 255 where the interface has 19, 20 and 22; any
// other code beyond the interface's is the unknown type, so that no peer receives an enumerator it
// does not have.
ZMA_ZMAdbdll_DbValueType driverTypeToIdl(CORBA_ULong dataType);

// `DriverValue` is the record library's value record (DbValue: its valueKind, its dataType and `value`).
// Without a record or data the DbValue gets its defaults. Only a single value's `value` is a value
// buffer; a range, list or description is no data of the type, so its any stays empty.
template <class DriverValue>
void dbValueToAny(const DriverValue* record, ZMA_ZMAdbdll_DbValue& value)
{
    initDefaults(value);
    if (!record || !record->value)
        return;
    value.valueKind = static_cast<ZMA_ZMAdbdll_DbValueKind>(record->valueKind);
    value.dataType = driverTypeToIdl(record->dataType);
    if (record->valueKind == ZMA_ZMAdbdll_DbSingleValueKind)
        driverDataToAny(record->dataType, record->value, value.value);
}
