#include "javadbdll/common/src/dbvaluetoany.h"

#include "com/variant.h"
#include "dbdll/dbtypes.h"
#include "module/searchpath.h"

#include <cstring>

namespace {

template <class T>
T read(const void* data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace

ZMA_ZMAdbdll_DbValueType driverTypeToIdl(CORBA_ULong dataType)
{
    constexpr CORBA_ULong kLibraryPointer = 100;
    constexpr CORBA_ULong kLibraryInterfacePointer = 101;
    if (dataType <= ZMA_ZMAdbdll_int64uValue)
        return static_cast<ZMA_ZMAdbdll_DbValueType>(dataType);
    if (dataType == kLibraryPointer)
        return ZMA_ZMAdbdll_pointerValue;
    if (dataType == kLibraryInterfacePointer)
        return ZMA_ZMAdbdll_interfacePtrValue;
    return ZMA_ZMAdbdll_unknownValue;
}

void driverDataToAny(CORBA_ULong dataType, const void* data, CORBA_Any& any)
{
    switch (dataType) {
    case ZMA_ZMAdbdll_int8sValue:
        any <<= CORBA_Short(read<int8_t>(data));  // IDL has no signed octet: widened
        break;
    case ZMA_ZMAdbdll_int8uValue:
        any <<= CORBA_Any::from_octet(read<uint8_t>(data));
        break;
    case ZMA_ZMAdbdll_int16sValue:
        any <<= read<CORBA_Short>(data);
        break;
    case ZMA_ZMAdbdll_int16uValue:
        any <<= read<CORBA_UShort>(data);
        break;
    case ZMA_ZMAdbdll_int32sValue:
        any <<= read<CORBA_Long>(data);
        break;
    case ZMA_ZMAdbdll_int32uValue:
        any <<= read<CORBA_ULong>(data);
        break;
    case ZMA_ZMAdbdll_numberValue:
        any <<= read<CORBA_Double>(data);
        break;
    case ZMA_ZMAdbdll_booleanValue:
        // The driver's boolean is a 16-bit word: any bit set is true, also one outside its low byte.
        any <<= CORBA_Any::from_boolean(read<uint16_t>(data) != 0);
        break;
    case ZMA_ZMAdbdll_dateValue:
    case ZMA_ZMAdbdll_timeValue:
    case ZMA_ZMAdbdll_datetimeValue:
        // A driver timestamp is 12 octets: read that many, not more.
        any <<= CORBA_Double(DbTimestampToOleDate(read<DbTimestamp>(data)));
        break;
    case ZMA_ZMAdbdll_stringValue:
        any <<= static_cast<const CORBA_WChar*>(data);
        break;
    case ZMA_ZMAdbdll_decimalValue:
    {
        // The buffer is an OLE DECIMAL; its first four octets are its reserved word and scale, no float.
        const DECIMAL decimal = read<DECIMAL>(data);
        double number = 0.0;
        VarR8FromDec(&decimal, &number);
        any <<= CORBA_Float(number);
        break;
    }
    case ZMA_ZMAdbdll_int64sValue:
        any <<= read<CORBA_LongLong>(data);
        break;
    case ZMA_ZMAdbdll_int64uValue:
        any <<= read<CORBA_ULongLong>(data);
        break;
    default:
        any <<= static_cast<const CORBA_WChar*>(u"");
        break;
    }
}
