// A private world for one test: a temporary directory with registry hives of its own (the registry
// layer is pointed at them through its environment variables), removed with everything in it when the
// test ends. Tests never read or write the machine's own registry.
#pragma once

#include "win/errors.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class TestWorld
{
public:
    TestWorld()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlov-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot create a temporary directory";
        m_dir = pattern;
        setenv("KTLOV_REGISTRY_HKLM", (m_dir / "hklm.reg").c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", (m_dir / "hkcu.reg").c_str(), 1);
    }
    ~TestWorld()
    {
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }

    // Writes a string value, creating the key.
    static void setString(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& value)
    {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr), ERROR_SUCCESS);
        LONG status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        RegCloseKey(opened);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }

    // The directory of the built programs and libraries.
    static std::filesystem::path binDir()
    {
        const char* bin = std::getenv("KTLOV_TEST_BIN");
        return bin ? std::filesystem::path(bin) : std::filesystem::current_path();
    }

private:
    std::filesystem::path m_dir;
};
