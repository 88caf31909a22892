// IOR encoding and parsing. Everything read from a peer or an IOR text is checked as it is read;
// a profile that is malformed makes the whole IOR malformed rather than quietly unusable.
#include "ior.h"

#include "orb/exceptions.h"

#include <bit>
#include <cctype>
#include <cstring>

bool OBLocalIsLittleEndian()
{
    return std::endian::native == std::endian::little;
}

// The cursor reads `data` in place, so those octets must outlive it. Alignment counts from the
// byte-order octet: after it, at offset 1, a four-octet integer starts at offset 4.
OBReadCursor OBOpenEncapsulation(const CORBA_Octet* data, CORBA_ULong length, bool& swap)
{
    if (length < 1)
        throw CORBA_MARSHAL("empty encapsulation", 5, CORBA_COMPLETED_NO);
    bool little = (data[0] & 1) != 0;
    swap = little != OBLocalIsLittleEndian();
    return OBReadCursor(data, length, 1);
}

OBReadCursor OBOpenEncapsulation(OBReadCursor& in, bool outerSwap, bool& swap)
{
    // The length belongs to the enclosing stream and uses its byte order; the contents follow
    // their own, which may differ.
    CORBA_ULong length;
    OBUnmarshal(length, in, outerSwap);
    const CORBA_Octet* data = in.take(1, length);
    OBReadCursor inner = OBOpenEncapsulation(data, length, swap);
    inner.depth(in.depth());
    return inner;
}

// The length's place is kept as an offset, which stays valid if the buffer moves while the
// contents grow. With the outer cursor at offset 6 and origin 0, the length goes to 8 and the
// contents start at 12 with their own alignment origin.
OBEncapsulationWriter::OBEncapsulationWriter(OBWriteCursor& outer)
    : m_outer(outer),
      m_lengthAt(outer.reserve(4, 4) - outer.buffer().data()),
      m_inner(outer.buffer(), m_lengthAt + 4, m_lengthAt + 4)
{
    OBMarshal(CORBA_Octet(OBLocalIsLittleEndian() ? 1 : 0), m_inner);
}

// Must be called once the contents are complete, and before more is written through the outer
// cursor, which until then still stands at the start of the contents. With the length at 8 and the
// contents ending at 20, it stores 20 - 12 = 8 and moves the outer cursor to 20.
void OBEncapsulationWriter::close()
{
    CORBA_ULong length = m_inner.offset() - (m_lengthAt + 4);
    std::memcpy(m_outer.buffer().data() + m_lengthAt, &length, 4);
    m_outer = OBWriteCursor(m_outer.buffer(), m_outer.origin(), m_inner.offset());
}

namespace {

constexpr CORBA_ULong minorBadIOR = 6;

// Copies the octets out, so the result does not depend on the stream's buffer.
std::vector<CORBA_Octet> readOctets(OBReadCursor& in, bool swap)
{
    CORBA_ULong n;
    OBUnmarshalSequenceLength(n, in, swap, 1);
    const CORBA_Octet* p = in.take(1, n);
    return std::vector<CORBA_Octet>(p, p + n);
}

// Reads host, then port, in wire order. "[::1]" is stored as "::1"; a bare "[]" is left as it is.
OBEndpoint readEndpoint(OBReadCursor& in, bool swap)
{
    CORBA_String_var host;
    OBUnmarshal(host, in, swap);
    OBEndpoint e;
    e.host = host.in();
    OBUnmarshal(e.port, in, swap);
    // An IPv6 literal may come in brackets; the resolver wants it bare.
    if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']')
        e.host = e.host.substr(1, e.host.size() - 2);
    return e;
}

OBCodeSetSupport readCodeSetSupport(OBReadCursor& in, bool swap)
{
    OBCodeSetSupport s;
    OBUnmarshal(s.native, in, swap);
    CORBA_ULong n;
    OBUnmarshalSequenceLength(n, in, swap, 4);
    s.conversions.resize(n);
    for (CORBA_ULong& c : s.conversions)
        OBUnmarshal(c, in, swap);
    return s;
}

void readComponent(OBIIOPProfile& profile, CORBA_ULong tag, const std::vector<CORBA_Octet>& data)
{
    // Other components are skipped before being opened, so their data need not be an
    // encapsulation. They still travel on in the profile's raw octets.
    if (tag != OBIOR::tagCodeSets && tag != OBIOR::tagAlternateIIOPAddress)
        return;
    bool swap;
    OBReadCursor in = OBOpenEncapsulation(data.data(), CORBA_ULong(data.size()), swap);
    if (tag == OBIOR::tagCodeSets) {
        // The narrow sets come first on the wire, so these two reads must keep their order.
        profile.charSets = readCodeSetSupport(in, swap);
        profile.wcharSets = readCodeSetSupport(in, swap);
        profile.hasCodeSets = true;
    } else {
        profile.endpoints.push_back(readEndpoint(in, swap));
    }
}

