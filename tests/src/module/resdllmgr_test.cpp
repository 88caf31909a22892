#include "module/resdllmgr.h"

#include "testworld.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The module's own string table, found through the module's handle as the attach finds it.
class ResourceStrings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_module = LoadLibraryW(SWCharString::fromUtf8((TestWorld::binDir() / "libktlov.so").string()).c_str());
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    TestWorld m_world;
    HMODULE m_module = nullptr;
};
} // namespace

TEST_F(ResourceStrings, LogonLabelsInEnglish)
{
    ResourceStringManager manager;
    EXPECT_TRUE(manager.LoadString(302, 1033).isEmpty()) << "nothing before Init";
    manager.Init(SWCharString(u"ktlov"), m_module);
    EXPECT_EQ(manager.LoadString(302, 1033), u"Password");
    EXPECT_EQ(manager.LoadString(100, 1033), u"ktlov");
    EXPECT_EQ(manager.LoadString(307, 1033), u"Use Single Signon Key");
    EXPECT_EQ(manager.LoadStringForLocale(300, SWCharString()), u"Server Name");
    // The collection stays readable after the resource manager ended, until the holder goes.
    manager.Terminate();
    EXPECT_EQ(manager.LoadString(301, 1033), u"User Name");
}

TEST_F(ResourceStrings, NoCollectionGivesEmptyTexts)
{
    // This program has no string table of its own.
    ResourceStringManager manager;
    manager.Init(SWCharString(u"nostrings"), win::moduleFromAddress(reinterpret_cast<const void*>(&TestWorld::binDir)));
    EXPECT_TRUE(manager.LoadString(302, 1033).isEmpty());
}

TEST_F(ResourceStrings, EachHolderEndsTheResourceManagerOnce)
{
    // The library's resource manager serves while any holder has it started (the loaded module's own
    // holder among them); a holder that ended it twice would end it for the others too.
    auto served = [this] {
        return static_cast<bool>(SResManager::GetCollection(SWCharString(u"ktlov"), SWCharString(), m_module));
    };
    auto first = std::make_unique<ResourceStringManager>();
    ResourceStringManager second;
    first->Init(SWCharString(u"ktlov"), m_module);
    second.Init(SWCharString(u"ktlov"), m_module);
    first->Terminate();
    first.reset();
    EXPECT_TRUE(served()) << "Terminate and then the destructor end it once";

    auto third = std::make_unique<ResourceStringManager>();
    third->Init(SWCharString(u"ktlov"), m_module);
    third.reset();
    EXPECT_TRUE(served()) << "the destructor alone ends it once";

    // What is left is the loaded module's own start, and nothing more.
    second.Terminate();
    EXPECT_TRUE(served());
    SResManager::Terminate();
    EXPECT_FALSE(served());
    SResManager::Initialize();
}
