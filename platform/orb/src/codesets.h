// Code-set negotiation: which transmission code sets a client uses with a server, from the sets the
// server's IOR declares. Wide characters are always UTF-16 (the only wide set this ORB speaks, and
// the standard fallback); narrow characters are passed through as octets, so ISO-8859-1 and UTF-8
// both serve and the server's native one of the two is preferred.
#pragma once

#include "ior.h"

namespace codesets {

constexpr CORBA_ULong iso8859_1 = 0x00010001;
constexpr CORBA_ULong utf8 = 0x05010001;
constexpr CORBA_ULong utf16 = 0x00010109;
constexpr CORBA_ULong serviceContextId = 1;

struct Choice {
    CORBA_ULong charSet = iso8859_1;
    CORBA_ULong wcharSet = utf16;
};

Choice negotiate(const OBIIOPProfile& profile);

}  // namespace codesets
