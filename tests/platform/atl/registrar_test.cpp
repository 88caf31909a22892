// The registrar: scripts registered into and unregistered from a registry of the test's own.
#include "registry_fixture.h"

#include "atl/comptr.h"
#include "atl/registrar.h"

#include <fstream>
#include <string>
#include <vector>

namespace
{
// Gives each test a fresh registrar with three replacements already set. Tests share no scripts or
// names through it, so one that clears the replacements does not disturb the others.
class Registrar : public PrivateRegistry
{
protected:
    void SetUp() override
    {
        PrivateRegistry::SetUp();
        ASSERT_EQ(AtlCreateRegistrar(&m_reg), S_OK);
        // Names are given without percent signs; a script refers to this one as %CLSID%.
        ASSERT_EQ(m_reg->AddReplacement(u"CLSID", u"{6F1C51A0-0000-4000-8000-0000000000C1}"), S_OK);
        ASSERT_EQ(m_reg->AddReplacement(u"Module", u"/opt/test/libserver.so"), S_OK);
        // A value with the script's own punctuation must stay one value.
        ASSERT_EQ(m_reg->AddReplacement(u"Tricky", u"it's { = } %"), S_OK);
    }
    CComPtr<IRegistrar> m_reg;
};

// The script shared by several tests. Braces hold the subkeys and values of a key, and val marks a
// named value where a plain name is a key. The letter before the quotes gives the type: s for a
// string, d for a number, b for bytes in hex, e for a string with environment names. Inside quotes
// a doubled quote or percent sign stands for a single one.
const char16_t* const kClassScript = uR"(
HKCR
{
    Test.Thing.1 = s 'Test Thing'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Test Thing'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'Quoted Name' = s '%Tricky%'
            Programmable
        }
    }
}
HKCU
{
    NoRemove Software
    {
        NoRemove Test
        {
            val Count = d '42'
            val Mask = d '0x10'
            val Blob = b '0aFF'
            val Quote = s 'it''s %% done'
            Sub = e '%%HOME%%\x'
        }
    }
}
)";
} // namespace

TEST_F(Registrar, RegistersKeysValuesAndReplacements)
{
    // All the checks below read what this one call wrote, in both root keys of the script.
    ASSERT_EQ(m_reg->StringRegister(kClassScript), S_OK);

    const char16_t* clsidKey = u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000C1}";
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, u"Test.Thing.1", nullptr), u"Test Thing");
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, u"Test.Thing.1\\CLSID", nullptr), u"{6F1C51A0-0000-4000-8000-0000000000C1}");
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, clsidKey, nullptr), u"Test Thing");
    std::u16string inproc = std::u16string(clsidKey) + u"\\InprocServer32";
    // %MODULE% matches the replacement "Module": names are compared without case.
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr), u"/opt/test/libserver.so");
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, inproc.c_str(), u"ThreadingModel"), u"Both");
    EXPECT_EQ(stringValue(HKEY_CLASSES_ROOT, (std::u16string(clsidKey) + u"\\Quoted Name").c_str(), nullptr),
              u"it's { = } %");
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, (std::u16string(clsidKey) + u"\\Programmable").c_str()));
    // HKCR is the machine's Software\Classes.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Test.Thing.1"));

    EXPECT_EQ(dwordValue(HKEY_CURRENT_USER, u"Software\\Test", u"Count"), 42u);
    // The prefix makes the number hexadecimal: 0x10 is 16, where Count is read as decimal 42.
    EXPECT_EQ(dwordValue(HKEY_CURRENT_USER, u"Software\\Test", u"Mask"), 16u);
    // In the script this is 'it''s %% done': the doubled quote does not end the string, and the
    // doubled percent sign starts no replacement.
    EXPECT_EQ(stringValue(HKEY_CURRENT_USER, u"Software\\Test", u"Quote"), u"it's % done");
    // The doubled percent signs leave %HOME% in the stored text. It is neither looked up as a
    // replacement nor expanded when registering.
    EXPECT_EQ(stringValue(HKEY_CURRENT_USER, u"Software\\Test\\Sub", nullptr), u"%HOME%\\x");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE blob[8] = {};
    DWORD size = sizeof(blob), type = 0;
    // size goes in as the room in the buffer, 8, and comes back as the length of the data. Two hex
    // digits make one byte, so '0aFF' gives the 2 bytes 0x0A and 0xFF.
    EXPECT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(blob[0], 0x0A);
    EXPECT_EQ(blob[1], 0xFF);
}

