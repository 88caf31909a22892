/*
 * Translates between language tags, POSIX locale names and Windows locale numbers, and formats
 * dates and times, from one fixed table. A tag or number outside the table gives 0 or an empty
 * tag, while formatting falls back to a fixed picture. The default locale comes from the
 * environment: UserDefaultLcid reads the variables, FromPosixLocale strips the name and
 * Rfc1766ToLcid looks it up. FormatDate and FormatTime check their input, choose a picture through
 * entryFor and have applyPicture fill it in.
 */
#include "divir/locale.h"

#include "divir/env.h"

#include <cstdio>

namespace
{
struct LocaleEntry
{
    const char16_t* tag;
    LCID lcid;
    const char16_t* shortDate; // Windows picture: d dd M MM yyyy
    const char16_t* timeFormat; // h hh H HH mm ss tt
};

// The first entry of a language is its main country, which a tag of the language alone selects.
const LocaleEntry kLocales[] = {
    {u"en-US", 1033, u"M/d/yyyy", u"h:mm:ss tt"},   {u"en-GB", 2057, u"dd/MM/yyyy", u"HH:mm:ss"},
    {u"en-AU", 3081, u"d/MM/yyyy", u"h:mm:ss tt"},  {u"en-CA", 4105, u"dd/MM/yyyy", u"h:mm:ss tt"},
    {u"en-NZ", 5129, u"d/MM/yyyy", u"h:mm:ss tt"},  {u"en-IE", 6153, u"dd/MM/yyyy", u"HH:mm:ss"},
    {u"de-DE", 1031, u"dd.MM.yyyy", u"HH:mm:ss"},   {u"de-CH", 2055, u"dd.MM.yyyy", u"HH:mm:ss"},
    {u"de-AT", 3079, u"dd.MM.yyyy", u"HH:mm:ss"},   {u"fr-FR", 1036, u"dd/MM/yyyy", u"HH:mm:ss"},
    {u"fr-BE", 2060, u"dd-MM-yy", u"HH:mm:ss"},     {u"fr-CA", 3084, u"yyyy-MM-dd", u"HH:mm:ss"},
    {u"fr-CH", 4108, u"dd.MM.yyyy", u"HH:mm:ss"},   {u"it-IT", 1040, u"dd/MM/yyyy", u"HH:mm:ss"},
    {u"es-ES", 3082, u"dd/MM/yyyy", u"H:mm:ss"},    {u"es-MX", 2058, u"dd/MM/yyyy", u"hh:mm:ss tt"},
    {u"pt-BR", 1046, u"dd/MM/yyyy", u"HH:mm:ss"},   {u"pt-PT", 2070, u"dd/MM/yyyy", u"HH:mm:ss"},
    {u"nl-NL", 1043, u"d-M-yyyy", u"HH:mm:ss"},     {u"nl-BE", 2067, u"d/MM/yyyy", u"H:mm:ss"},
    {u"sv-SE", 1053, u"yyyy-MM-dd", u"HH:mm:ss"},   {u"da-DK", 1030, u"dd-MM-yyyy", u"HH:mm:ss"},
    {u"nb-NO", 1044, u"dd.MM.yyyy", u"HH:mm:ss"},   {u"fi-FI", 1035, u"d.M.yyyy", u"H:mm:ss"},
    {u"ja-JP", 1041, u"yyyy/MM/dd", u"H:mm:ss"},    {u"ko-KR", 1042, u"yyyy-MM-dd", u"tt h:mm:ss"},
    {u"zh-CN", 2052, u"yyyy/M/d", u"H:mm:ss"},      {u"zh-TW", 1028, u"yyyy/M/d", u"tt hh:mm:ss"},
    {u"ru-RU", 1049, u"dd.MM.yyyy", u"H:mm:ss"},    {u"pl-PL", 1045, u"yyyy-MM-dd", u"HH:mm:ss"},
    {u"cs-CZ", 1029, u"d.M.yyyy", u"H:mm:ss"},      {u"hu-HU", 1038, u"yyyy. MM. dd.", u"H:mm:ss"},
    {u"tr-TR", 1055, u"dd.MM.yyyy", u"HH:mm:ss"},   {u"el-GR", 1032, u"d/M/yyyy", u"h:mm:ss tt"},
};

constexpr LCID kEnglishUS = 1033;

const LocaleEntry* findLcid(LCID lcid)
{
    for (const LocaleEntry& e : kLocales)
        if (e.lcid == lcid)
            return &e;
    return nullptr;
}

const LocaleEntry* entryFor(LCID lcid)
{
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT)
        lcid = SLocale::UserDefaultLcid();
    // Only the language half of the number is compared, so a sort order in the upper bits does not
    // matter: 0x10407 finds 0x0407, which is 1031, de-DE. LcidToRfc1766 goes to findLcid directly
    // and needs the plain number.
    return findLcid(LANGIDFROMLCID(lcid));
}

void appendNumber(SWCharString& out, int32_t value, int width)
{
    char buffer[16];
    // The width is a minimum: 5 in width 2 gives "05", but 12 in width 1 stays "12".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out.append(SWCharString::fromUtf8(buffer));
}

// Windows formats only what a SYSTEMTIME can hold: years 1601 to 30827 and a date that exists, hours
// to 23, minutes and seconds to 59, milliseconds to 999. Anything else is refused, and the text is empty.
constexpr int32_t kFirstSystemYear = 1601;
constexpr int32_t kLastSystemYear = 30827;

