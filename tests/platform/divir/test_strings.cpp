// A module with a string table of its own, as a module compiles its resources in.
#include "win/resource.h"

namespace
{
template <size_t N> KtResource text(UINT id, LANGID language, const char16_t (&chars)[N])
{
    return KtResource{RT_STRING, MAKEINTRESOURCEW(id), language, chars, static_cast<DWORD>((N - 1) * 2)};
}

const KtResource kResources[] = {
    text(100, 1033, u"ktlov"),
    text(302, 1033, u"Password"),
    text(302, 1031, u"Kennwort"),
    text(303, 1033, u"Database Name"),
    text(304, 0, u"Logon:"),
    KtResource{u"REGISTRY", MAKEINTRESOURCEW(101), 0, "HKCR {}", 7},
    KtResource{nullptr, nullptr, 0, nullptr, 0},
};
} // namespace

extern "C" const KtResource* KtModuleResources() { return kResources; }
