// CDR encoding: the write and read cursors and the encoders, size counters and decoders of the
// primitive types. Alignment is counted from a cursor's origin (the message start, or an
// encapsulation's first octet). Encoders write the local byte order; a decoder's swap flag says the
// sender's byte order differs. Every decoder checks what it reads against the octets that remain and
// raises CORBA_MARSHAL instead of reading past them.
#pragma once

#include "orb/buffer.h"
#include "orb/strings.h"
#include "orb/types.h"

// Writes into an OBBuffer from an offset; the buffer grows when a write needs more room than the
// size pass counted, so a short count costs a copy, never memory past the block.
class OBWriteCursor {
public:
    // Alignment origin is the buffer's start.
    OBWriteCursor(OBBuffer& buffer, CORBA_ULong offset);
    // Alignment origin at `origin`, an offset into the buffer (an encapsulation written in place).
    OBWriteCursor(OBBuffer& buffer, CORBA_ULong origin, CORBA_ULong offset);

    // Pads with zero octets to `alignment` (relative to the origin), makes room for `size` octets
    // and returns where they go; the cursor moves past them. The pointer is valid until the next call.
    CORBA_Octet* reserve(CORBA_ULong alignment, CORBA_ULong size);

    CORBA_ULong offset() const { return m_offset; }
    CORBA_ULong origin() const { return m_origin; }
    OBBuffer& buffer() { return *m_buffer; }

private:
    OBBuffer* m_buffer;
    CORBA_ULong m_origin;
    CORBA_ULong m_offset;
};

// Reads octets in [origin, origin + length) from an offset. The cursor does not own the octets.
class OBReadCursor {
public:
    static constexpr unsigned maxNesting = 200;

    // Reads a whole buffer; alignment origin at its start.
    OBReadCursor(const OBBuffer& buffer, CORBA_ULong offset);
    OBReadCursor(const CORBA_Octet* origin, CORBA_ULong length, CORBA_ULong offset = 0);

    // Skips padding to `alignment` and returns the next `size` octets; the cursor moves past them.
    // Raises CORBA_MARSHAL when they are not all there.
    const CORBA_Octet* take(CORBA_ULong alignment, CORBA_ULong size);

    // Raises CORBA_MARSHAL unless `count` elements of at least `minElementSize` octets each (taken
    // as 1 when 0) fit in what remains; decoders call it before they allocate for a count.
    void checkCount(CORBA_ULong count, CORBA_ULong minElementSize) const;

    CORBA_ULong offset() const { return m_offset; }
    CORBA_ULong length() const { return m_length; }
    CORBA_ULong remaining() const { return m_length - m_offset; }
    const CORBA_Octet* origin() const { return m_origin; }
    const CORBA_Octet* position() const { return m_origin + m_offset; }
    unsigned depth() const { return m_depth; }
    void depth(unsigned value) { m_depth = value; }

    // Counts one level of nesting for as long as it lives (a recursive structure, an embedded
    // TypeCode); past maxNesting levels it raises CORBA_MARSHAL, so a hostile peer cannot exhaust
    // the stack.
    class Nesting {
    public:
        explicit Nesting(OBReadCursor& cursor);
        ~Nesting() { --m_cursor.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        OBReadCursor& m_cursor;
    };

private:
    const CORBA_Octet* m_origin;
    CORBA_ULong m_length;
    CORBA_ULong m_offset;
    unsigned m_depth = 0;
};

// Write pass. CORBA_Boolean is CORBA_Octet: both are one octet.
void OBMarshal(CORBA_Octet value, OBWriteCursor& out);
void OBMarshal(CORBA_Char value, OBWriteCursor& out);
void OBMarshal(CORBA_WChar value, OBWriteCursor& out);
void OBMarshal(CORBA_Short value, OBWriteCursor& out);
void OBMarshal(CORBA_UShort value, OBWriteCursor& out);
void OBMarshal(CORBA_Long value, OBWriteCursor& out);
void OBMarshal(CORBA_ULong value, OBWriteCursor& out);
void OBMarshal(CORBA_LongLong value, OBWriteCursor& out);
void OBMarshal(CORBA_ULongLong value, OBWriteCursor& out);
void OBMarshal(CORBA_Float value, OBWriteCursor& out);
void OBMarshal(CORBA_Double value, OBWriteCursor& out);
// A string: length with the NUL, the characters, the NUL. A null pointer is sent as "".
void OBMarshal(const char* value, OBWriteCursor& out);
// A wide string (GIOP 1.2): byte count, UTF-16 big endian, no terminator; a byte-order mark in
// front only when the first unit is U+FEFF or U+FFFE, which a reader would otherwise take for one.
void OBMarshal(const CORBA_WChar* value, OBWriteCursor& out);
void OBMarshal(const CORBA_String_var& value, OBWriteCursor& out);
void OBMarshal(const CORBA_WString_var& value, OBWriteCursor& out);

// Size pass: adds the value's encoded size, with the padding in front of it, to `count`, which is
// the offset from the alignment origin at which the value will be written.
void OBMarshalCount(CORBA_Octet value, CORBA_ULong& count);
void OBMarshalCount(CORBA_Char value, CORBA_ULong& count);
void OBMarshalCount(CORBA_WChar value, CORBA_ULong& count);
void OBMarshalCount(CORBA_Short value, CORBA_ULong& count);
void OBMarshalCount(CORBA_UShort value, CORBA_ULong& count);
void OBMarshalCount(CORBA_Long value, CORBA_ULong& count);
void OBMarshalCount(CORBA_ULong value, CORBA_ULong& count);
void OBMarshalCount(CORBA_LongLong value, CORBA_ULong& count);
void OBMarshalCount(CORBA_ULongLong value, CORBA_ULong& count);
void OBMarshalCount(CORBA_Float value, CORBA_ULong& count);
void OBMarshalCount(CORBA_Double value, CORBA_ULong& count);
void OBMarshalCount(const char* value, CORBA_ULong& count);
void OBMarshalCount(const CORBA_WChar* value, CORBA_ULong& count);
void OBMarshalCount(const CORBA_String_var& value, CORBA_ULong& count);
void OBMarshalCount(const CORBA_WString_var& value, CORBA_ULong& count);

// Decoders. A string decoder frees the string the target held and stores a new one, which the
// target's owner frees (a wide string: UTF-16 with a byte-order mark honoured, big endian without).
void OBUnmarshal(CORBA_Octet& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_Char& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_WChar& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_Short& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_UShort& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_Long& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_ULong& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_LongLong& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_ULongLong& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_Float& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_Double& value, OBReadCursor& in, bool swap);
void OBUnmarshal(char*& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_WChar*& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_String_var& value, OBReadCursor& in, bool swap);
void OBUnmarshal(CORBA_WString_var& value, OBReadCursor& in, bool swap);

// Reads a sequence's element count and checks that `length` elements of at least `minElementSize`
// octets can follow (see OBReadCursor::checkCount), before the caller sets a sequence's length.
void OBUnmarshalSequenceLength(CORBA_ULong& length, OBReadCursor& in, bool swap,
                               CORBA_ULong minElementSize);
