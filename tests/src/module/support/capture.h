// The capturing logger as a test sees it: the registry names its directory as the logger's, the calls
// it records go to a file of the test's world, and the records are read back as fields.
#pragma once

#include "testworld.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class CapturingLogger
{
public:
    explicit CapturingLogger(const TestWorld& world, const char* level = "1", bool asserts = false)
        : m_file(world.dir() / "capture.txt")
    {
        std::string dir = (TestWorld::binDir() / "capture").string() + "/";
        TestWorld::setString(HKEY_LOCAL_MACHINE, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz",
                             u"CommonFiles", std::u16string(dir.begin(), dir.end()));
        setenv("KTLOGGER_CAPTURE_FILE", m_file.c_str(), 1);
        setenv("KTLOGGER_LEVEL", level, 1);
        setenv("KTLOGGER_ASSERTS", asserts ? "1" : "0", 1);
    }
    ~CapturingLogger()
    {
        unsetenv("KTLOGGER_CAPTURE_FILE");
        unsetenv("KTLOGGER_LEVEL");
        unsetenv("KTLOGGER_ASSERTS");
    }

    // The records of one call, each as its fields after the call name.
    std::vector<std::vector<std::string>> records(const std::string& call) const
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(m_file);
        std::string line;
        while (std::getline(in, line))
        {
            std::vector<std::string> fields;
            std::stringstream s(line);
            std::string field;
            while (std::getline(s, field, '\t'))
                fields.push_back(field);
            if (!fields.empty() && fields[0] == call)
                out.emplace_back(fields.begin() + 1, fields.end());
        }
        return out;
    }

    // The capturing logger library itself.
    static std::filesystem::path library() { return TestWorld::binDir() / "capture" / "libktlogger.so"; }

private:
    std::filesystem::path m_file;
};
