// The enumerations that the engine's field lookups and the LOV field tree take: the form of a field's
// display name, the locale of a lookup and the sort order of an LOV level. Only the members the system
// passes have numbers here.
#pragma once

#include "win/types.h"

// The form in which a field collection's Find matches a field's name.
enum KtFieldDisplayNameTypeEnum : LONG
{
    ktFieldDisplayNameFormula = 4,
};

// The locale of a name lookup; the user's default locale is the one the system asks for.
enum VqLocaleEnum : LONG
{
    vqLocaleUserDefault = 1024,
};

// The sort order of one level of an LOV, as an LOV field node carries it.
enum LOVDSSortOrderEnum : LONG
{
    LOVDSSortOrderNoSort = 0,
    LOVDSSortOrderAscending = 1,
    LOVDSSortOrderDescending = 2,
};
