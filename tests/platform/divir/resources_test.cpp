/*
 * Loads small test libraries and reads their string tables in two ways: through collections handed
 * out by SResManager, and through the Windows resource functions. SResManager must be initialized
 * before GetCollection can succeed, and each test that initializes it also terminates it, since
 * that state is shared by the process. The final test covers CParamLineArgs on its own.
 */
#include "divir/paramline.h"
#include "divir/resources.h"

#include "win/module.h"
#include "win/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Falls back to the current directory when KTLOV_TEST_BIN is not set.
SWCharString binDirectory()
{
    const char* bin = std::getenv("KTLOV_TEST_BIN");
    return SWCharString::fromUtf8(bin ? bin : ".");
}

class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_module = LoadLibraryW((binDirectory() + u"/divir_test_strings.dll").c_str());
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override
    {
        // A test may already have unloaded the module and set the handle to null, which prevents a
        // second FreeLibrary.
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE m_module = nullptr;
};
} // namespace

TEST_F(ResourcesTest, CollectionServesTheModulesOwnTableByIdAndLocale)
{
    SResManager::Initialize();
    CSmartRefCountPtr<SResCollection> strings = SResManager::GetCollection(u"ktlov", binDirectory(), m_module);
    ASSERT_TRUE(strings);
    struct Case { UINT id; LCID lcid; const char16_t* text; };
    // 2055 is 0x0807, whose low ten bits give 7, the primary language of 1031 (0x0407), so the
    // German text serves it. 1036 shares no primary language with an entry for 302 and gets the
    // English text. An unknown id gives an empty string.
    const Case cases[] = {
        {302, 1033, u"Password"}, {302, 1031, u"Kennwort"}, {302, 2055, u"Kennwort"}, // de-CH: German
        {302, 1036, u"Password"}, {302, 0, u"Password"},    {304, 1031, u"Logon:"},   // neutral last
        {999, 1033, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings->GetString(c.id, c.lcid), c.text) << c.id << " " << c.lcid;
    // The name matches without regard to case, and the same object is returned, not a second copy.
    EXPECT_EQ(SResManager::GetCollection(u"KTLOV", u"", m_module).get(), strings.get());

    // The manager's end and the module's unload leave the collection readable.
    SResManager::Terminate();
    FreeLibrary(m_module);
    m_module = nullptr;
    EXPECT_EQ(strings->GetString(302, 1033), u"Password");
    // Only the local pointer still holds the collection; the manager's reference went with
    // Terminate.
    EXPECT_EQ(strings->refCount(), 1u);
}

TEST_F(ResourcesTest, NoCollectionWithoutManagerOrTable)
{
    // Asked before Initialize on purpose: even a valid module handle yields no collection then.
    EXPECT_FALSE(SResManager::GetCollection(u"ktlov", binDirectory(), m_module));
    SResManager::Initialize();
    EXPECT_FALSE(SResManager::GetCollection(u"nothing", binDirectory(), nullptr));
    // Without a handle the library of that name in the directory is read.
    CSmartRefCountPtr<SResCollection> byName = SResManager::GetCollection(u"divir_test_strings", binDirectory(), nullptr);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->GetString(100, 1033), u"ktlov");
    SResManager::Terminate();
}

TEST(ResourceCollections, ModuleAsksForItsOwnWhileItLoads)
{
    SResManager::Initialize();
    CSmartRefCountPtr<SResCollection> outer =
        SResManager::GetCollection(u"divir_test_selfstrings", binDirectory(), nullptr);
    ASSERT_TRUE(outer);
    // Reaching this line at all is the point: the module's own request, made while the outer one was
    // loading it, was answered instead of waiting for it.
    HMODULE self = LoadLibraryW((binDirectory() + u"/divir_test_selfstrings.dll").c_str());
    ASSERT_NE(self, nullptr);
    auto served = reinterpret_cast<bool (*)()>(GetProcAddress(self, "servedWhileLoading"));
    ASSERT_NE(served, nullptr);
    EXPECT_TRUE(served());
    EXPECT_EQ(outer->GetString(100, 1033), u"Self");
    FreeLibrary(self);
    SResManager::Terminate();
}

TEST_F(ResourcesTest, WindowsResourceFunctionsOverTheTable)
{
    char16_t buffer[6];
    // The size includes the terminator, so six units hold five characters of "Password".
    EXPECT_EQ(LoadStringW(m_module, 302, buffer, 6), 5);
    EXPECT_EQ(SWCharString(buffer), u"Passw");
    const char16_t* direct = nullptr;
    // With a size of 0, LoadStringW stores a pointer to the resource text itself in the buffer
    // argument. That text need not be terminated, so the returned length has to delimit it.
    EXPECT_EQ(LoadStringW(m_module, 303, reinterpret_cast<LPWSTR>(&direct), 0), 13);
    EXPECT_EQ(SWCharString(direct, 13), u"Database Name");
    EXPECT_EQ(LoadStringW(m_module, 999, buffer, 6), 0);
    EXPECT_EQ(buffer[0], u'\0');

    HRSRC script = FindResourceW(m_module, MAKEINTRESOURCEW(101), u"registry");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(SizeofResource(m_module, script), 7u);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(m_module, script))), 7), "HKCR {}");
    // This lookup takes the language exactly, without the fallback that GetString gave 1036 above.
    EXPECT_EQ(FindResourceExW(m_module, RT_STRING, MAKEINTRESOURCEW(302), 1036), nullptr);
    EXPECT_NE(FindResourceExW(m_module, RT_STRING, MAKEINTRESOURCEW(302), 1031), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), u"REGISTRY"), nullptr); // the executable has none
}

TEST(CParamLineArgs, ArgumentsWithoutTheProgram)
{
    const char* argv[] = {"lovhost", "-ORBport", "Grüße"};
    CParamLineArgs args(3, argv);
    // The program name is not counted, so index 1 is argv[2] and index 2 is already past the end,
    // which gives an empty string.
    EXPECT_EQ(args.getCount(), 2);
    EXPECT_EQ(args.get(1), u"Grüße");
    EXPECT_TRUE(args.get(2).isEmpty());
    EXPECT_TRUE(CParamLineArgs().isEmpty());
}
