// The locale library: one process locale number, from the environment unless set.
#include "locale/qnlocale.h"

#include "divir/locale.h"

#include <atomic>

namespace
{
// 0 while the environment decides.
std::atomic<uint32_t> g_setLocale{0};
} // namespace

extern "C" uint32_t QnGetProcessLocale()
{
    const uint32_t set = g_setLocale.load(std::memory_order_acquire);
    return set != 0 ? set : SLocale::UserDefaultLcid("LC_MESSAGES");
}

extern "C" void QnSetProcessLocale(uint32_t lcid) { g_setLocale.store(lcid, std::memory_order_release); }
