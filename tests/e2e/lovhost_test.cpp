// The host program on the samples, as a user runs it: its output, its prompts and its exit codes.
#include "world.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
struct HostRun
{
    std::string output; // standard output and standard error, in order
    // The program's own exit code, or -1 when it could not be started or did not end by exiting,
    // for example after a signal.
    int exitCode;
};

class Lovhost : public ::testing::Test
{
protected:
    // Runs the host through the shell and collects all it prints. The arguments go into the
    // command unquoted, so the shell splits them at spaces. Input comes from /dev/null, so the
    // host can't wait for someone to type, and 2>&1 puts error messages into the same text that
    // the tests search.
    HostRun run(const std::string& arguments)
    {
        const std::string command = (TestWorld::binDir() / "lovhost").string() + " --samples " +
                                    ModuleWorld::samples() + " " + arguments + " </dev/null 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        HostRun result{"", -1};
        if (!pipe)
            return result;
        std::array<char, 4096> buffer;
        size_t n;
        // Reads to the end of the pipe before closing it. Closing earlier would lose output and
        // could end the host with a broken pipe instead of its own exit code.
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            result.output.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768,
        // and WEXITSTATUS turns it back into 3.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    static bool has(const HostRun& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

    // GoogleTest builds a new fixture for each test, so this world is set up before the first run
    // and torn down after the last check of that test.
    ModuleWorld m_world;
};

TEST_F(Lovhost, WalksTheThreeLevelsOfTheChosenValues)
{
    const HostRun r = run("--choose Canada --choose Ontario");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // One search text across several lines checks the count, the order and the indentation
    // together: the three countries must directly follow the heading.
    EXPECT_TRUE(has(r, "Country (8 values)\n  Australia\n  Brazil\n  Canada\n")) << r.output;
    EXPECT_TRUE(has(r, "> Country = Canada\nRegion (5 values)\n  Alberta\n")) << r.output;
    EXPECT_TRUE(has(r, "> Region = Ontario\nCity (80 values)\n")) << r.output;
    EXPECT_TRUE(has(r, "  Population ")) << r.output;
}

TEST_F(Lovhost, RowLimitCutsTheList)
{
    ::setenv("TWE_KTLOVMAXSIZE", "7", 1);
    // The host inherits the variable through popen. It is removed right after the run, so that
    // later tests in this process see no limit.
    const HostRun r = run("--levels 3");
    ::unsetenv("TWE_KTLOVMAXSIZE");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(has(r, "City (7 values)")) << r.output;
}

TEST_F(Lovhost, PromptsAreAnsweredFromTheCommandLine)
{
    const HostRun r = run("--lov shops --user analyst --password lovsample --param Channel=Online --choose Kenya");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(has(r, "prompt: Logon:")) << r.output;
    EXPECT_TRUE(has(r, "prompt: Parameter:Channel")) << r.output;
    EXPECT_TRUE(has(r, "answer: Channel = Online")) << r.output;
    // City comes straight after the chosen country here: this sample has no region level, unlike
    // the geo one.
    EXPECT_TRUE(has(r, "> Country = Kenya\nCity (")) << r.output;
    // Covers standard error too, since run merges both streams.
    EXPECT_EQ(r.output.find("lovsample"), std::string::npos) << "the password is never printed";
}

TEST_F(Lovhost, UnansweredOrRefusedPromptsEndTheRun)
{
    struct Case
    {
        const char* arguments;
        const char* message;
    };
    // Each case fails one step later or in another way: no logon at all, a logon that is refused
    // although the parameter is given, and a good logon without the parameter. The first case
    // lacks both answers and must complain about the logon, which shows that it is asked for
    // first.
    const Case cases[] = {
        {"--lov shops", "the database asks for a logon: give --user and --password"},
        {"--lov shops --user analyst --password wrong --param Channel=Online", "the database refused the logon"},
        {"--lov shops --user analyst --password lovsample", "the parameter Channel needs a value"},
    };
    for (const Case& c : cases)
    {
        const HostRun r = run(c.arguments);
        // All three share exit code 3, so only the message tells them apart. The arguments are
        // printed on failure to show which case it was.
        EXPECT_EQ(r.exitCode, 3) << c.arguments << "\n" << r.output;
        EXPECT_TRUE(has(r, c.message)) << c.arguments << "\n" << r.output;
    }
}

TEST_F(Lovhost, RepositoryRoadWalksTheLovThroughThePageServer)
{
    ::unsetenv("KTLOV_REPOSITORY");
    // The variable is cleared first so that a value from the calling shell can't reach the host.
    // This run names the source with its folder, the later ones by the bare name; both forms must
    // be found.
    const HostRun geo = run("--repository Samples/LvGeoCities --choose Canada --choose Ontario");
    EXPECT_EQ(geo.exitCode, 0) << geo.output;
    EXPECT_TRUE(has(geo, "Country (8 values)\n  Australia\n")) << geo.output;
    EXPECT_TRUE(has(geo, "> Region = Ontario\nCity (80 values)\n")) << geo.output;
    EXPECT_TRUE(has(geo, "  Population ")) << geo.output;

    const HostRun shops = run("--repository LvShops --user analyst --password lovsample --param Channel=Online");
    EXPECT_EQ(shops.exitCode, 0) << shops.output;
    EXPECT_TRUE(has(shops, "prompt: Logon:")) << shops.output;
    EXPECT_TRUE(has(shops, "prompt: Parameter:Channel")) << shops.output;
    EXPECT_EQ(shops.output.find("lovsample"), std::string::npos) << "the password is never printed";

    // A wrong token ends with 2, the code for a source that can't be opened, and not with the 3 of
    // an unanswered or refused prompt.
    const HostRun refused = run("--repository LvGeoCities --token guessed");
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
}

TEST_F(Lovhost, RepositoryRoadWithThePageServerSwitchedOffFailsCleanly)
{
    ::setenv("TWE_USE_VUKLOVSERVER", "1", 1);
    const HostRun r = run("--repository LvGeoCities");
    ::unsetenv("TWE_USE_VUKLOVSERVER");
    // The run must end with an error code and a message, not fall back silently to some other way
    // of reading the values.
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(has(r, "no other road is available")) << r.output;
}

TEST_F(Lovhost, BadUsageAndHelp)
{
    // "zero" is not a number, so the command line itself is rejected with 64. An unknown sample
    // name is well formed but can't be opened, which gives 2, and asking for help counts as
    // success.
    const HostRun bad = run("--levels zero");
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_TRUE(has(bad, "Try 'lovhost --help'"));
    const HostRun unknown = run("--lov nosuch");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(has(unknown, "no sample named nosuch"));
    const HostRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(has(help, "Usage: lovhost"));
}
} // namespace

