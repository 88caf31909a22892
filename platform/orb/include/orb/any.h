// CORBA_Any: a value with the TypeCode that describes it. The Any owns its TypeCode (counted) and,
// when the release flag was given, its value; a constructed value comes with its type's descriptor
// (OBInfo), through which the Any copies, frees and encodes it.
//
// What value() points to:
// - after replace(): the value given;
// - after the basic insertions (<<=): a heap value of that C++ type (an enumeration: a CORBA_ULong);
// - after decoding an Any received in a message: for the basic kinds and enumerations, a heap value
//   of the C++ type (enumerations, chars, booleans, octets included); for a string a char*, for a
//   wide string a CORBA_WChar* (each pointed to); for the other kinds (struct, union, sequence,
//   array, alias, objref, any, TypeCode, except) the encoded value as an OBBuffer in the local byte
//   order, its alignment origin at the buffer's start, and info() is null until a typed extraction
//   decodes it (OBUnmarshal with swap false) and installs the result with replace().
#pragma once

#include "orb/buffer.h"
#include "orb/cdr.h"
#include "orb/typecode.h"

#include <vector>

// A type's operations, handed to the Any with its values. One descriptor per type serves the
// whole process; the Any does not own it.
class OBConstructedInfo {
public:
    virtual ~OBConstructedInfo() = default;
    virtual void* alloc() const = 0;  // a new default value
    virtual void free(void* value) const = 0;
    virtual void* dup(const void* value) const = 0;  // a new copy
    virtual void marshal(const void* value, OBWriteCursor& out) const = 0;
    virtual void marshalCount(const void* value, CORBA_ULong& count) const = 0;
    virtual void unmarshal(void* value, OBReadCursor& in, bool swap) const = 0;
};

// The descriptor of T, built from T's default constructor, copy constructor, destructor and its
// OBMarshal, OBMarshalCount and OBUnmarshal overloads (found where T is declared).
template <class T>
class OBInfo : public OBConstructedInfo {
public:
    void* alloc() const override { return new T(); }
    void free(void* value) const override { delete static_cast<T*>(value); }
    void* dup(const void* value) const override { return new T(*static_cast<const T*>(value)); }
    void marshal(const void* value, OBWriteCursor& out) const override
    {
        OBMarshal(*static_cast<const T*>(value), out);
    }
    void marshalCount(const void* value, CORBA_ULong& count) const override
    {
        OBMarshalCount(*static_cast<const T*>(value), count);
    }
    void unmarshal(void* value, OBReadCursor& in, bool swap) const override
    {
        OBUnmarshal(*static_cast<T*>(value), in, swap);
    }
};

class CORBA_Any {
public:
    // Holds tk_null and no value.
    CORBA_Any();
    // Copies the value: with a descriptor through it, a received encoded value as its octets, a basic
    // value by kind. A value without descriptor that is none of these is shared, not owned.
    CORBA_Any(const CORBA_Any& other);
    CORBA_Any& operator=(const CORBA_Any& other);
    ~CORBA_Any();

    // Installs `value` described by `tc` (duplicated). With `release` the Any owns the value and
    // frees it through `info` (or as the basic type of `tc` when info is null). What the Any held
    // before is released; the Any is unchanged when this raises.
    void replace(CORBA_TypeCode_ptr tc, void* value, CORBA_Boolean release, OBConstructedInfo* info = nullptr);

    // Whether the Any's TypeCode is equivalent to `tc`.
    CORBA_Boolean check_type(CORBA_TypeCode_ptr tc) const;

    // The Any's TypeCode, not duplicated: the caller neither releases it nor keeps it past what
    // follows. It stays valid for as long as the Any holds a value of an equivalent type, so a
    // typed extraction, which installs the decoded value under the extractor's own TypeCode, does
    // not free it; it goes when the Any takes a value of a type that is not equivalent, is
    // assigned to or decoded into, or is destroyed.
    CORBA_TypeCode_ptr type() const { return m_type; }
    void* value() const { return m_value; }
    OBConstructedInfo* info() const { return m_info; }
    CORBA_Boolean release() const { return m_release; }

