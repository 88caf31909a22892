// The CDR cursors and the primitive encoders and decoders. Values are stored with memcpy, never
// through a cast pointer, so an unaligned buffer offset cannot fault; the byte swap of a decoder
// works on the octets.
#include "orb/cdr.h"

#include "orb/exceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Turns values into aligned octets in a growing buffer and back. OBMarshal gets its space from a
// write cursor's reserve, OBUnmarshal gets its octets from a read cursor's take, and these two do
// the alignment and the bounds checks for the code above them. OBMarshalCount follows the same
// layout without writing, so that a size can be known beforehand. Writing uses the machine's own
// byte order, except for wide characters, which go out big endian; the reader is told through its
// swap argument whether to reverse. Malformed input ends in CORBA_MARSHAL with one of these minor
// codes.
enum MarshalMinor : CORBA_ULong {
    minorShortMessage = 1,  // a value reaches past the octets received
    minorBadCount = 2,  // a count no message of this size can hold
    minorBadString = 3,  // a string without its terminator, or an odd wide byte count
    minorTooDeep = 4,  // nesting deeper than the decoder follows
};

// Alignment must be a power of two, since the mask is built from it: 13 aligned to 8 is (13 + 7) &
// ~7 = 16. The check comes first because the sum would otherwise wrap to a small offset.
CORBA_ULong alignUp(CORBA_ULong value, CORBA_ULong alignment)
{
    CORBA_ULong mask = alignment - 1;
    if (value > std::numeric_limits<CORBA_ULong>::max() - mask)
        throw CORBA_MARSHAL("message too large", minorBadCount, CORBA_COMPLETED_NO);
    return (value + mask) & ~mask;
}

// The size of the type doubles as its alignment, so an 8-octet value starts on a multiple of 8
// from the cursor's origin.
template <class T>
void put(T value, OBWriteCursor& out)
{
    std::memcpy(out.reserve(sizeof(T), sizeof(T)), &value, sizeof(T));
}

// Here n is a running offset rather than a plain sum: a 4-octet value at n = 5 is moved to 8 and
// leaves n at 12.
template <class T>
void count(CORBA_ULong& n)
{
    n = alignUp(n, sizeof(T)) + sizeof(T);
}

template <class T>
void get(T& value, OBReadCursor& in, bool swap)
{
    const CORBA_Octet* p = in.take(sizeof(T), sizeof(T));
    CORBA_Octet bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    // The octets are reversed in the local array, so the message itself stays as received. A
    // one-octet type makes no pass through the loop.
    if (swap) {
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    std::memcpy(&value, bytes, sizeof(T));
}

}  // namespace

// The cursor keeps the buffer and not its data pointer, because reserve may move the block. The
// buffer must outlive the cursor.
OBWriteCursor::OBWriteCursor(OBBuffer& buffer, CORBA_ULong offset) : m_buffer(&buffer), m_origin(0), m_offset(offset)
{
}

OBWriteCursor::OBWriteCursor(OBBuffer& buffer, CORBA_ULong origin, CORBA_ULong offset)
    : m_buffer(&buffer), m_origin(origin), m_offset(offset)
{
}

// Alignment is counted from m_origin, not from the start of the buffer: with origin 12, offset 17
// and alignment 4, the distance 5 becomes 8 and the value starts at 20. The returned pointer holds
// only until the next growth of the buffer.
CORBA_Octet* OBWriteCursor::reserve(CORBA_ULong alignment, CORBA_ULong size)
{
    CORBA_ULong start = m_origin + alignUp(m_offset - m_origin, alignment);
    if (size > std::numeric_limits<CORBA_ULong>::max() - start)
        throw CORBA_MARSHAL("message too large", minorBadCount, CORBA_COMPLETED_NO);
    CORBA_ULong end = start + size;
    // A buffer already longer than needed keeps its length, so a header can be written in front of
    // a body that is in place. The null test gives even a reservation of size zero a real block to
    // point into.
    if (end > m_buffer->length() || !m_buffer->data())
        m_buffer->resize(std::max(end, m_buffer->length()));
    // Padding between the old and the new offset is zero: the buffer's new octets are zero, and
    // reused ones are cleared here.
    if (start > m_offset)
        std::memset(m_buffer->data() + m_offset, 0, start - m_offset);
    m_offset = end;
    return m_buffer->data() + start;
}

