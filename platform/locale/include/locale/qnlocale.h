// The locale library's exports, with C linkage. A module loads the library at run time as
// "qnlocale-1-0.dll" (the Windows layer loads libqnlocale-1-0.so) and resolves them by name.
#pragma once

#include <cstdint>

extern "C" {
// The process locale number (an LCID): the one set by QnSetProcessLocale, else the environment's
// LC_ALL, LC_MESSAGES or LANG (the first that is set), mapped to an LCID ("en_US.UTF-8" -> 1033,
// "de_DE" -> 1031); 1033 when none is set, or for "C", "POSIX" and names not known. Read at every call.
uint32_t QnGetProcessLocale();
// Sets the process locale number that QnGetProcessLocale returns from now on; 0 returns to the
// environment's.
void QnSetProcessLocale(uint32_t lcid);
}

using PFN_QnGetProcessLocale = uint32_t (*)();
using PFN_QnSetProcessLocale = void (*)(uint32_t);
