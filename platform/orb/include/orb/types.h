// The ORB's basic CORBA types. Their sizes are the IDL ones on every platform; CORBA_Boolean is an
// octet, not bool, because a peer may send any byte and a decoder keeps it as received.
#pragma once

#include <cstdint>

using CORBA_Octet = uint8_t;
using CORBA_Boolean = uint8_t;
using CORBA_Char = char;
using CORBA_WChar = char16_t;
using CORBA_Short = int16_t;
using CORBA_UShort = uint16_t;
using CORBA_Long = int32_t;
using CORBA_ULong = uint32_t;
using CORBA_LongLong = int64_t;
using CORBA_ULongLong = uint64_t;
using CORBA_Float = float;
using CORBA_Double = double;

constexpr CORBA_Boolean CORBA_TRUE = 1;
constexpr CORBA_Boolean CORBA_FALSE = 0;

// The completion status of a system exception, with the wire values of GIOP.
enum CORBA_CompletionStatus : CORBA_ULong {
    CORBA_COMPLETED_YES = 0,
    CORBA_COMPLETED_NO = 1,
    CORBA_COMPLETED_MAYBE = 2,
};
