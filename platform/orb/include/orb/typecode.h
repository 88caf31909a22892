// TypeCodes: the description of an IDL type that travels with every value in a CORBA_Any.
// A CORBA_TypeCode is counted (OBRefCount); the member, content and discriminator types it hands out
// are not counted again and live as long as the TypeCode they came from. Recursive types (a member
// that is a sequence of the enclosing structure) are held as an indirection to the enclosing
// TypeCode, which is how CDR encodes them.
#pragma once

#include "orb/cdr.h"
#include "orb/refcount.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum CORBA_TCKind : CORBA_ULong {
    CORBA_tk_null = 0,
    CORBA_tk_void = 1,
    CORBA_tk_short = 2,
    CORBA_tk_long = 3,
    CORBA_tk_ushort = 4,
    CORBA_tk_ulong = 5,
    CORBA_tk_float = 6,
    CORBA_tk_double = 7,
    CORBA_tk_boolean = 8,
    CORBA_tk_char = 9,
    CORBA_tk_octet = 10,
    CORBA_tk_any = 11,
    CORBA_tk_TypeCode = 12,
    CORBA_tk_Principal = 13,
    CORBA_tk_objref = 14,
    CORBA_tk_struct = 15,
    CORBA_tk_union = 16,
    CORBA_tk_enum = 17,
    CORBA_tk_string = 18,
    CORBA_tk_sequence = 19,
    CORBA_tk_array = 20,
    CORBA_tk_alias = 21,
    CORBA_tk_except = 22,
    CORBA_tk_longlong = 23,
    CORBA_tk_ulonglong = 24,
    CORBA_tk_longdouble = 25,
    CORBA_tk_wchar = 26,
    CORBA_tk_wstring = 27,
    CORBA_tk_fixed = 28,
};

class CORBA_TypeCode;
using CORBA_TypeCode_ptr = CORBA_TypeCode*;

class CORBA_TypeCode : public OBRefCount {
public:
    // A TypeCode of a kind without parameters (tk_null to tk_TypeCode, longlong, ulonglong, wchar;
    // string and wstring with bound 0). Raises CORBA_BAD_PARAM for other kinds.
    static CORBA_TypeCode_ptr _OB_make(CORBA_TCKind kind);

    // Builds a TypeCode from the hexadecimal text of its CDR encapsulation (two lowercase or
    // uppercase digits per octet). Raises CORBA_BAD_PARAM for bad hex, CORBA_MARSHAL for bad CDR.
    static CORBA_TypeCode_ptr _OB_fromHex(const char* text);

    static CORBA_TypeCode_ptr _duplicate(CORBA_TypeCode_ptr p)
    {
        OBDuplicate(p);
        return p;
    }

    CORBA_TCKind kind() const;

    // Same kind, same parameters, same ids and names, members pairwise equal.
    CORBA_Boolean equal(CORBA_TypeCode_ptr other) const;
    // As equal, but aliases are looked through, and names are ignored where both sides have
    // repository ids (the ids then decide).
    CORBA_Boolean equivalent(CORBA_TypeCode_ptr other) const;

    // For objref, struct, union, enum, alias, except. Raises CORBA_BAD_OPERATION (as the parameter
    // queries below) for other kinds.
    const char* id() const;
    const char* name() const;
    // For struct, union, enum, except.
    CORBA_ULong member_count() const;
    const char* member_name(CORBA_ULong index) const;
    // For struct, union, except; CORBA_BAD_PARAM for an index out of range.
    CORBA_TypeCode_ptr member_type(CORBA_ULong index) const;
    // For union: the label as a 64-bit integer (the discriminator's value, booleans and chars and
    // enumerators included); the default member's label is the discriminator's default (0).
    CORBA_LongLong member_label(CORBA_ULong index) const;
    CORBA_TypeCode_ptr discriminator_type() const;
    CORBA_Long default_index() const;
    // For string, wstring, sequence, array.
    CORBA_ULong length() const;
    // For sequence, array, alias.
    CORBA_TypeCode_ptr content_type() const;

    // The type behind any aliases.
    CORBA_TypeCode_ptr _OB_unalias() const;

    struct Node;  // the representation, in typecode.cpp
    explicit CORBA_TypeCode(std::shared_ptr<Node> root, const Node* node);
    const Node* _OB_node() const { return m_node; }

private:
    ~CORBA_TypeCode() override;
    CORBA_TypeCode_ptr view(const Node* node) const;

    std::shared_ptr<Node> m_root;  // keeps the whole tree alive
    const Node* m_node;
    mutable std::mutex m_viewsLock;  // guards m_views
    mutable std::vector<CORBA_TypeCode_ptr> m_views;  // member/content TypeCodes handed out
};

using CORBA_TypeCode_var = OBObjVar<CORBA_TypeCode>;

// Encoded in place in the stream (aligned to 4, indirections for recursion). A null TypeCode is
// written as tk_null.
void OBMarshal(CORBA_TypeCode_ptr tc, OBWriteCursor& out);
void OBMarshalCount(CORBA_TypeCode_ptr tc, CORBA_ULong& count);
// Releases the TypeCode the target held and stores a new counted one.
void OBUnmarshal(CORBA_TypeCode_ptr& tc, OBReadCursor& in, bool swap);

// A TypeCode constant of generated code: the hexadecimal text of its CDR encapsulation, built into
// a CORBA_TypeCode on the first conversion, under the constant's own lock, and released when the
// constant is destroyed (at exit or unload). The converted pointer is the constant's: the caller
// neither duplicates nor releases it.
class OBTypeCodeConst {
public:
    explicit OBTypeCodeConst(const char* text) : m_text(text) {}
    OBTypeCodeConst(const OBTypeCodeConst&) = delete;
    OBTypeCodeConst& operator=(const OBTypeCodeConst&) = delete;
    ~OBTypeCodeConst();

    operator CORBA_TypeCode_ptr();
    CORBA_TypeCode_ptr operator->() { return *this; }

    // Whether the text has been built (for tests of laziness).
    bool built() const;

private:
    mutable std::mutex m_lock;  // guards the first build of m_typeCode
    CORBA_TypeCode_ptr m_typeCode = nullptr;
    const char* m_text;
};

// The TypeCodes of the basic types.
extern OBTypeCodeConst CORBA__tc_null;
extern OBTypeCodeConst CORBA__tc_void;
extern OBTypeCodeConst CORBA__tc_short;
extern OBTypeCodeConst CORBA__tc_long;
extern OBTypeCodeConst CORBA__tc_ushort;
extern OBTypeCodeConst CORBA__tc_ulong;
extern OBTypeCodeConst CORBA__tc_float;
extern OBTypeCodeConst CORBA__tc_double;
extern OBTypeCodeConst CORBA__tc_boolean;
extern OBTypeCodeConst CORBA__tc_char;
extern OBTypeCodeConst CORBA__tc_octet;
extern OBTypeCodeConst CORBA__tc_any;
extern OBTypeCodeConst CORBA__tc_TypeCode;
extern OBTypeCodeConst CORBA__tc_string;
extern OBTypeCodeConst CORBA__tc_longlong;
extern OBTypeCodeConst CORBA__tc_ulonglong;
extern OBTypeCodeConst CORBA__tc_wchar;
extern OBTypeCodeConst CORBA__tc_wstring;
extern OBTypeCodeConst CORBA__tc_Object;