OBIIOPProfile readIIOPProfile(const std::vector<CORBA_Octet>& data)
{
    bool swap;
    OBReadCursor in = OBOpenEncapsulation(data.data(), CORBA_ULong(data.size()), swap);
    OBIIOPProfile p;
    OBUnmarshal(p.major, in, swap);
    OBUnmarshal(p.minor, in, swap);
    if (p.major != 1)
        throw CORBA_MARSHAL("IIOP profile of an unknown major version", minorBadIOR, CORBA_COMPLETED_NO);
    // Added before any component is read, which keeps the profile's own address at the front of
    // `endpoints`.
    p.endpoints.push_back(readEndpoint(in, swap));
    p.objectKey = readOctets(in, swap);
    // IIOP 1.0 profiles end after the object key; the component list came with 1.1.
    if (p.minor >= 1) {
        CORBA_ULong n;
        // Eight octets is the least a component takes: a four-octet tag and a four-octet length.
        OBUnmarshalSequenceLength(n, in, swap, 8);
        for (CORBA_ULong i = 0; i < n; ++i) {
            CORBA_ULong tag;
            OBUnmarshal(tag, in, swap);
            readComponent(p, tag, readOctets(in, swap));
        }
    }
    return p;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::shared_ptr<const OBIOR> OBIOR::read(OBReadCursor& in, bool swap)
{
    auto ior = std::make_shared<OBIOR>();
    CORBA_String_var typeId;
    OBUnmarshal(typeId, in, swap);
    ior->m_typeId = typeId.in();
    CORBA_ULong n;
    OBUnmarshalSequenceLength(n, in, swap, 8);
    for (CORBA_ULong i = 0; i < n; ++i) {
        TaggedProfile profile;
        OBUnmarshal(profile.tag, in, swap);
        profile.data = readOctets(in, swap);
        // Only IIOP profiles are parsed. An IOR holding just other kinds is still not nil, but its
        // iiopProfiles() is empty.
        if (profile.tag == tagInternetIOP)
            ior->m_iiop.push_back(readIIOPProfile(profile.data));
        // The move empties `profile.data`, so it has to follow the parsing above.
        ior->m_profiles.push_back(std::move(profile));
    }
    if (ior->m_profiles.empty())
        return nullptr;
    return ior;
}

std::shared_ptr<const OBIOR> OBIOR::fromString(const char* text)
{
    if (!text || (std::strncmp(text, "IOR:", 4) != 0 && std::strncmp(text, "ior:", 4) != 0))
        throw CORBA_BAD_PARAM("not an IOR text", minorBadIOR, CORBA_COMPLETED_NO);
    const char* digits = text + 4;
    size_t n = std::strlen(digits);
    while (n > 0 && std::isspace(static_cast<unsigned char>(digits[n - 1])))
        --n;
    // Two digits make one octet, so an odd count is malformed; the upper limit keeps the octet
    // count within CORBA_ULong.
    if (n == 0 || n % 2 != 0 || n / 2 > 0x7fffffff)
        throw CORBA_BAD_PARAM("IOR text of bad length", minorBadIOR, CORBA_COMPLETED_NO);
    OBBuffer octets(CORBA_ULong(n / 2));
    for (size_t i = 0; i < n / 2; ++i) {
        int hi = hexDigit(digits[2 * i]), lo = hexDigit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw CORBA_BAD_PARAM("IOR text with a bad hex digit", minorBadIOR, CORBA_COMPLETED_NO);
        // The high digit comes first: "4f" gives 4 * 16 + 15 = 79.
        octets.data()[i] = CORBA_Octet(hi * 16 + lo);
    }
    // The decoded text is an encapsulation without a length in front. A marshalling failure in it
    // is reported as a bad argument, because the text came from the caller.
    try {
        bool swap;
        OBReadCursor in = OBOpenEncapsulation(octets.data(), octets.length(), swap);
        return read(in, swap);
    } catch (const CORBA_MARSHAL& e) {
        // The joined text is a temporary, so a duplicate is handed to the exception, which adopts
        // it.
        throw CORBA_BAD_PARAM(CORBA_string_dup((std::string("malformed IOR: ") + e.reason()).c_str()), minorBadIOR,
                              CORBA_COMPLETED_NO);
    }
}

// Writes the profiles from their raw octets, not from the parsed form, so unknown tags and
// components survive.
void OBIOR::write(OBWriteCursor& out) const
{
    OBMarshal(m_typeId.c_str(), out);
    OBMarshal(CORBA_ULong(m_profiles.size()), out);
    for (const TaggedProfile& p : m_profiles) {
        OBMarshal(p.tag, out);
        OBMarshal(CORBA_ULong(p.data.size()), out);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero octets.
        if (!p.data.empty())
            std::memcpy(out.reserve(1, CORBA_ULong(p.data.size())), p.data.data(), p.data.size());
    }
}

// Follows write() step by step and must change with it. Zeros stand in for the lengths, since an
// integer's value does not affect its size.
void OBIOR::count(CORBA_ULong& count) const
{
    OBMarshalCount(m_typeId.c_str(), count);
    OBMarshalCount(CORBA_ULong(0), count);
    for (const TaggedProfile& p : m_profiles) {
        OBMarshalCount(p.tag, count);
        OBMarshalCount(CORBA_ULong(0), count);
        count += CORBA_ULong(p.data.size());
    }
}

// read() turns this encoding back into null.
void OBIOR::writeNil(OBWriteCursor& out)
{
    OBMarshal("", out);
    OBMarshal(CORBA_ULong(0), out);
}

void OBIOR::countNil(CORBA_ULong& count)
{
    OBMarshalCount("", count);
    OBMarshalCount(CORBA_ULong(0), count);
}

std::string OBIOR::toString() const
{
    OBBuffer buf;
    OBWriteCursor out(buf, 0);
    // The leading byte-order octet makes the buffer an encapsulation, as fromString() expects, and
    // it counts towards the alignment of what follows.
    OBMarshal(CORBA_Octet(OBLocalIsLittleEndian() ? 1 : 0), out);
    write(out);
    static const char hex[] = "0123456789abcdef";
    std::string text = "IOR:";
    // Four characters of prefix and two per octet: 100 octets need 204.
    text.reserve(4 + 2 * out.offset());
    for (CORBA_ULong i = 0; i < out.offset(); ++i) {
        text += hex[buf.data()[i] >> 4];
        text += hex[buf.data()[i] & 15];
    }
    return text;
}