TEST_F(Registrar, UnregisterRemovesWhatItCreatedButKeepsNoRemoveKeys)
{
    ASSERT_EQ(m_reg->StringRegister(kClassScript), S_OK);
    // Something else lives beside the script's keys, in a NoRemove key and inside a removable one.
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{other}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    // This key is not in the script, but it lies under one that may be removed, so it has to go
    // with its parent.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Test.Thing.1\\Extra", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);

    ASSERT_EQ(m_reg->StringUnregister(kClassScript), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Test.Thing.1"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000C1}"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{other}"));
    // NoRemove protects the key itself, not what the script put in it: the value Count and the
    // subkey Sub are gone.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Test"));
    EXPECT_FALSE(dwordValue(HKEY_CURRENT_USER, u"Software\\Test", u"Count").has_value());
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, u"Software\\Test\\Sub"));

    // Unregistering what is already gone is no failure.
    EXPECT_EQ(m_reg->StringUnregister(kClassScript), S_OK);
}

TEST_F(Registrar, ForceRemoveReplacesTheKeyWholeAndDeleteOnlyDeletes)
{
    ASSERT_EQ(m_reg->StringRegister(kClassScript), S_OK);
    // A subkey the script does not know. Registering again must clear it, because ForceRemove
    // deletes the old key with its contents before creating it anew.
    const char16_t* stale = u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000C1}\\Stale";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stale, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(m_reg->StringRegister(kClassScript), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, stale));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{6F1C51A0-0000-4000-8000-0000000000C1}\\InprocServer32"));

    // The block after a Delete key has to parse, but nothing in it is created: the key stays
    // absent.
    ASSERT_EQ(m_reg->StringRegister(u"HKCR { Delete Test.Thing.1 { Ignored = s 'x' } }"), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Test.Thing.1"));
    // Unregistration leaves a Delete key alone.
    ASSERT_EQ(m_reg->StringRegister(u"HKCR { Kept = s 'v' }"), S_OK);
    ASSERT_EQ(m_reg->StringUnregister(u"HKCR { Delete Kept }"), S_OK);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Kept"));
}

TEST_F(Registrar, ScriptThatDoesNotParseChangesNothing)
{
    // Nearly every script begins with a valid key Good, so one applied piece by piece would leave
    // that key behind. Among the faults are 4294967296, one more than a 32-bit value can hold, and
    // 'abc', whose odd number of digits does not fill whole bytes.
    const char16_t* const bad[] = {
        u"HKCR { Good = s 'v' } HKCR { Open = s 'unterminated }",
        u"HKCR { Good = s 'v' } HKCR { Missing = s 'brace' ",
        u"HKCR { Good = s 'v' } HKXX { Key }",
        u"HKCR { Good = s 'v' Bad = s '%NoSuchName%' }",
        u"HKCR { Good = s 'v' { val N = d '4294967296' } }",
        u"HKCR { Good = s 'v' { val N = d '12x' } }",
        u"HKCR { Good = s 'v' { val B = b 'abc' } }",
        u"HKCR { Good = s 'v' { val B = b 'zz' } }",
        u"HKCR { Good = q 'v' }",
        u"HKCR { Good = s unquoted }",
        u"HKCR { Good = }",
        u"HKCR { val Top = s 'no key' }",
        u"HKCR { Good = s 'v' } }",
    };
    // The opening and closing braces balance, so the nesting depth is the only thing left to
    // refuse. It also shows that such a depth ends in an error and not in an exhausted stack.
    std::u16string deep = u"HKCR { Good = s 'v' ";
    for (int i = 0; i < 100000; ++i)
        deep += u"k { ";
    for (int i = 0; i < 100000; ++i)
        deep += u"} ";
    deep += u"}";
    std::vector<const char16_t*> scripts(std::begin(bad), std::end(bad));
    // Only the pointer is stored, so deep must stay alive and unchanged until the loop is done.
    scripts.push_back(deep.c_str()); // nested beyond what the registry holds
    for (const char16_t* script : scripts)
    {
        EXPECT_EQ(m_reg->StringRegister(script), DISP_E_EXCEPTION);
        // Unregistering parses by the same rules and has to refuse the same scripts.
        EXPECT_EQ(m_reg->StringUnregister(script), DISP_E_EXCEPTION);
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Good"));
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "hklm.reg") && keyExists(HKEY_CLASSES_ROOT, u"Good"));
}

