// The module's logon prompt labels in English and German, as a module compiles its string table in.
#include "win/resource.h"

namespace
{
template <size_t N> KtResource text(UINT id, LANGID language, const char16_t (&chars)[N])
{
    return KtResource{RT_STRING, MAKEINTRESOURCEW(id), language, chars, static_cast<DWORD>((N - 1) * 2)};
}

const KtResource kResources[] = {
    text(300, 1033, u"Server Name"),
    text(301, 1033, u"User Name"),
    text(302, 1033, u"Password"),
    text(303, 1033, u"Database Name"),
    text(306, 1033, u"Driver Name"),
    text(307, 1033, u"Use Single Signon Key"),
    text(300, 1031, u"Servername"),
    text(301, 1031, u"Benutzername"),
    text(302, 1031, u"Kennwort"),
    text(303, 1031, u"Datenbankname"),
    text(306, 1031, u"Treibername"),
    text(307, 1031, u"Einmalanmeldung verwenden"),
    KtResource{nullptr, nullptr, 0, nullptr, 0},
};
} // namespace

extern "C" __attribute__((visibility("default"))) const KtResource* KtModuleResources() { return kResources; }
