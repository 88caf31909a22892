#include "test_support.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"

#include <gtest/gtest.h>

namespace
{
std::string bin() { return testsupport::helperPath().substr(0, testsupport::helperPath().rfind('/')); }
} // namespace

TEST(Modules, LoadFindsTheLibraryAndItsOwnHandle)
{
    // A Windows name, with a directory written the Windows way.
    std::u16string name = win::fromUtf8(bin()) + u"\\platform_win_test_module.dll";
    HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr);
    using Self = HMODULE (*)();
    auto self = reinterpret_cast<Self>(GetProcAddress(module, "moduleSelf"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self(), module);
    char16_t file[MAX_PATH];
    DWORD n = GetModuleFileNameW(self(), file, MAX_PATH);
    EXPECT_EQ(win::toUtf8(file), bin() + "/libplatform_win_test_module.so");
    EXPECT_EQ(n, win::toUtf8(file).size());
    EXPECT_EQ(GetProcAddress(module, "noSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // A bare name is found beside the executable; the loader counts references.
    HMODULE again = LoadLibraryW(u"PLATFORM_WIN_TEST_MODULE.DLL");
    EXPECT_EQ(again, module);
    EXPECT_EQ(GetModuleHandleW(u"platform_win_test_module.dll"), module);
    HMODULE data = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(data, module);
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_EQ(LoadLibraryW(u"no_such_library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, FileNameOfTheExecutableAndTruncation)
{
    char16_t file[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, file, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(win::toUtf8(file), bin() + "/platform_win_module_test");
    char16_t small[5];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), std::u16string(file, 4));
    char narrow[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), n);
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    // The executable finds its own handle from an address in it, as a module linked into it would.
    HMODULE exe = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&bin), &exe));
    EXPECT_EQ(exe, GetModuleHandleW(nullptr));
    EXPECT_EQ(GetModuleFileNameW(exe, file, MAX_PATH), n);
    // The previous mode comes back (two calls in sequence: the order of a call's arguments is unspecified).
    const UINT previous = SetErrorMode(0x8001);
    EXPECT_EQ(SetErrorMode(previous), 0x8001u);
    EXPECT_TRUE(DisableThreadLibraryCalls(GetModuleHandleW(nullptr)));
}