    // Basic insertions and extractions; an extraction returns false when the TypeCode differs.
    // Booleans, octets and chars go through these wrappers, since an octet and a boolean are one type.
    struct from_boolean { explicit from_boolean(CORBA_Boolean v) : val(v) {} CORBA_Boolean val; };
    struct from_octet { explicit from_octet(CORBA_Octet v) : val(v) {} CORBA_Octet val; };
    struct from_char { explicit from_char(CORBA_Char v) : val(v) {} CORBA_Char val; };
    struct from_wchar { explicit from_wchar(CORBA_WChar v) : val(v) {} CORBA_WChar val; };
    struct to_boolean { explicit to_boolean(CORBA_Boolean& v) : ref(v) {} CORBA_Boolean& ref; };
    struct to_octet { explicit to_octet(CORBA_Octet& v) : ref(v) {} CORBA_Octet& ref; };
    struct to_char { explicit to_char(CORBA_Char& v) : ref(v) {} CORBA_Char& ref; };
    struct to_wchar { explicit to_wchar(CORBA_WChar& v) : ref(v) {} CORBA_WChar& ref; };

    // A value held encoded (see the top of this file), or null.
    const OBBuffer* _OB_encoded() const;

private:
    friend void OBUnmarshal(CORBA_Any& any, OBReadCursor& in, bool swap);
    void clear();
    // Makes `tc` the Any's type, taking over one count of it.
    void setType(CORBA_TypeCode_ptr tc);
    void releaseFormerTypes();

    CORBA_TypeCode_ptr m_type;  // counted, never null
    // TypeCodes the Any had before m_type, each equivalent to it and counted, kept so that a
    // pointer type() gave out stays valid (distinct, and never m_type).
    std::vector<CORBA_TypeCode_ptr> m_formerTypes;
    void* m_value = nullptr;
    CORBA_Boolean m_release = CORBA_FALSE;
    OBConstructedInfo* m_info = nullptr;
    bool m_encoded = false;  // m_value is an owned OBBuffer of received octets
};

void operator<<=(CORBA_Any& any, CORBA_Short value);
void operator<<=(CORBA_Any& any, CORBA_UShort value);
void operator<<=(CORBA_Any& any, CORBA_Long value);
void operator<<=(CORBA_Any& any, CORBA_ULong value);
void operator<<=(CORBA_Any& any, CORBA_LongLong value);
void operator<<=(CORBA_Any& any, CORBA_ULongLong value);
void operator<<=(CORBA_Any& any, CORBA_Float value);
void operator<<=(CORBA_Any& any, CORBA_Double value);
void operator<<=(CORBA_Any& any, CORBA_Any::from_boolean value);
void operator<<=(CORBA_Any& any, CORBA_Any::from_octet value);
void operator<<=(CORBA_Any& any, CORBA_Any::from_char value);
void operator<<=(CORBA_Any& any, CORBA_Any::from_wchar value);
void operator<<=(CORBA_Any& any, const char* value);  // copies the string
void operator<<=(CORBA_Any& any, const CORBA_WChar* value);  // copies the wide string

CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Short& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_UShort& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Long& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_ULong& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_LongLong& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_ULongLong& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Float& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Double& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_boolean value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_octet value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_char value);
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_wchar value);
// The string stays the Any's; the pointer is valid until the Any changes.
CORBA_Boolean operator>>=(const CORBA_Any& any, const char*& value);
CORBA_Boolean operator>>=(const CORBA_Any& any, const CORBA_WChar*& value);

// An Any encodes as its TypeCode followed by its value.
void OBMarshal(const CORBA_Any& any, OBWriteCursor& out);
void OBMarshalCount(const CORBA_Any& any, CORBA_ULong& count);
void OBUnmarshal(CORBA_Any& any, OBReadCursor& in, bool swap);
