// CORBA_Any: holding, copying and encoding values by their TypeCode. A value received in a message
// is checked against its TypeCode as it is read (every count and length), and kept in the local
// byte order until a typed extraction decodes it.
#include "orb/any.h"

#include "ior.h"
#include "typecode_node.h"

#include "orb/exceptions.h"
#include "orb/strings.h"

#include <algorithm>
#include <cstring>

namespace {

// The minor code shared by this file's three own CORBA_MARSHAL errors: a wide string of odd octet
// count, a sequence over its bound and a value of an unknown kind.
constexpr CORBA_ULong minorBadAnyValue = 9;

// Copies one value of type `node` from `in` to `out` (in the local byte order), checking it.
void copyValue(const OBTypeNode* node, OBReadCursor& in, bool swap, OBWriteCursor& out);

template <class T>
void copyPrimitive(OBReadCursor& in, bool swap, OBWriteCursor& out)
{
    // Decoding and encoding again, instead of moving octets, puts the value in local byte order
    // and lets each cursor apply its own alignment, so padding is made afresh for the output.
    T v;
    OBUnmarshal(v, in, swap);
    OBMarshal(v, out);
}

void copyOctets(OBReadCursor& in, CORBA_ULong n, OBWriteCursor& out)
{
    // An empty run ends here, so neither cursor is asked for room and memcpy gets no pointer to an
    // empty range.
    if (n == 0)
        return;
    const CORBA_Octet* p = in.take(1, n);
    std::memcpy(out.reserve(1, n), p, n);
}

// Copies a union's discriminator and also returns it widened to 64 bits, the form in which
// copyValue looks up the member. The C++ type in each case decides the widening: a short of -1
// returns -1, while a ushort of 65535 stays 65535.
CORBA_LongLong copyDiscriminator(const OBTypeNode* disc, OBReadCursor& in, bool swap, OBWriteCursor& out)
{
    switch (OBUnaliased(disc)->kind) {
    case CORBA_tk_short: {
        CORBA_Short v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    case CORBA_tk_ushort: {
        CORBA_UShort v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    case CORBA_tk_long: {
        CORBA_Long v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    case CORBA_tk_ulong:
    case CORBA_tk_enum: {
        CORBA_ULong v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    case CORBA_tk_longlong:
    // An unsigned discriminator above the signed range keeps its bits and comes back negative:
    // 2^64-1 is returned as -1.
    case CORBA_tk_ulonglong: {
        CORBA_LongLong v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    case CORBA_tk_wchar: {
        CORBA_WChar v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    // The one-octet kinds are read unsigned, so a char with the octet 0xE9 gives 233 and not -23.
    default: {
        CORBA_Octet v;
        OBUnmarshal(v, in, swap);
        OBMarshal(v, out);
        return v;
    }
    }
}

// Walks the type and the stream together, recursing for members, elements, alias targets and
// nested Anys. What a case writes has to match what OBMarshal writes for the same type, because
// typed extraction later decodes these octets.
void copyValue(const OBTypeNode* node, OBReadCursor& in, bool swap, OBWriteCursor& out)
{
    // Lives as long as this call, so each recursion of copyValue, nested Anys included, holds one
    // more level on the same read cursor.
    OBReadCursor::Nesting level(in);
    // Has to come before minSize and kind are read, since a member of a recursive type may be an
    // indirection to its enclosing type.
    node = OBResolve(node);
    // A value of no octets is nothing to read or write, however many levels of structs and arrays
    // its type has: skipping it whole keeps the walk's cost within the octets that carry the value.
    if (node->minSize == 0)
        return;
    switch (node->kind) {
    case CORBA_tk_null:
    case CORBA_tk_void:
        return;
    case CORBA_tk_short:
        return copyPrimitive<CORBA_Short>(in, swap, out);
    case CORBA_tk_ushort:
        return copyPrimitive<CORBA_UShort>(in, swap, out);
    case CORBA_tk_long:
        return copyPrimitive<CORBA_Long>(in, swap, out);
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
        return copyPrimitive<CORBA_ULong>(in, swap, out);
    case CORBA_tk_float:
        return copyPrimitive<CORBA_Float>(in, swap, out);
    case CORBA_tk_double:
        return copyPrimitive<CORBA_Double>(in, swap, out);
    case CORBA_tk_longlong:
        return copyPrimitive<CORBA_LongLong>(in, swap, out);
    case CORBA_tk_ulonglong:
        return copyPrimitive<CORBA_ULongLong>(in, swap, out);
    // A single octet has no byte order and is copied as received, so a boolean of 7 stays 7.
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
        return copyOctets(in, 1, out);
    // No C++ type is used for the 16 octets, so the swap is done by hand: when the orders differ,
    // octet 0 of the output is octet 15 of the input.
    case CORBA_tk_longdouble: {
        const CORBA_Octet* p = in.take(8, 16);
        CORBA_Octet* q = out.reserve(8, 16);
        for (int i = 0; i < 16; ++i)
            q[i] = swap ? p[15 - i] : p[i];
        return;
    }
    // Encoded as one octet giving the size, then that many octets. With a size of 2, three octets
    // are copied in all, and the character's octets are not swapped.
    case CORBA_tk_wchar: {
        CORBA_Octet n;
        OBUnmarshal(n, in, swap);
        OBMarshal(n, out);
        return copyOctets(in, n, out);
    }
    case CORBA_tk_string: {
        // The holder frees the decoded text on every way out, including an exception from the
        // write.
        CORBA_String_var s;
        OBUnmarshal(s, in, swap);
        OBMarshal(s, out);
        return;
    }
    case CORBA_tk_wstring: {
        // The count is in octets, not characters: 6 octets are three UTF-16 units, while 5 would
        // cut a unit in half and is refused.
        CORBA_ULong n;
        OBUnmarshal(n, in, swap);
        if (n % 2)
            throw CORBA_MARSHAL("wide string of odd byte count", minorBadAnyValue, CORBA_COMPLETED_NO);
        OBMarshal(n, out);
        return copyOctets(in, n, out);  // UTF-16 octets keep their own order (big endian or marked)
    }
    case CORBA_tk_fixed:
        // Packed decimal puts two digits in an octet and the sign in the last half octet. Five
        // digits and the sign fill 5 / 2 + 1 = 3 octets; four digits also take 3, with a half
        // octet of padding.
        return copyOctets(in, CORBA_ULong(node->digits) / 2 + 1, out);
    case CORBA_tk_any: {
        CORBA_TypeCode_ptr tc = nullptr;
        OBUnmarshal(tc, in, swap);
        // Adopts the count that came with the decoded TypeCode. The node passed on below belongs
        // to that TypeCode, so the holder has to outlive the nested copyValue, which it does
        // because locals are destroyed after the returned call ends.
        CORBA_TypeCode_var holder(tc);
        OBMarshal(tc, out);
        return copyValue(tc->_OB_node(), in, swap, out);
    }
    case CORBA_tk_TypeCode: {
        CORBA_TypeCode_ptr tc = nullptr;
        OBUnmarshal(tc, in, swap);
        CORBA_TypeCode_var holder(tc);
        OBMarshal(tc, out);
        return;
    }
    case CORBA_tk_Principal: {
        CORBA_ULong n;
        OBUnmarshalSequenceLength(n, in, swap, 1);
        OBMarshal(n, out);
        return copyOctets(in, n, out);
    }
    case CORBA_tk_objref: {
        // The reference is parsed and written again because an IOR contains counts and strings of
        // its own, whose byte order and padding a plain octet copy would leave unchanged. A null
        // result stands for the nil reference, which still has an encoding.
        std::shared_ptr<const OBIOR> ior = OBIOR::read(in, swap);
        if (ior)
            ior->write(out);
        else
            OBIOR::writeNil(out);
        return;
    }
    // An exception is its repository id followed by its members, so after the id it continues as a
    // struct.
    case CORBA_tk_except: {
        CORBA_String_var id;
        OBUnmarshal(id, in, swap);
        OBMarshal(id, out);
        [[fallthrough]];
    }
    case CORBA_tk_struct:
        for (const OBTypeNode* member : node->sizedMembers)
            copyValue(member, in, swap, out);
        return;
    case CORBA_tk_union: {
        // The discriminator comes first in the stream and selects what follows. If no member
        // belongs to its value, the union ends with the discriminator and nothing more is read.
        CORBA_LongLong d = copyDiscriminator(node->discriminator.get(), in, swap, out);
        if (const OBTypeNode* chosen = OBUnionMember(*node, d))
            copyValue(chosen, in, swap, out);
        return;
    }
    case CORBA_tk_sequence: {
        // The smallest encoding of one element lets the count be checked against the octets left
        // before the loop trusts it.
        CORBA_ULong elementSize = OBMinimumSize(node->content.get());
        CORBA_ULong n;
        // Elements of no octets cost nothing to copy, and no count of them is larger than the
        // octets that carry it; a decoder of the typed value sets its own bound.
        if (elementSize == 0)
            OBUnmarshal(n, in, swap);
        else
            OBUnmarshalSequenceLength(n, in, swap, elementSize);
        // A bound of 0 means unbounded. With a bound of 10, a count of 10 passes and 11 raises.
        if (node->length != 0 && n > node->length)
            throw CORBA_MARSHAL("sequence longer than its bound", minorBadAnyValue, CORBA_COMPLETED_NO);
        OBMarshal(n, out);
        if (elementSize == 0)
            return;
        // Aliases are removed once, outside the loop, so that a sequence of an alias of octet also
        // takes the bulk copy below instead of one call per element.
        const OBTypeNode* element = OBUnaliased(node->content.get());
        if (OBBasicSize(element->kind) == 1)
            return copyOctets(in, n, out);
        for (CORBA_ULong i = 0; i < n; ++i)
            copyValue(element, in, swap, out);
        return;
    }
    case CORBA_tk_array:
        // An array has no count in the stream; its length comes from the TypeCode, which may
        // itself have arrived in a message. For 1000 longs the check is made for 1000 elements of
        // at least 4 octets before the first one is copied.
        in.checkCount(node->length, OBMinimumSize(node->content.get()));
        for (CORBA_ULong i = 0; i < node->length; ++i)
            copyValue(node->content.get(), in, swap, out);
        return;
    case CORBA_tk_alias:
        // An alias adds no octets of its own, so its content is copied in its place.
        return copyValue(node->content.get(), in, swap, out);
    default:
        // The length of an unknown kind cannot be told, so the walk could not find where the next
        // value starts; it has to stop here.
        throw CORBA_MARSHAL("value of a kind this ORB does not know", minorBadAnyValue, CORBA_COMPLETED_NO);
    }
}

// How a basic value or a string is held: a heap value of its C++ type (a string: a heap char* slot).
CORBA_ULong heldKind(CORBA_TypeCode_ptr tc)
{
    // Aliases are looked through, so a value typed as an alias of string is held, copied, freed
    // and encoded as a string.
    return OBUnaliased(tc->_OB_node())->kind;
}

// Decides whether the four helpers below may handle a kind. A kind accepted here needs a matching
// branch in freePlain, copyPlain, marshalPlain and unmarshalPlain.
bool isHeldPlainly(CORBA_ULong kind)
{
    return OBBasicSize(kind) != 0 || kind == CORBA_tk_wchar || kind == CORBA_tk_string || kind == CORBA_tk_wstring;
}

// The kind has to be the one the value was stored under, because it selects the type used for the
// delete. That is why an Any clears its value before it changes its type.
void freePlain(CORBA_ULong kind, void* value)
{
    switch (kind) {
    // A string is two allocations, the text and the heap slot that points to it, and they are
    // freed in that order because the slot is needed to find the text.
    case CORBA_tk_string: {
        char** slot = static_cast<char**>(value);
        CORBA_string_free(*slot);
        delete slot;
        return;
    }
    case CORBA_tk_wstring: {
        CORBA_WChar** slot = static_cast<CORBA_WChar**>(value);
        CORBA_wstring_free(*slot);
        delete slot;
        return;
    }
    case CORBA_tk_wchar:
        delete static_cast<CORBA_WChar*>(value);
        return;
    default:
        break;
    }
    switch (OBBasicSize(kind)) {
    case 1:
        delete static_cast<CORBA_Octet*>(value);
        return;
    case 2:
        delete static_cast<CORBA_UShort*>(value);
        return;
    case 4:
        delete static_cast<CORBA_ULong*>(value);
        return;
    case 8:
        delete static_cast<CORBA_ULongLong*>(value);
        return;
    default:
        return;
    }
}

// Returns a new heap value owned by the caller. For strings both text and slot are new, so the two
// Anys share nothing. Callers check isHeldPlainly first: any width other than 1, 2 or 4 is treated
// as eight octets.
void* copyPlain(CORBA_ULong kind, const void* value)
{
    switch (kind) {
    case CORBA_tk_string:
        return new char*(CORBA_string_dup(*static_cast<char* const*>(value)));
    case CORBA_tk_wstring:
        return new CORBA_WChar*(CORBA_wstring_dup(*static_cast<CORBA_WChar* const*>(value)));
    case CORBA_tk_wchar:
        return new CORBA_WChar(*static_cast<const CORBA_WChar*>(value));
    default:
        break;
    }
    switch (OBBasicSize(kind)) {
    case 1:
        return new CORBA_Octet(*static_cast<const CORBA_Octet*>(value));
    case 2:
        return new CORBA_UShort(*static_cast<const CORBA_UShort*>(value));
    case 4:
        return new CORBA_ULong(*static_cast<const CORBA_ULong*>(value));
    default:
        return new CORBA_ULongLong(*static_cast<const CORBA_ULongLong*>(value));
    }
}

// Chooses by kind, not by width. A kind without a case writes nothing and raises nothing, so
// isHeldPlainly has to be checked before the call.
void marshalPlain(CORBA_ULong kind, const void* value, OBWriteCursor& out)
{
    switch (kind) {
    case CORBA_tk_short:
        return OBMarshal(*static_cast<const CORBA_Short*>(value), out);
    case CORBA_tk_ushort:
        return OBMarshal(*static_cast<const CORBA_UShort*>(value), out);
    case CORBA_tk_long:
        return OBMarshal(*static_cast<const CORBA_Long*>(value), out);
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
        return OBMarshal(*static_cast<const CORBA_ULong*>(value), out);
    case CORBA_tk_float:
        return OBMarshal(*static_cast<const CORBA_Float*>(value), out);
    case CORBA_tk_double:
        return OBMarshal(*static_cast<const CORBA_Double*>(value), out);
    case CORBA_tk_longlong:
        return OBMarshal(*static_cast<const CORBA_LongLong*>(value), out);
    case CORBA_tk_ulonglong:
        return OBMarshal(*static_cast<const CORBA_ULongLong*>(value), out);
    case CORBA_tk_boolean:
    case CORBA_tk_octet:
        return OBMarshal(*static_cast<const CORBA_Octet*>(value), out);
    case CORBA_tk_char:
        return OBMarshal(*static_cast<const CORBA_Char*>(value), out);
    case CORBA_tk_wchar:
        return OBMarshal(*static_cast<const CORBA_WChar*>(value), out);
    case CORBA_tk_string:
        return OBMarshal(static_cast<const char*>(*static_cast<char* const*>(value)), out);
    case CORBA_tk_wstring:
        return OBMarshal(static_cast<const CORBA_WChar*>(*static_cast<CORBA_WChar* const*>(value)), out);
    default:
        return;
    }
}

// The counterpart of marshalPlain: returns a heap value in the form freePlain expects for the same
// kind, owned by the caller until it is handed to an Any.
void* unmarshalPlain(CORBA_ULong kind, OBReadCursor& in, bool swap)
{
    switch (kind) {
    case CORBA_tk_string: {
        char* s = nullptr;
        OBUnmarshal(s, in, swap);
        return new char*(s);
    }
    case CORBA_tk_wstring: {
        CORBA_WChar* s = nullptr;
        OBUnmarshal(s, in, swap);
        return new CORBA_WChar*(s);
    }
    case CORBA_tk_wchar: {
        CORBA_WChar c;
        OBUnmarshal(c, in, swap);
        return new CORBA_WChar(c);
    }
    default:
        break;
    }
    // Numbers are read by width alone, since swapping moves whole octets whatever they mean. A
    // float received as 3F 80 00 00 in big endian becomes the 32-bit pattern 0x3F800000, which is
    // 1.0 when extractPlain copies the bits into a float.
    switch (OBBasicSize(kind)) {
    case 1: {
        CORBA_Octet v;
        OBUnmarshal(v, in, swap);
        return new CORBA_Octet(v);
    }
    case 2: {
        CORBA_UShort v;
        OBUnmarshal(v, in, swap);
        return new CORBA_UShort(v);
    }
    case 4: {
        CORBA_ULong v;
        OBUnmarshal(v, in, swap);
        return new CORBA_ULong(v);
    }
    default: {
        CORBA_ULongLong v;
        OBUnmarshal(v, in, swap);
        return new CORBA_ULongLong(v);
    }
    }
}

}  // namespace

// An empty Any has the type tk_null and not a null pointer, so the other methods can use m_type
// without a test. The constant keeps its own count, hence the extra one taken for this Any.
CORBA_Any::CORBA_Any() : m_type(CORBA__tc_null)
{
    OBDuplicate(m_type);
}

// The way the other Any holds its value decides how it is copied: an encoded buffer, a value with
// a descriptor, a plain value, or a borrowed pointer. The list of former types is not copied, as
// this new Any has given out none.
CORBA_Any::CORBA_Any(const CORBA_Any& other) : m_type(other.m_type)
{
    OBDuplicate(m_type);
    if (!other.m_value)
        return;
    try {
        if (other.m_encoded) {
            const OBBuffer* from = static_cast<const OBBuffer*>(other.m_value);
            auto copy = std::make_unique<OBBuffer>(from->length());
            if (from->length())
                std::memcpy(copy->data(), from->data(), from->length());
            m_value = copy.release();
            m_encoded = true;
            m_release = CORBA_TRUE;
        } else if (other.m_info) {
            m_value = other.m_info->dup(other.m_value);
            m_info = other.m_info;
            m_release = CORBA_TRUE;
        } else if (isHeldPlainly(heldKind(m_type))) {
            m_value = copyPlain(heldKind(m_type), other.m_value);
            m_release = CORBA_TRUE;
        } else {
            // replace refuses to own a constructed value without a descriptor, so this pointer
            // belongs to whoever inserted it and has to outlive both Anys.
            m_value = other.m_value;  // neither ours to copy nor to free
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the count taken
        // above is given back by hand.
        OBRelease(m_type);
        throw;
    }
}

CORBA_Any& CORBA_Any::operator=(const CORBA_Any& other)
{
    if (this != &other) {
        // All that can throw happens while the copy is built, so a failure leaves this Any
        // unchanged. After the swaps the local holds the old value, type and former types and
        // releases them on leaving the block.
        CORBA_Any copy(other);
        std::swap(m_type, copy.m_type);
        std::swap(m_value, copy.m_value);
        std::swap(m_release, copy.m_release);
        std::swap(m_info, copy.m_info);
        std::swap(m_encoded, copy.m_encoded);
        std::swap(m_formerTypes, copy.m_formerTypes);
    }
    return *this;
}

CORBA_Any::~CORBA_Any()
{
    // Has to precede the release of m_type, because clear() reads the kind from it to free a plain
    // value.
    clear();
    releaseFormerTypes();
    OBRelease(m_type);
}

// Former types are kept so that a TypeCode pointer obtained from type() stays valid when an
// equivalent type takes its place. After this call such pointers may dangle.
void CORBA_Any::releaseFormerTypes()
{
    for (CORBA_TypeCode_ptr former : m_formerTypes)
        OBRelease(former);
    m_formerTypes.clear();
}

// Takes over one count on `tc` from the caller; each path either stores that count or gives it
// back.
void CORBA_Any::setType(CORBA_TypeCode_ptr tc)
{
    // The Any already holds a count on this very TypeCode, so the one passed in is surplus.
    if (tc == m_type) {
        OBRelease(tc);
        return;
    }
    // An equivalent type retires the old one instead of releasing it. With type A held, setting B
    // leaves A in the list; setting A again removes A from the list and puts B there. No TypeCode
    // is listed twice, so switching back and forth does not make the list grow.
    if (m_type->equivalent(tc)) {
        auto again = std::find(m_formerTypes.begin(), m_formerTypes.end(), tc);
        if (again != m_formerTypes.end()) {
            OBRelease(*again);  // the Any holds the count just taken over instead
            m_formerTypes.erase(again);
        }
        m_formerTypes.push_back(m_type);
    } else {
        // With a type that is not equivalent, the Any gives up its counts on the current type and
        // on all the former ones.
        releaseFormerTypes();
        OBRelease(m_type);
    }
    m_type = tc;
}

// Frees the value in the way it is held and resets the four fields describing it, so a second call
// does nothing. m_type stays as it was; replace sets it afterwards.
void CORBA_Any::clear()
{
    if (m_value && m_release) {
        // Tested first because an encoded value is an OBBuffer even though its TypeCode names a
        // constructed type.
        if (m_encoded)
            delete static_cast<OBBuffer*>(m_value);
        else if (m_info)
            m_info->free(m_value);
        else
            freePlain(heldKind(m_type), m_value);
    }
    m_value = nullptr;
    m_release = CORBA_FALSE;
    m_info = nullptr;
    m_encoded = false;
}

// With `release` true the Any takes the value over, but only if the call returns; when it throws,
// the value is still the caller's. The value must not be the one the Any already owns, since
// clear() frees that before the new pointer is stored.
void CORBA_Any::replace(CORBA_TypeCode_ptr tc, void* value, CORBA_Boolean release, OBConstructedInfo* info)
{
    if (!tc)
        throw CORBA_BAD_PARAM("Any without TypeCode", 0, CORBA_COMPLETED_NO);
    // A value the Any owns must be one it knows how to free.
    if (value && release && !info && !isHeldPlainly(heldKind(tc)))
        throw CORBA_BAD_PARAM("owned Any value of a constructed type needs its descriptor", 0, CORBA_COMPLETED_NO);
    // Counted before anything is dropped, because `tc` may be one of this Any's own types whose
    // last count setType is about to release. setType takes this count over.
    OBDuplicate(tc);
    // Runs while m_type still describes the old value; after setType the old value could be freed
    // as the wrong kind.
    clear();
    setType(tc);
    m_value = value;
    m_release = release;
    m_info = info;
}

CORBA_Boolean CORBA_Any::check_type(CORBA_TypeCode_ptr tc) const
{
    // Equivalence, not identity, is the test, so an Any typed as an alias of long can be extracted
    // as a long.
    return m_type->equivalent(tc);
}

const OBBuffer* CORBA_Any::_OB_encoded() const
{
    return m_encoded ? static_cast<const OBBuffer*>(m_value) : nullptr;
}

namespace {

template <class T>
void insertPlain(CORBA_Any& any, CORBA_TypeCode_ptr tc, T value)
{
    // The TypeCode pointer is only borrowed from its constant; replace takes a count of its own on
    // it.
    any.replace(tc, new T(value), CORBA_TRUE);
}

template <class T>
CORBA_Boolean extractPlain(const CORBA_Any& any, CORBA_TypeCode_ptr tc, T& value)
{
    // An encoded value is refused because value() then points to an OBBuffer and not to a T. A
    // failed extraction leaves the caller's variable untouched.
    if (!any.check_type(tc) || !any.value() || any._OB_encoded())
        return CORBA_FALSE;
    // The bits are copied instead of read through a T pointer, because a decoded number may be
    // stored as an unsigned integer of the same width.
    std::memcpy(&value, any.value(), sizeof(T));
    return CORBA_TRUE;
}

}  // namespace

void operator<<=(CORBA_Any& any, CORBA_Short v) { insertPlain(any, CORBA__tc_short, v); }
void operator<<=(CORBA_Any& any, CORBA_UShort v) { insertPlain(any, CORBA__tc_ushort, v); }
void operator<<=(CORBA_Any& any, CORBA_Long v) { insertPlain(any, CORBA__tc_long, v); }
void operator<<=(CORBA_Any& any, CORBA_ULong v) { insertPlain(any, CORBA__tc_ulong, v); }
void operator<<=(CORBA_Any& any, CORBA_LongLong v) { insertPlain(any, CORBA__tc_longlong, v); }
void operator<<=(CORBA_Any& any, CORBA_ULongLong v) { insertPlain(any, CORBA__tc_ulonglong, v); }
void operator<<=(CORBA_Any& any, CORBA_Float v) { insertPlain(any, CORBA__tc_float, v); }
void operator<<=(CORBA_Any& any, CORBA_Double v) { insertPlain(any, CORBA__tc_double, v); }
// CORBA_Boolean and CORBA_Octet are both uint8_t, so overloads on the bare value could not be told
// apart; the wrapper type selects the TypeCode.
void operator<<=(CORBA_Any& any, CORBA_Any::from_boolean v) { insertPlain(any, CORBA__tc_boolean, v.val); }
void operator<<=(CORBA_Any& any, CORBA_Any::from_octet v) { insertPlain(any, CORBA__tc_octet, v.val); }
void operator<<=(CORBA_Any& any, CORBA_Any::from_char v) { insertPlain(any, CORBA__tc_char, v.val); }
void operator<<=(CORBA_Any& any, CORBA_Any::from_wchar v) { insertPlain(any, CORBA__tc_wchar, v.val); }

void operator<<=(CORBA_Any& any, const char* v)
{
    // A null pointer is stored as an empty string. The text is duplicated before replace frees the
    // old value, so `v` may point to the string this same Any holds.
    auto slot = std::make_unique<char*>(CORBA_string_dup(v ? v : ""));
    any.replace(CORBA__tc_string, slot.get(), CORBA_TRUE);
    // The slot is let go only after replace has returned, since until then the Any does not own
    // it.
    slot.release();
}

void operator<<=(CORBA_Any& any, const CORBA_WChar* v)
{
    static const CORBA_WChar empty[1] = {0};
    auto slot = std::make_unique<CORBA_WChar*>(CORBA_wstring_dup(v ? v : empty));
    any.replace(CORBA__tc_wstring, slot.get(), CORBA_TRUE);
    slot.release();
}

CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Short& v) { return extractPlain(any, CORBA__tc_short, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_UShort& v) { return extractPlain(any, CORBA__tc_ushort, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Long& v) { return extractPlain(any, CORBA__tc_long, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_ULong& v) { return extractPlain(any, CORBA__tc_ulong, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_LongLong& v) { return extractPlain(any, CORBA__tc_longlong, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_ULongLong& v) { return extractPlain(any, CORBA__tc_ulonglong, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Float& v) { return extractPlain(any, CORBA__tc_float, v); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Double& v) { return extractPlain(any, CORBA__tc_double, v); }
// Extraction needs wrappers for the same reason as insertion; the target variable travels in
// `ref`.
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_boolean v) { return extractPlain(any, CORBA__tc_boolean, v.ref); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_octet v) { return extractPlain(any, CORBA__tc_octet, v.ref); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_char v) { return extractPlain(any, CORBA__tc_char, v.ref); }
CORBA_Boolean operator>>=(const CORBA_Any& any, CORBA_Any::to_wchar v) { return extractPlain(any, CORBA__tc_wchar, v.ref); }

CORBA_Boolean operator>>=(const CORBA_Any& any, const char*& v)
{
    // There is no test for the encoded form as in extractPlain: OBUnmarshal keeps encoded buffers
    // only for kinds that are not held plainly, and strings are.
    if (!any.check_type(CORBA__tc_string) || !any.value())
        return CORBA_FALSE;
    // value() is the address of the slot, hence the extra indirection. The text still belongs to
    // the Any: the caller does not free it, and it is gone once the Any is replaced or destroyed.
    v = *static_cast<char* const*>(any.value());
    return CORBA_TRUE;
}

CORBA_Boolean operator>>=(const CORBA_Any& any, const CORBA_WChar*& v)
{
    if (!any.check_type(CORBA__tc_wstring) || !any.value())
        return CORBA_FALSE;
    v = *static_cast<CORBA_WChar* const*>(any.value());
    return CORBA_TRUE;
}

void OBMarshal(const CORBA_Any& any, OBWriteCursor& out)
{
    OBMarshal(any.type(), out);
    CORBA_ULong kind = heldKind(any.type());
    // These two kinds have no value, so this has to come before the test for a missing one.
    if (kind == CORBA_tk_null || kind == CORBA_tk_void)
        return;
    if (!any.value())
        throw CORBA_BAD_PARAM("Any of a type with values holds none", 0, CORBA_COMPLETED_NO);
    if (const OBBuffer* encoded = any._OB_encoded()) {
        OBReadCursor in(*encoded, 0);
        // The buffer is walked again, not copied whole, because padding depends on where the value
        // starts. A struct of an octet and a double has 7 octets of padding when it starts at
        // offset 0, as in the buffer, but only 3 when it starts at offset 4 of a message. No swap
        // is needed, since the buffer is in local order.
        copyValue(any.type()->_OB_node(), in, false, out);
    } else if (any.info()) {
        any.info()->marshal(any.value(), out);
    } else if (isHeldPlainly(kind)) {
        marshalPlain(kind, any.value(), out);
    } else {
        throw CORBA_BAD_PARAM("Any value of a constructed type without its descriptor", 0, CORBA_COMPLETED_NO);
    }
}

void OBMarshalCount(const CORBA_Any& any, CORBA_ULong& count)
{
    // Written for real into a scratch buffer that starts at the same alignment; the TypeCode and
    // value walks are the write pass's own, so the count cannot disagree with it.
    OBBuffer scratch;
    // CDR aligns to at most 8, so the remainder is all that matters. With a count of 13 the
    // scratch write starts at 5; if it ends at 29, the Any took 24 octets and the count becomes
    // 37.
    CORBA_ULong start = count % 8;
    OBWriteCursor out(scratch, 0, start);
    OBMarshal(any, out);
    count += out.offset() - start;
}

void OBUnmarshal(CORBA_Any& any, OBReadCursor& in, bool swap)
{
    // Has to start as null, because decoding a TypeCode releases whatever the target held.
    CORBA_TypeCode_ptr tc = nullptr;
    OBUnmarshal(tc, in, swap);
    CORBA_TypeCode_var holder(tc);
    // A decoded value is a new value: what type() gave out before need not outlive it, and an
    // Any decoded into again and again must not collect TypeCodes.
    any.releaseFormerTypes();
    CORBA_ULong kind = heldKind(tc);
    if (kind == CORBA_tk_null || kind == CORBA_tk_void) {
        // The old value is still replaced, so the Any does not keep it under a type that has none.
        any.replace(tc, nullptr, CORBA_FALSE);
        return;
    }
    if (isHeldPlainly(kind)) {
        void* value = unmarshalPlain(kind, in, swap);
        any.replace(tc, value, CORBA_TRUE);
        return;
    }
    // A constructed value is copied into its own buffer before the Any's value is touched, so
    // malformed input raises with the old value still in place and the buffer freed.
    auto encoded = std::make_unique<OBBuffer>();
    OBWriteCursor out(*encoded, 0);
    copyValue(tc->_OB_node(), in, swap, out);
    // Cuts the buffer to the octets written, as its length is what a copy of the Any duplicates.
    encoded->resize(out.offset());
    // The type is set with no value first, because replace would refuse to own a constructed value
    // without a descriptor. The buffer is then stored directly, and only afterwards, since replace
    // clears these fields; m_encoded makes clear() delete it as an OBBuffer.
    any.replace(tc, nullptr, CORBA_FALSE);
    any.m_value = encoded.release();
    any.m_release = CORBA_TRUE;
    any.m_encoded = true;
}
