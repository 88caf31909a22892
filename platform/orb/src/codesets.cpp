#include "codesets.h"

#include <algorithm>

namespace codesets {

Choice negotiate(const OBIIOPProfile& profile)
{
    Choice c;
    if (!profile.hasCodeSets)
        return c;  // the server takes the defaults: ISO-8859-1, and UTF-16 as we send it
    const OBCodeSetSupport& cs = profile.charSets;
    auto converts = [&](CORBA_ULong set) {
        return std::find(cs.conversions.begin(), cs.conversions.end(), set) != cs.conversions.end();
    };
    if (cs.native == iso8859_1 || cs.native == utf8)
        c.charSet = cs.native;
    else if (converts(utf8))
        c.charSet = utf8;
    else if (converts(iso8859_1))
        c.charSet = iso8859_1;
    else
        c.charSet = utf8;  // the fallback every server must accept
    return c;
}

}  // namespace codesets
