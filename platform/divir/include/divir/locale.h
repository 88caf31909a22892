// Locale numbers (LCIDs) and the texts that depend on them. The tables hold the locales this system
// meets; a tag or an LCID that is not in them is reported as unknown (0) or formatted in the neutral
// ISO form.
#pragma once

#include "divir/datetime.h"
#include "divir/wcharstring.h"
#include "win/types.h"

struct SLocale
{
    // "en-US" -> 1033, "de" -> 1031 (a language alone gives its main country); letter case and '_' in
    // place of '-' are accepted. 0 for a tag that is not known.
    static LCID Rfc1766ToLcid(const SWCharString& tag);
    // The tag of a known LCID ("en-US"), else empty.
    static SWCharString LcidToRfc1766(LCID lcid);
    // A POSIX locale name ("de_DE.UTF-8@euro", "C") as an LCID: 0 for "C", "POSIX" and unknown names.
    static LCID FromPosixLocale(const SWCharString& name);
    // The user's locale: LC_ALL, then the category's own variable (LC_TIME for dates and times), then
    // LANG, the first that is set and known; 1033 otherwise.
    static LCID UserDefaultLcid(const char* categoryVariable = "LC_TIME");

    // The locale's short date and its time with seconds, as Windows writes them for that locale
    // ("1/31/2026" and "1:05:09 PM" for 1033, "31/01/2026" and "13:05:09" for 2057). 1024
    // (LOCALE_USER_DEFAULT) and 2048 (LOCALE_SYSTEM_DEFAULT) stand for UserDefaultLcid(). The zone says
    // how the parts were read; the parts are written as they are. As Windows, only what a SYSTEMTIME
    // holds is formatted (years 1601 to 30827, an existing date, a time of day to 23:59:59.999); any
    // other date or time gives an empty text.
    static SWCharString FormatDate(const SDate& date, LCID lcid);
    static SWCharString FormatTime(const STime& time, LCID lcid, STimeZone zone);
};
