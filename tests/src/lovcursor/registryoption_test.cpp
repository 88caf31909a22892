/*
 * Checks how an option string is looked up under a base key and subkey, first in the current
 * user's hive and then in the local machine's. Each test creates a TestWorld, writes values under
 * the full key and reads them back through a helper that turns failure into a visible marker text.
 * The edge cases cover empty values, buffer room, separators and missing arguments.
 */
#include "lovcursor/registryoption.h"

#include "testworld.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr const char16_t kBase[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\DatabaseOptions";
constexpr const char16_t kKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\DatabaseOptions\\LOV";
constexpr const char16_t kValue[] = u"MaxRowsetRecords";

// The buffer is filled with '#' and has one cell more than the capacity passed on. The result is
// cut at the first null, so a missing terminator would show up as trailing '#' characters.
std::u16string read(const char16_t* base, const char16_t* subKey, UINT capacity = 512)
{
    std::u16string buffer(capacity + 1, u'#');
    if (!ReadRegistryOption(base, subKey, kValue, buffer.data(), capacity))
        return u"<absent>";
    return std::u16string(buffer.c_str());
}
} // namespace

TEST(RegistryOption, CurrentUserBeforeLocalMachine)
{
    TestWorld world;
    TestWorld::setString(HKEY_LOCAL_MACHINE, kKey, kValue, u"250000");
    EXPECT_EQ(read(kBase, u"LOV"), u"250000");
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, u"7");
    EXPECT_EQ(read(kBase, u"LOV"), u"7");
}

TEST(RegistryOption, EmptyUserValueCountsAsAbsent)
{
    TestWorld world;
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, u"");
    EXPECT_EQ(read(kBase, u"LOV"), u"<absent>");
    // The empty user value is still in place, so this shows that the search goes on to the
    // machine's key.
    TestWorld::setString(HKEY_LOCAL_MACHINE, kKey, kValue, u"12");
    EXPECT_EQ(read(kBase, u"LOV"), u"12");
}

TEST(RegistryOption, ValueMustFitWithItsTerminator)
{
    TestWorld world;
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, std::u16string(512, u'9'));
    // Capacity counts characters including the terminator: 512 digits need 513.
    EXPECT_EQ(read(kBase, u"LOV", 512), u"<absent>");
    EXPECT_EQ(read(kBase, u"LOV", 513), std::u16string(512, u'9'));

    // A value that does not fit leaves the buffer as it was.
    char16_t buffer[4] = {u'a', u'b', u'c', 0};
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, kKey, kValue, buffer, 4));
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(RegistryOption, SeparatorBetweenBaseAndSubkeyIsWrittenOnce)
{
    TestWorld world;
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, u"5");
    EXPECT_EQ(read(kBase, u"\\LOV"), u"5");
    EXPECT_EQ(read((std::u16string(kBase) + u"\\").c_str(), u"LOV"), u"5");
    // With a null subkey the base is the complete key.
    EXPECT_EQ(read(kKey, nullptr), u"5");
}

TEST(RegistryOption, MissingArgumentsAreRefusedAtOnce)
{
    TestWorld world;
    char16_t buffer[8] = {};
    EXPECT_FALSE(ReadRegistryOption(nullptr, u"LOV", kValue, buffer, 8));
    EXPECT_FALSE(ReadRegistryOption(u"", u"LOV", kValue, buffer, 8));
    EXPECT_FALSE(ReadRegistryOption(kBase, u"LOV", nullptr, buffer, 8));
    EXPECT_FALSE(ReadRegistryOption(kBase, u"LOV", kValue, nullptr, 8));
    EXPECT_FALSE(ReadRegistryOption(kBase, u"LOV", kValue, buffer, 0));
}
