#include "javadbdll/common/src/dbvaluetoany.h"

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
        any <<= CORBA_Any::from_boolean(read<CORBA_Octet>(data));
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
        any <<= read<CORBA_Float>(data);
        break;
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
