/*
 * Tests Registry, its value iterator and CompanyRegistry against two .reg files instead of a
 * system registry. The fixture writes one file per hive and names them in environment variables
 * before a test opens any key. Reads take a default whose type selects the text or the number
 * form, and that default comes back when a value is missing or cannot be converted.
 */
#include "divir/registry.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace
{
// Both hives in files of the test's own.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto hklm = m_dir.write("hklm.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz]\r\n"
            "\"CommonFiles\"=\"C:\\\\Common Files\\\\\"\r\n"
            "\"Count\"=dword:0000002a\r\n"
            "\"Numeric\"=\"17\"\r\n"
            "\"Blob\"=hex:01,02\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\Empty]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\JOV\\ORB]\r\n"
            "\"Port\"=\"5000\"\r\n");
        const auto hkcu = m_dir.write("hkcu.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz]\r\n"
            "\"JVMOptions\"=\"-Xss1m;-Dx=1\"\r\n");
        setenv("KTLOV_REGISTRY_HKLM", hklm.c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", hkcu.c_str(), 1);
    }
    // Runs before m_dir is destroyed, so the variables are gone before the files they name.
    void TearDown() override
    {
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
    }
    TempDir m_dir;
};

// Ends in a backslash, so a subkey name can be appended directly, as the iterator test does with
// Empty.
const char16_t* const kProductKey = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\";
} // namespace

TEST_F(RegistryTest, ReadsValuesWithDefaults)
{
    const Registry key(u"", kProductKey, HKEY_LOCAL_MACHINE, true);
    ASSERT_TRUE(key.KeyExists());
    // The name is found despite its different case, and the doubled backslashes of the file come
    // back as single ones.
    EXPECT_EQ(key.ReadValue(u"commonfiles", u"none"), u"C:\\Common Files\\");
    EXPECT_EQ(key.ReadValue(u"Missing", u"none"), u"none");
    EXPECT_EQ(key.ReadValue(u"Blob", u"not text"), u"not text");
    // A dword read as text comes back in decimal: 0x2a is 2 * 16 + 10 = 42. The other way round,
    // the text "17" reads as a number, while a path falls back to 7.
    EXPECT_EQ(key.ReadValue(u"Count", u""), u"42");
    EXPECT_EQ(key.ReadValue(u"Count", DWORD{7}), 42u);
    EXPECT_EQ(key.ReadValue(u"Numeric", DWORD{7}), 17u);
    EXPECT_EQ(key.ReadValue(u"CommonFiles", DWORD{7}), 7u);

    const Registry user(u"", kProductKey, HKEY_CURRENT_USER, true);
    EXPECT_EQ(user.ReadValue(u"JVMOptions", u""), u"-Xss1m;-Dx=1");
    EXPECT_EQ(user.ReadValue(u"CommonFiles", u"none"), u"none");
}

TEST_F(RegistryTest, MissingKeysAndOtherComputers)
{
    const Registry missing(u"", u"Software\\Nobody", HKEY_LOCAL_MACHINE, true);
    EXPECT_FALSE(missing.KeyExists());
    EXPECT_EQ(missing.ReadValue(u"CommonFiles", u"default"), u"default");
    EXPECT_TRUE(missing.EnumValues().AtEnd());

    // The same key exists in the local hive file, so only the computer name can make this one
    // missing.
    const Registry remote(u"OTHERHOST", kProductKey, HKEY_LOCAL_MACHINE, true);
    EXPECT_FALSE(remote.KeyExists());
}

TEST_F(RegistryTest, ValueIteratorWalksTheValuesInOrder)
{
    const Registry key(u"", kProductKey, HKEY_LOCAL_MACHINE, true);
    Registry::ValueIterator it = key.EnumValues();
    std::u16string seen;
    // The iterator already stands on the first value when created, so AtEnd is asked before the
    // first read and NextValue only afterwards. Blob is still listed, with empty text.
    for (bool more = !it.AtEnd(); more; more = it.NextValue())
        seen += it.GetName().str() + u"=" + it.GetValue().str() + u";";
    EXPECT_EQ(seen, u"CommonFiles=C:\\Common Files\\;Count=42;Numeric=17;Blob=;");

    // The iterator is used after the temporary Registry it came from has been destroyed.
    Registry::ValueIterator empty = Registry(u"", SWCharString(kProductKey) + u"Empty", HKEY_LOCAL_MACHINE, true).EnumValues();
    EXPECT_TRUE(empty.AtEnd());
    EXPECT_TRUE(empty.GetName().isEmpty());
    EXPECT_FALSE(empty.NextValue());
}

TEST_F(RegistryTest, CompanyRegistryOpensTheCompanysKey)
{
    const CompanyRegistry jov(u"JOV", true);
    EXPECT_TRUE(jov.KeyExists());
    EXPECT_EQ(jov.keyPath(), u"Software\\JOV");
    const CompanyRegistry orb(u"JOV", true, u"ORB");
    EXPECT_EQ(orb.ReadValue(u"Port", u""), u"5000");
}
