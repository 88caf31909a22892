/*
 * Takes one class through three registry states, no key, a key without a path and a key with a
 * path, and checks that the registration tool is started only in the last.
 */
#include "module/registration.h"

#include "testworld.h"
#include "win/errors.h"

#include <gtest/gtest.h>

namespace
{
constexpr CLSID kClass = makeGuid("5C0D7E7A-2B1E-4C4A-9E59-3F7B2A4D1C99");
constexpr const char16_t kServerKey[] = u"CLSID\\{5C0D7E7A-2B1E-4C4A-9E59-3F7B2A4D1C99}\\InprocServer32";
} // namespace

TEST(ReregisterRemainingServer, StartsTheToolOnlyForARegisteredPath)
{
    TestWorld world;
    EXPECT_EQ(reregisterRemainingServer(kClass), 0) << "no key";

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(reregisterRemainingServer(kClass), 0) << "a key without a path";

    TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{5C0D7E7A-2B1E-4C4A-9E59-3F7B2A4D1C99}"
                                             u"\\InprocServer32",
                         nullptr, (world.dir() / "no such \"server\".so").u16string());
    // The file does not exist and its name holds quotes, so 1 means that the tool was started, not
    // that it registered anything.
    EXPECT_EQ(reregisterRemainingServer(kClass), 1);
}
