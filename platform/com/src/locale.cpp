/*
 * Keeps one constant settings record per supported locale and picks among them by language
 * identifier. The references it returns stay valid for the whole run.
 */
#include "locale.h"

namespace com::detail
{
namespace
{
constexpr LocaleInfo kUnitedStates{u'.', u',', DateOrder::MonthDayYear, u'/', false, true, u"True", u"False"};
constexpr LocaleInfo kUnitedKingdom{u'.',    u',',    DateOrder::DayMonthYear, u'/', true, false,
                                    u"True", u"False"};
constexpr LocaleInfo kGermany{u',', u'.', DateOrder::DayMonthYear, u'.', true, false, u"Wahr", u"Falsch"};
constexpr LocaleInfo kInvariant{u'.', u',', DateOrder::MonthDayYear, u'/', true, false, u"True", u"False"};
} // namespace

const LocaleInfo& localeFor(LCID lcid)
{
    // Only the low 16 bits count, so a sort variant finds its language: 0x10407 becomes 1031.
    switch (LANGIDFROMLCID(lcid))
    {
    case 2057:
        return kUnitedKingdom;
    case 1031:
        return kGermany;
    case LOCALE_INVARIANT:
        return kInvariant;
    default:
        return kUnitedStates;
    }
}
} // namespace com::detail