TEST_F(Registrar, FileScriptsAndClearedReplacements)
{
    std::filesystem::path file = m_dir / "server.rgs";
    {
        // Binary mode writes the bytes unchanged, and the enclosing block closes the stream so
        // that the whole script is on disk before the registrar reads it.
        std::ofstream out(file, std::ios::binary);
        // The first three bytes are the UTF-8 byte order mark, which must not become part of the
        // first key name, and C3 A4 is the letter ä. A hex escape takes in every hex digit that
        // follows, so take care when changing the letter after one.
        out << "\xEF\xBB\xBFHKLM { NoRemove Software { 'K\xC3\xA4se' = s '%Module%' } }";
    }
    std::u16string name(file.u16string());
    ASSERT_EQ(m_reg->FileRegister(name.c_str()), S_OK);
    EXPECT_EQ(stringValue(HKEY_LOCAL_MACHINE, u"Software\\Käse", nullptr), u"/opt/test/libserver.so");
    ASSERT_EQ(m_reg->FileUnregister(name.c_str()), S_OK);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Käse"));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"Software"));

    EXPECT_NE(m_reg->FileRegister(u"/nonexistent/server.rgs"), S_OK);
    ASSERT_EQ(m_reg->ClearReplacements(), S_OK);
    // The file that registered before now fails, because %Module% no longer has a replacement.
    EXPECT_EQ(m_reg->FileRegister(name.c_str()), DISP_E_EXCEPTION);
}

TEST_F(Registrar, TheViewAliasIsNeverRemovedInPlaceOfItsParent)
{
    // Gives Software some content beside the alias, which would be lost if an operation on the
    // alias reached the parent.
    ASSERT_EQ(m_reg->StringRegister(u"HKLM { NoRemove Software { Vendor { val Kept = s 'yes' } } }"), S_OK);
    // Wow6432Node stands for Software itself here, so Added ends up directly under Software.
    // Carrying out ForceRemove on the alias literally would wipe Software and take Vendor with it.
    const char16_t* script = u"HKLM { NoRemove Software { ForceRemove Wow6432Node { Added = s 'a' } } }";
    ASSERT_EQ(m_reg->StringRegister(script), S_OK);
    EXPECT_EQ(stringValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Kept"), u"yes");
    EXPECT_EQ(stringValue(HKEY_LOCAL_MACHINE, u"Software\\Added", nullptr), u"a");

    // Removes only Added. The alias is not marked NoRemove in the script, and still its parent has
    // to survive.
    ASSERT_EQ(m_reg->StringUnregister(script), S_OK);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Added"));
    EXPECT_EQ(stringValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Kept"), u"yes");
    // An explicit Delete of the alias must not reach the parent either.
    ASSERT_EQ(m_reg->StringRegister(u"HKLM { NoRemove Software { Delete Wow6432Node } }"), S_OK);
    EXPECT_EQ(stringValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Kept"), u"yes");
}
