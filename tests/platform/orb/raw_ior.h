// Builds the text of an IOR with one IIOP 1.2 profile by hand, for tests that need a reference to
// an address of their choosing (a port with nothing on it, a raw socket server).
#pragma once

#include "orb/corba.h"

#include <cstring>
#include <string>
#include <vector>

// `charSets`, when given, is the CODE_SETS component: the native narrow set, then the sets it
// converts to; the wide sets are UTF-16 only.
inline std::string makeIor(const std::string& host, int port, const std::string& key,
                           const char* typeId = "IDL:OrbTest/Echo:1.0", std::vector<CORBA_ULong> charSets = {})
{
    OBBuffer profile;
    OBWriteCursor p(profile, 0);
    OBMarshal(CORBA_Octet(1), p);  // little endian
    OBMarshal(CORBA_Octet(1), p);
    OBMarshal(CORBA_Octet(2), p);
    OBMarshal(host.c_str(), p);
    OBMarshal(CORBA_UShort(port), p);
    OBMarshal(CORBA_ULong(key.size()), p);
    std::memcpy(p.reserve(1, CORBA_ULong(key.size())), key.data(), key.size());
    if (charSets.empty()) {
        OBMarshal(CORBA_ULong(0), p);  // no components
    } else {
        OBBuffer cs;
        OBWriteCursor c(cs, 0);
        OBMarshal(CORBA_Octet(1), c);
        OBMarshal(charSets[0], c);
        OBMarshal(CORBA_ULong(charSets.size() - 1), c);
        for (size_t i = 1; i < charSets.size(); ++i)
            OBMarshal(charSets[i], c);
        OBMarshal(CORBA_ULong(0x00010109), c);
        OBMarshal(CORBA_ULong(0), c);
        OBMarshal(CORBA_ULong(1), p);
        OBMarshal(CORBA_ULong(1), p);  // TAG_CODE_SETS
        OBMarshal(c.offset(), p);
        std::memcpy(p.reserve(1, c.offset()), cs.data(), c.offset());
    }

    OBBuffer ior;
    OBWriteCursor w(ior, 0);
    OBMarshal(CORBA_Octet(1), w);
    OBMarshal(typeId, w);
    OBMarshal(CORBA_ULong(1), w);
    OBMarshal(CORBA_ULong(0), w);  // TAG_INTERNET_IOP
    OBMarshal(CORBA_ULong(p.offset()), w);
    std::memcpy(w.reserve(1, p.offset()), profile.data(), p.offset());

    static const char hex[] = "0123456789abcdef";
    std::string text = "IOR:";
    for (CORBA_ULong i = 0; i < w.offset(); ++i) {
        text += hex[ior.data()[i] >> 4];
        text += hex[ior.data()[i] & 15];
    }
    return text;
}
