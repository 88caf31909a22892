// The command line the server is started with, read as the JVM reads it: JVM options (-Xms, -Xmx,
// -classpath or -cp and its value, -D properties, any other option starting with '-'), then the main
// class and its arguments.
#pragma once

#include <map>
#include <string>
#include <vector>

struct JvmOptions
{
    std::string minHeap;                           // -Xms
    std::string maxHeap;                           // -Xmx
    std::string classPath;                         // -classpath / -cp
    std::map<std::string, std::string> properties; // -Dname=value (a later one wins, as in the JVM)
    std::vector<std::string> otherOptions;
    std::string mainClass;
    std::vector<std::string> programArguments;

    // The property's value, or fallback when it is not given.
    std::string property(const std::string& name, const std::string& fallback = {}) const;
};

// False, with a message, for a line the JVM would refuse: an option without its value, or no main class.
bool parseJvmOptions(const std::vector<std::string>& args, JvmOptions& options, std::string& error);

// A Windows path as this system's files take it: every '\' becomes '/'.
std::string toOsPath(std::string path);
