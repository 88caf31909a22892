// Builds the text of an IOR with one IIOP profile by hand, for tests that need a reference to an
// address of their choosing (a port with nothing on it, a raw socket server).
#pragma once

#include "orb/corba.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct IorOptions {
    CORBA_Octet minor = 2;  // IIOP 1.<minor>; 1.0 has no components
    // The CODE_SETS component, when not empty: the native narrow set, then the sets it converts
    // to; the wide sets are UTF-16 only.
    std::vector<CORBA_ULong> charSets;
    // TAG_ALTERNATE_IIOP_ADDRESS components.
    std::vector<std::pair<std::string, int>> alternates;
};

inline void appendEncapsulation(OBWriteCursor& out, CORBA_ULong tag, const OBBuffer& data, CORBA_ULong length)
{
    OBMarshal(tag, out);
    OBMarshal(length, out);
    std::memcpy(out.reserve(1, length), data.data(), length);
}

inline std::string makeIor(const std::string& host, int port, const std::string& key,
                           const char* typeId = "IDL:OrbTest/Echo:1.0", const IorOptions& options = {})
{
    OBBuffer profile;
    OBWriteCursor p(profile, 0);
    OBMarshal(CORBA_Octet(1), p);  // little endian
    OBMarshal(CORBA_Octet(1), p);
    OBMarshal(options.minor, p);
    OBMarshal(host.c_str(), p);
    OBMarshal(CORBA_UShort(port), p);
    OBMarshal(CORBA_ULong(key.size()), p);
    std::memcpy(p.reserve(1, CORBA_ULong(key.size())), key.data(), key.size());
    if (options.minor >= 1) {
        OBMarshal(CORBA_ULong((options.charSets.empty() ? 0 : 1) + options.alternates.size()), p);
        if (!options.charSets.empty()) {
            OBBuffer cs;
            OBWriteCursor c(cs, 0);
            OBMarshal(CORBA_Octet(1), c);
            OBMarshal(options.charSets[0], c);
            OBMarshal(CORBA_ULong(options.charSets.size() - 1), c);
            for (size_t i = 1; i < options.charSets.size(); ++i)
                OBMarshal(options.charSets[i], c);
            OBMarshal(CORBA_ULong(0x00010109), c);
            OBMarshal(CORBA_ULong(0), c);
            appendEncapsulation(p, 1, cs, c.offset());  // TAG_CODE_SETS
        }
        for (const auto& [altHost, altPort] : options.alternates) {
            OBBuffer alt;
            OBWriteCursor a(alt, 0);
            OBMarshal(CORBA_Octet(1), a);
            OBMarshal(altHost.c_str(), a);
            OBMarshal(CORBA_UShort(altPort), a);
            appendEncapsulation(p, 3, alt, a.offset());  // TAG_ALTERNATE_IIOP_ADDRESS
        }
    }

    OBBuffer ior;
    OBWriteCursor w(ior, 0);
    OBMarshal(CORBA_Octet(1), w);
    OBMarshal(typeId, w);
    OBMarshal(CORBA_ULong(1), w);
    appendEncapsulation(w, 0, profile, p.offset());  // TAG_INTERNET_IOP

    static const char hex[] = "0123456789abcdef";
    std::string text = "IOR:";
    for (CORBA_ULong i = 0; i < w.offset(); ++i) {
        text += hex[ior.data()[i] >> 4];
        text += hex[ior.data()[i] & 15];
    }
    return text;
}