// Takes the data pointer and length as they are now; resizing or moving the buffer afterwards
// leaves this cursor behind.
OBReadCursor::OBReadCursor(const OBBuffer& buffer, CORBA_ULong offset)
    : m_origin(buffer.data()), m_length(buffer.length()), m_offset(offset)
{
    if (offset > m_length)
        throw CORBA_MARSHAL("offset past the message", minorShortMessage, CORBA_COMPLETED_NO);
}

OBReadCursor::OBReadCursor(const CORBA_Octet* origin, CORBA_ULong length, CORBA_ULong offset)
    : m_origin(origin), m_length(length), m_offset(offset)
{
    if (offset > m_length)
        throw CORBA_MARSHAL("offset past the message", minorShortMessage, CORBA_COMPLETED_NO);
}

const CORBA_Octet* OBReadCursor::take(CORBA_ULong alignment, CORBA_ULong size)
{
    CORBA_ULong mask = alignment - 1;
    CORBA_ULong start = (m_offset + mask) & ~mask;
    // The first test catches a wrap of the rounding: offset 0xfffffffe aligned to 4 would give 0.
    // Subtracting from m_length, once start is known to lie within it, keeps the size test from
    // overflowing. The offset moves only after the tests pass, so a failed take consumes nothing.
    if (start < m_offset || start > m_length || size > m_length - start)
        throw CORBA_MARSHAL("value past the end of the message", minorShortMessage, CORBA_COMPLETED_NO);
    m_offset = start + size;
    return m_origin + start;
}

void OBReadCursor::checkCount(CORBA_ULong count, CORBA_ULong minElementSize) const
{
    // The product is formed in 64 bits: 0x40000000 elements of 4 octets would be 0 in 32 bits and
    // pass. An element size of 0 counts as 1, so the count stays bounded by the octets left.
    CORBA_ULongLong need = CORBA_ULongLong(count) * (minElementSize ? minElementSize : 1);
    if (need > remaining())
        throw CORBA_MARSHAL("count larger than the message", minorBadCount, CORBA_COMPLETED_NO);
}

OBReadCursor::Nesting::Nesting(OBReadCursor& cursor) : m_cursor(cursor)
{
    // The test precedes the increment because a constructor that throws gets no destructor call,
    // and nothing would then undo the step.
    if (m_cursor.m_depth >= maxNesting)
        throw CORBA_MARSHAL("values nested too deeply", minorTooDeep, CORBA_COMPLETED_NO);
    ++m_cursor.m_depth;
}

void OBMarshal(CORBA_Octet value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_Char value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_Short value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_UShort value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_Long value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_ULong value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_LongLong value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_ULongLong value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_Float value, OBWriteCursor& out) { put(value, out); }
void OBMarshal(CORBA_Double value, OBWriteCursor& out) { put(value, out); }

// GIOP 1.2 wchar: an octet count, then the UTF-16 unit big endian.
void OBMarshal(CORBA_WChar value, OBWriteCursor& out)
{
    // The three octets are written without alignment; U+0041 goes out as 02 00 41 on any machine.
    CORBA_Octet* p = out.reserve(1, 3);
    p[0] = 2;
    p[1] = CORBA_Octet(value >> 8);
    p[2] = CORBA_Octet(value & 0xff);
}

void OBMarshal(const char* value, OBWriteCursor& out)
{
    if (!value)
        value = "";
    // The count includes the terminating zero, which is sent too: "ab" is a count of 3 and three
    // octets. A null pointer goes out like an empty string, as a count of 1 and one zero.
    CORBA_ULong n = CORBA_ULong(std::strlen(value)) + 1;
    OBMarshal(n, out);
    std::memcpy(out.reserve(1, n), value, n);
}

