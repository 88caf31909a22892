// Interoperable object references: the IOR as it travels (type id and tagged profiles, kept as
// received so that it is passed on unchanged) and the IIOP profiles read from it (version, address,
// object key, alternate addresses and the CODE_SETS component). An OBIOR does not change once read.
#pragma once

#include "orb/cdr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OBEndpoint {
    std::string host;
    CORBA_UShort port = 0;
};

// The code sets a server declares for one kind of data (its native set and those it converts to).
struct OBCodeSetSupport {
    CORBA_ULong native = 0;
    std::vector<CORBA_ULong> conversions;
};

struct OBIIOPProfile {
    CORBA_Octet major = 1;
    CORBA_Octet minor = 0;
    std::vector<OBEndpoint> endpoints;  // the profile's own address first, then alternates
    std::vector<CORBA_Octet> objectKey;
    bool hasCodeSets = false;
    OBCodeSetSupport charSets;
    OBCodeSetSupport wcharSets;
};

class OBIOR {
public:
    static constexpr CORBA_ULong tagInternetIOP = 0;
    static constexpr CORBA_ULong tagCodeSets = 1;
    static constexpr CORBA_ULong tagAlternateIIOPAddress = 3;

    struct TaggedProfile {
        CORBA_ULong tag = 0;
        std::vector<CORBA_Octet> data;  // an encapsulation, with its own byte-order octet
    };

    // Reads an IOR from a stream; CORBA_MARSHAL when it is malformed. A nil IOR (no profiles) is
    // returned as null.
    static std::shared_ptr<const OBIOR> read(OBReadCursor& in, bool swap);
    // "IOR:" and hex digits, trailing white space allowed; CORBA_BAD_PARAM when malformed, null for
    // a nil IOR.
    static std::shared_ptr<const OBIOR> fromString(const char* text);

    void write(OBWriteCursor& out) const;
    void count(CORBA_ULong& count) const;
    std::string toString() const;

    // The nil IOR's encoding: an empty type id and no profiles.
    static void writeNil(OBWriteCursor& out);
    static void countNil(CORBA_ULong& count);

    const std::string& typeId() const { return m_typeId; }
    const std::vector<OBIIOPProfile>& iiopProfiles() const { return m_iiop; }

private:
    std::string m_typeId;
    std::vector<TaggedProfile> m_profiles;
    std::vector<OBIIOPProfile> m_iiop;  // the profiles with tag 0, parsed
};

// Opens an encapsulation held in `in`: a sequence of octets whose first octet is its byte order.
// Returns a cursor over its contents (alignment origin at its first octet, positioned after the
// byte-order octet) and sets `swap` for them. The nesting depth carries over.
OBReadCursor OBOpenEncapsulation(OBReadCursor& in, bool outerSwap, bool& swap);
// The same for octets already taken out of a stream.
OBReadCursor OBOpenEncapsulation(const CORBA_Octet* data, CORBA_ULong length, bool& swap);

// Writes an encapsulation in place: the length is patched when it is closed.
class OBEncapsulationWriter {
public:
    explicit OBEncapsulationWriter(OBWriteCursor& outer);
    OBWriteCursor& cursor() { return m_inner; }
    void close();

private:
    OBWriteCursor& m_outer;
    CORBA_ULong m_lengthAt;
    OBWriteCursor m_inner;
};

bool OBLocalIsLittleEndian();