namespace
{
TEST_F(Lovhost, DataSourceSavedToXmlLoadsBackAndAnswersAlikeOnEitherRoute)
{
    for (const std::string route : {"element-map", "dom"})
    {
        // One file per route, so the second pass can't load what the first one wrote.
        const std::string file = (m_world.dir() / ("shops-" + route + ".xml")).string();
        // The same answers go to both runs; any difference in the values then comes from saving
        // and loading.
        const std::string answers = " --user analyst --password lovsample --param Channel=Retail --choose France";
        const HostRun saved = run("--lov shops --route " + route + " --save " + file + answers);
        ASSERT_EQ(saved.exitCode, 0) << route << "\n" << saved.output;
        // No --lov here: the source has to come from the document alone.
        const HostRun loaded = run("--route " + route + " --load " + file + answers);
        ASSERT_EQ(loaded.exitCode, 0) << route << "\n" << loaded.output;
        // The values, from the first level on, are the same.
        const auto values = [](const std::string& output) { return output.substr(output.find("Country (")); };
        // Everything before the first level is cut off, because the two runs may differ there. The
        // heading "Country (" must be present: without it find gives npos and substr throws.
        EXPECT_EQ(values(loaded.output), values(saved.output)) << route;
        EXPECT_TRUE(has(loaded, "prompt: Logon:")) << route << ": a saved source holds no logon";
    }
}

TEST_F(Lovhost, RepositorySourceSavedToXmlLoadsBackWithItsTokenOnEitherRoute)
{
    for (const std::string route : {"element-map", "dom"})
    {
        const std::string file = (m_world.dir() / ("geo-" + route + ".xml")).string();
        // The save run names the repository source; the load run below passes neither a repository
        // path nor a token.
        const HostRun saved = run("--repository LvGeoCities --route " + route + " --save " + file + " --choose Kenya");
        ASSERT_EQ(saved.exitCode, 0) << route << "\n" << saved.output;
        // The document names the repository source; its definition and token come back with it.
        const HostRun loaded = run("--route " + route + " --load " + file + " --choose Kenya");
        ASSERT_EQ(loaded.exitCode, 0) << route << "\n" << loaded.output;
        const auto values = [](const std::string& output) { return output.substr(output.find("Country (")); };
        EXPECT_EQ(values(loaded.output), values(saved.output)) << route;
        // Read in binary and as a whole, so the search sees the exact bytes the host wrote.
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("ktlov-sample-token"), std::string::npos) << route << ": the token in the clear";
    }
}
} // namespace