namespace {

// A reader takes a first unit of U+FEFF or U+FFFE for a byte-order mark; such a string is sent
// behind a mark of its own, so that its first unit arrives as a character.
bool needsByteOrderMark(const CORBA_WChar* value)
{
    return value && (value[0] == 0xfeff || value[0] == 0xfffe);
}

}  // namespace

void OBMarshal(const CORBA_WChar* value, OBWriteCursor& out)
{
    CORBA_ULong n = CORBA_ULong(OBWStrLen(value));
    bool mark = needsByteOrderMark(value);
    // The count is in octets and, unlike that of a narrow string, covers no terminator, as none is
    // sent. The units FEFF 0041 give (2 + 1) * 2 = 6 octets: FE FF FE FF 00 41.
    CORBA_ULong octets = (n + (mark ? 1 : 0)) * 2;
    OBMarshal(octets, out);
    CORBA_Octet* p = out.reserve(1, octets);
    if (mark) {
        *p++ = 0xfe;
        *p++ = 0xff;
    }
    for (CORBA_ULong i = 0; i < n; ++i) {
        p[2 * i] = CORBA_Octet(value[i] >> 8);
        p[2 * i + 1] = CORBA_Octet(value[i] & 0xff);
    }
}

void OBMarshal(const CORBA_String_var& value, OBWriteCursor& out) { OBMarshal(value.in(), out); }
void OBMarshal(const CORBA_WString_var& value, OBWriteCursor& out) { OBMarshal(value.in(), out); }

// These overloads must stay in step with the OBMarshal ones: a change to what one writes needs the
// same change here, or sizes computed ahead no longer match the message.
void OBMarshalCount(CORBA_Octet, CORBA_ULong& n) { count<CORBA_Octet>(n); }
void OBMarshalCount(CORBA_Char, CORBA_ULong& n) { count<CORBA_Char>(n); }
void OBMarshalCount(CORBA_WChar, CORBA_ULong& n) { n += 3; }
void OBMarshalCount(CORBA_Short, CORBA_ULong& n) { count<CORBA_Short>(n); }
void OBMarshalCount(CORBA_UShort, CORBA_ULong& n) { count<CORBA_UShort>(n); }
void OBMarshalCount(CORBA_Long, CORBA_ULong& n) { count<CORBA_Long>(n); }
void OBMarshalCount(CORBA_ULong, CORBA_ULong& n) { count<CORBA_ULong>(n); }
void OBMarshalCount(CORBA_LongLong, CORBA_ULong& n) { count<CORBA_LongLong>(n); }
void OBMarshalCount(CORBA_ULongLong, CORBA_ULong& n) { count<CORBA_ULongLong>(n); }
void OBMarshalCount(CORBA_Float, CORBA_ULong& n) { count<CORBA_Float>(n); }
void OBMarshalCount(CORBA_Double, CORBA_ULong& n) { count<CORBA_Double>(n); }

void OBMarshalCount(const char* value, CORBA_ULong& n)
{
    count<CORBA_ULong>(n);
    // The 1 is for the terminator and is added for a null string as well. From n = 0, "ab" gives 4
    // + 3 = 7.
    n += CORBA_ULong(value ? std::strlen(value) : 0) + 1;
}

void OBMarshalCount(const CORBA_WChar* value, CORBA_ULong& n)
{
    count<CORBA_ULong>(n);
    // The mark needs the same test as in the encoder, or the size would be two octets short for
    // strings that carry one.
    n += (CORBA_ULong(OBWStrLen(value)) + (needsByteOrderMark(value) ? 1 : 0)) * 2;
}

void OBMarshalCount(const CORBA_String_var& value, CORBA_ULong& n) { OBMarshalCount(value.in(), n); }
void OBMarshalCount(const CORBA_WString_var& value, CORBA_ULong& n) { OBMarshalCount(value.in(), n); }

void OBUnmarshal(CORBA_Octet& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_Char& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_Short& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_UShort& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_Long& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_ULong& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_LongLong& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_ULongLong& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_Float& value, OBReadCursor& in, bool swap) { get(value, in, swap); }
void OBUnmarshal(CORBA_Double& value, OBReadCursor& in, bool swap) { get(value, in, swap); }

