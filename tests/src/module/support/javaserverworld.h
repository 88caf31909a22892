// The Java server processes of a test: a private IOR directory, the `java` launcher of the build, the
// record of every server started (the server appends its pid and arguments to a file the knobs name),
// and the check that no server process and no lock file outlives the test.
#pragma once

#include "testworld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

class JavaServerWorld
{
public:
    struct Launch
    {
        pid_t pid = 0;
        std::vector<std::string> args; // as the server received them, its own name left out
    };

    explicit JavaServerWorld(const TestWorld& world) : m_world(world)
    {
        std::filesystem::create_directories(iorDir());
        ::chmod(iorDir().c_str(), 0700);
        setKnobs("");
    }
    ~JavaServerWorld()
    {
        unsetenv("KTLOV_JAVASERVER_KNOBS");
        unsetenv("KTConfig11");
        for (const Launch& launch : launches())
        {
            if (waitGone(launch.pid, std::chrono::seconds(10)))
                continue;
            ADD_FAILURE() << "the Java server " << launch.pid << " outlived the test";
            ::kill(launch.pid, SIGKILL);
        }
        for (const auto& entry : std::filesystem::directory_iterator(iorDir()))
            if (entry.path().extension() == ".lck")
                ADD_FAILURE() << "lock file left behind: " << entry.path();
    }

    static std::filesystem::path javaHome() { return TestWorld::binDir() / "javahome"; }
    std::filesystem::path iorDir() const { return m_world.dir() / "ior"; }
    std::filesystem::path iorFile() const { return iorDir() / (std::to_string(::getpid()) + ".IOR"); }
    std::filesystem::path lockFile() const
    {
        return iorDir() / ("ktdb_javaserver_" + std::to_string(::getpid()) + ".lck");
    }

    // Knobs for the servers started from now on; the record is always kept.
    void setKnobs(const std::string& knobs)
    {
        std::string text = "record=" + (m_world.dir() / "launches.txt").string();
        if (!knobs.empty())
            text += "," + knobs;
        setenv("KTLOV_JAVASERVER_KNOBS", text.c_str(), 1);
    }

    // Writes KTConfig.xml with these settings of DataDriverCommon (the IOR directory is the test's
    // unless the settings name one) and points KTConfig11 at it.
    void writeConfig(const std::string& settings, const std::filesystem::path& javaDir = javaHome()) const
    {
        std::string common = "<JavaDir64>" + javaDir.string() + "</JavaDir64>" + settings;
        if (settings.find("<IORFileLocation>") == std::string::npos)
            common += "<IORFileLocation>" + iorDir().string() + "</IORFileLocation>";
        const auto path = m_world.dir() / "KTConfig.xml";
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<Javaserver-configuration><DataDriverCommon>" << common
                            << "</DataDriverCommon></Javaserver-configuration>\n";
        setenv("KTConfig11", path.c_str(), 1);
    }

    std::vector<Launch> launches() const
    {
        std::vector<Launch> found;
        std::ifstream in(m_world.dir() / "launches.txt");
        std::string line;
        while (std::getline(in, line))
        {
            if (line.rfind("pid=", 0) == 0)
                found.push_back({static_cast<pid_t>(std::stol(line.substr(4))), {}});
            else if (line.rfind("arg=", 0) == 0 && !found.empty())
                found.back().args.push_back(line.substr(4));
        }
        return found;
    }

    // Gone: no such process, or one that has ended and waits only to be reaped.
    static bool processGone(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return true;
        const size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }
    static bool waitGone(pid_t pid, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!processGone(pid))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Ends the servers that a failed start left running, as their idle time-out would.
    void endLeftovers() const
    {
        for (const Launch& launch : launches())
            if (!processGone(launch.pid))
                ::kill(launch.pid, SIGTERM);
    }

private:
    const TestWorld& m_world;
};
