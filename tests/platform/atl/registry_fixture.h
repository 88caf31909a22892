// A registry of the test's own: two hive files in a private temporary directory, removed afterwards.
#pragma once

#include "win/errors.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Base fixture that points the registry at files of its own for the length of one test. The switch
// goes through environment variables, which belong to the whole process, so two tests using it
// must not run at the same time in one process.
class PrivateRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string; the finished name
        // is read back from pattern.
        std::string pattern = (std::filesystem::temp_directory_path() / "atl-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        setenv("KTLOV_REGISTRY_HKLM", (m_dir / "hklm.reg").c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", (m_dir / "hkcu.reg").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
        // The error_code overload reports a failed removal instead of throwing, so leftovers do
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    static bool keyExists(HKEY root, const char16_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // A REG_SZ value (name null: the default value); nullopt when absent or of another type.
    static std::optional<std::u16string> stringValue(HKEY root, const char16_t* path, const char16_t* name)
    {
        char16_t buffer[1024] = {};
        // One character is held back: the query may fill 2046 of the 2048 bytes, so the zeroed
        // last character ends even a value stored without its terminator. A longer value makes the
        // query fail and yields nullopt.
        DWORD size = sizeof(buffer) - sizeof(char16_t);
        DWORD type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        LONG err = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        // Closed before the result is judged, so that no return path leaks the key.
        RegCloseKey(key);
        // REG_EXPAND_SZ passes too; its text comes back as stored, with variables unexpanded.
        if (err != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        return std::u16string(buffer);
    }
    // An optional lets a test tell a stored 0 from a missing key, a missing value or a value of
    // another type.
    static std::optional<DWORD> dwordValue(HKEY root, const char16_t* path, const char16_t* name)
    {
        DWORD value = 0;
        DWORD size = sizeof(value);
        DWORD type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        LONG err = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (err != ERROR_SUCCESS || type != REG_DWORD)
            return std::nullopt;
        return value;
    }

    std::filesystem::path m_dir;
};