bool validSystemDate(const SDate& date)
{
    if (date.year < kFirstSystemYear || date.year > kLastSystemYear || date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Centuries are leap years only when divisible by 400: February has 29 days in 2000 but 28 in
    // 1900.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    return date.day <= kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
}

bool validSystemTime(const STime& time)
{
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59 && time.millisecond >= 0 && time.millisecond <= 999;
}

// Runs of one picture letter; anything else is copied.
SWCharString applyPicture(const char16_t* picture, const SDate* date, const STime* time)
{
    // Letters that belong to a null date or time are copied as plain text. "h:mm:ss tt" at
    // 13:05:09 gives "1:05:09 PM", and at midnight "12:00:00 AM", since hour 0 is written as 12.
    SWCharString out;
    const SWCharString p(picture);
    for (size_t i = 0; i < p.getNChars();)
    {
        const char16_t c = p[i];
        size_t run = 1;
        while (i + run < p.getNChars() && p[i + run] == c)
            ++run;
        // The run's length is the width, except for the year: one or two y give its last two
        // digits, so "dd-MM-yy" turns 5 March 2026 into "05-03-26", and longer runs give four.
        const int width = static_cast<int>(run);
        if (date && c == u'd')
            appendNumber(out, date->day, width);
        else if (date && c == u'M')
            appendNumber(out, date->month, width);
        else if (date && c == u'y')
            appendNumber(out, run <= 2 ? date->year % 100 : date->year, run <= 2 ? 2 : 4);
        else if (time && c == u'H')
            appendNumber(out, time->hour, width);
        else if (time && c == u'h')
            appendNumber(out, time->hour % 12 == 0 ? 12 : time->hour % 12, width);
        else if (time && c == u'm')
            appendNumber(out, time->minute, width);
        else if (time && c == u's')
            appendNumber(out, time->second, width);
        else if (time && c == u't')
            out.append(time->hour < 12 ? u"AM" : u"PM");
        else
            out.append(SWCharString(run, c));
        i += run;
    }
    return out;
}
} // namespace

LCID SLocale::Rfc1766ToLcid(const SWCharString& tag)
{
    SWCharString t = tag;
    t.trim();
    t.replace(u'_', u'-');
    if (t.isEmpty())
        return 0;
    // A tag without a hyphen takes the first entry of its language: "de" gives 1031. With a
    // country the whole tag must match, so "de-LU" gives 0 rather than falling back to de-DE.
    const bool languageOnly = t.findFirst(u'-') == t.end();
    for (const LocaleEntry& e : kLocales)
    {
        const SWCharString entryTag(e.tag);
        if (languageOnly ? entryTag.left(entryTag.findFirst(u'-')).compareNoCase(t) == 0 : entryTag.compareNoCase(t) == 0)
            return e.lcid;
    }
    return 0;
}

SWCharString SLocale::LcidToRfc1766(LCID lcid)
{
    const LocaleEntry* e = findLcid(lcid);
    return e ? SWCharString(e->tag) : SWCharString();
}

LCID SLocale::FromPosixLocale(const SWCharString& name)
{
    SWCharString n = name;
    n.trim();
    // "de_DE.UTF-8@euro": the codeset and the modifier do not change the locale number.
    n = n.left(n.findFirst(u'.'));
    // A second cut is needed for names such as "de_DE@euro", which have a modifier but no codeset.
    // When the character is not found, left gets end() and keeps the whole text.
    n = n.left(n.findFirst(u'@'));
    if (n.isEmpty() || n == u"C" || n == u"POSIX")
        return 0;
    return Rfc1766ToLcid(n);
}

LCID SLocale::UserDefaultLcid(const char* categoryVariable)
{
    // In order of precedence. A null category becomes an empty name and is skipped. A variable set
    // to an empty text counts as unset, so an empty LC_ALL with LANG=de_DE.UTF-8 and no category
    // gives 1031.
    const SWCharString names[] = {u"LC_ALL", SWCharString::fromUtf8(categoryVariable ? categoryVariable : ""), u"LANG"};
    for (const SWCharString& name : names)
    {
        SWCharString value;
        if (name.isEmpty() || !SEnv::GetEnv(name, value) || value.isEmpty())
            continue;
        // The first variable that is set decides, as the C library decides; an unknown locale there
        // falls back to the default rather than to the next variable.
        const LCID lcid = FromPosixLocale(value);
        return lcid != 0 ? lcid : kEnglishUS;
    }
    return kEnglishUS;
}

SWCharString SLocale::FormatDate(const SDate& date, LCID lcid)
{
    // Checked first, since applyPicture would write numbers out of range as they are.
    if (!validSystemDate(date))
        return SWCharString();
    const LocaleEntry* e = entryFor(lcid);
    // A locale missing from the table gets the year-month-day form, such as 2026-01-31.
    return applyPicture(e ? e->shortDate : u"yyyy-MM-dd", &date, nullptr);
}

SWCharString SLocale::FormatTime(const STime& time, LCID lcid, STimeZone)
{
    if (!validSystemTime(time))
        return SWCharString();
    const LocaleEntry* e = entryFor(lcid);
    return applyPicture(e ? e->timeFormat : u"HH:mm:ss", nullptr, &time);
}
