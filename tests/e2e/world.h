// The world of an end-to-end test: registry hives of its own in which the built module is registered
// by the registration tool, as a set-up registers it, and the samples of the source tree.
#pragma once

#include "testworld.h"

#include <cstdlib>
#include <string>

class ModuleWorld : public TestWorld
{
public:
    ModuleWorld()
    {
        ::unsetenv("TWE_KTLOVMAXSIZE");
        const std::string command = (binDir() / "regsvr32").string() + " /s " + (binDir() / "libktlov.so").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    static std::string samples()
    {
        const char* source = std::getenv("KTLOV_SOURCE_DIR");
        return std::string(source ? source : ".") + "/samples";
    }
};
