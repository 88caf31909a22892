// A module that asks for its own string collection, by name, while it is being loaded: the way a module
// reads its resources from its attach.
#include "divir/resources.h"
#include "win/resource.h"

#include <cstdlib>

namespace
{
const char16_t kName[] = u"Self";
const KtResource kResources[] = {
    KtResource{RT_STRING, MAKEINTRESOURCEW(100), 1033, kName, static_cast<DWORD>((sizeof(kName) / 2 - 1) * 2)},
    KtResource{nullptr, nullptr, 0, nullptr, 0},
};

bool g_servedWhileLoading = false;

[[gnu::constructor]] void attach()
{
    const char* bin = std::getenv("KTLOV_TEST_BIN");
    CSmartRefCountPtr<SResCollection> own =
        SResManager::GetCollection(u"divir_test_selfstrings", SWCharString::fromUtf8(bin ? bin : "."), nullptr);
    g_servedWhileLoading = own && own->GetString(100, 1033) == u"Self";
}
} // namespace

extern "C" const KtResource* KtModuleResources() { return kResources; }
extern "C" bool servedWhileLoading() { return g_servedWhileLoading; }