namespace {

// UTF-16 units from `n` octets: a leading byte-order mark decides their order and is dropped;
// without one they are big endian.
CORBA_WChar* decodeUtf16(const CORBA_Octet* p, CORBA_ULong n)
{
    bool little = false;
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        little = true;
        p += 2;
        n -= 2;
    } else if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        p += 2;
        n -= 2;
    }
    // The result has its own allocation and passes to the caller, who frees it with
    // CORBA_wstring_free. Zero octets, or a mark alone, give an empty string.
    CORBA_ULong units = n / 2;
    CORBA_WChar* s = CORBA_wstring_alloc(units);
    for (CORBA_ULong i = 0; i < units; ++i) {
        CORBA_Octet a = p[2 * i], b = p[2 * i + 1];
        s[i] = little ? CORBA_WChar(a | (b << 8)) : CORBA_WChar((a << 8) | b);
    }
    s[units] = 0;
    return s;
}

}  // namespace

void OBUnmarshal(CORBA_WChar& value, OBReadCursor& in, bool swap)
{
    CORBA_Octet n;
    OBUnmarshal(n, in, swap);
    // Admitting only 2 and 4 also ensures that decodeUtf16 below yields at least one unit, so s[0]
    // is a character from the message.
    if (n != 2 && n != 4)
        throw CORBA_MARSHAL("wide character of unexpected size", minorBadString, CORBA_COMPLETED_NO);
    const CORBA_Octet* p = in.take(1, n);
    // Two octets are the unit itself, big endian, even when it reads like a byte-order mark;
    // four are a mark and the unit.
    if (n == 2) {
        value = CORBA_WChar((p[0] << 8) | p[1]);
        return;
    }
    CORBA_WChar* s = decodeUtf16(p, n);
    value = s[0];
    CORBA_wstring_free(s);
}

void OBUnmarshal(char*& value, OBReadCursor& in, bool swap)
{
    CORBA_ULong n;
    OBUnmarshal(n, in, swap);
    // A count of zero has to be refused before p[n - 1] is read, where the index would wrap.
    if (n == 0)
        throw CORBA_MARSHAL("string without terminator", minorBadString, CORBA_COMPLETED_NO);
    const CORBA_Octet* p = in.take(1, n);
    if (p[n - 1] != 0)
        throw CORBA_MARSHAL("string without terminator", minorBadString, CORBA_COMPLETED_NO);
    // Allocation waits until take has shown that the n octets are there, so a huge count fails
    // without claiming memory. The n - 1 leaves out the terminator, for which the allocator adds
    // room.
    char* s = CORBA_string_alloc(n - 1);
    std::memcpy(s, p, n);
    // The old string is released only once the new one is complete, so a decoding error leaves the
    // caller's value as it was. It must be null or a string from the CORBA allocator on entry.
    CORBA_string_free(value);
    value = s;
}

void OBUnmarshal(CORBA_WChar*& value, OBReadCursor& in, bool swap)
{
    CORBA_ULong n;
    OBUnmarshal(n, in, swap);
    // A count of zero is valid here, unlike for narrow strings, and yields an empty string.
    if (n % 2 != 0)
        throw CORBA_MARSHAL("wide string of odd byte count", minorBadString, CORBA_COMPLETED_NO);
    const CORBA_Octet* p = in.take(1, n);
    CORBA_WChar* s = decodeUtf16(p, n);
    CORBA_wstring_free(value);
    value = s;
}

void OBUnmarshal(CORBA_String_var& value, OBReadCursor& in, bool swap) { OBUnmarshal(value.inout(), in, swap); }
void OBUnmarshal(CORBA_WString_var& value, OBReadCursor& in, bool swap) { OBUnmarshal(value.inout(), in, swap); }

void OBUnmarshalSequenceLength(CORBA_ULong& length, OBReadCursor& in, bool swap, CORBA_ULong minElementSize)
{
    OBUnmarshal(length, in, swap);
    // Checked before the caller sizes a sequence by it. On a throw, length already holds the
    // refused count and must not be used.
    in.checkCount(length, minElementSize);
}
