// The module's resources: its string table (module name, a scheduling message, the logon prompt
// labels) and the registration script, found through the module's handle.
#include "module/registrationscript.h"
#include "module/registration.h"

#include "win/resource.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// 0x0409 is 1033 in decimal, the LCID that string lookups use for an empty locale.
constexpr LANGID kEnglish = 0x0409;

struct StringEntry
{
    UINT id;
    const char16_t* text;
};
constexpr StringEntry kStrings[] = {
    {100, u"ktlov"},
    {200, u"The List of Values did not schedule successfully and must be re-scheduled."},
    {300, u"Server Name"},
    {301, u"User Name"},
    {302, u"Password"},
    {303, u"Database Name"},
    {304, u"Logon:"},
    {305, u"Parameter:"},
    {306, u"Driver Name"},
    {307, u"Use Single Signon Key"},
};

// Counts bytes without the terminator: "ktlov" has 5 characters and gives 10.
DWORD byteSize(const char16_t* text) { return static_cast<DWORD>(std::char_traits<char16_t>::length(text) * sizeof(char16_t)); }

std::vector<KtResource> buildTable()
{
    std::vector<KtResource> table;
    for (const StringEntry& s : kStrings)
        table.push_back({RT_STRING, MAKEINTRESOURCEW(s.id), kEnglish, s.text, byteSize(s.text)});
    // The script is narrow text, so its length in characters is already its size in bytes.
    table.push_back({u"REGISTRY", MAKEINTRESOURCEW(kRegistrationScriptId), 0, kRegistrationScript,
                     static_cast<DWORD>(std::strlen(kRegistrationScript))});
    // The caller receives a bare pointer without a count, so this empty row marks the end and must
    // stay last.
    table.push_back({nullptr, nullptr, 0, nullptr, 0});
    return table;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const KtResource* KtModuleResources()
{
    // Built on the first call and never changed afterwards, which keeps the returned pointer
    // valid.
    static const std::vector<KtResource> table = buildTable();
    return table.data();
}
