// A registry of the test's own: both hive files in a private directory, named through the
// environment for the duration of one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class OwnRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlov-com-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_hklm = m_dir + "/hklm.reg";
        setenv("KTLOV_REGISTRY_HKLM", m_hklm.c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", (m_dir + "/hkcu.reg").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Writes the local machine's hive as a .reg text; `body` holds the keys after the header.
    void writeMachineHive(const std::string& body)
    {
        std::ofstream f(m_hklm, std::ios::binary | std::ios::trunc);
        f << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
    }

    std::string m_dir;
    std::string m_hklm;
};
