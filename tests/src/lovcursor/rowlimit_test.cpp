/*
 * Checks how the row limit is chosen from an environment variable, two registry hives and a
 * built-in default of 1000. The first test runs a table of source combinations, each in its own
 * TestWorld, and compares the number returned. The second makes three calls with tracing on and
 * looks in the trace file for the source each one reported.
 */
#include "lovworld.h"

#include <cstdlib>

namespace
{
constexpr char16_t kKey[] = u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz\\DatabaseOptions\\LOV";
constexpr char16_t kValue[] = u"MaxRowsetRecords";

// Holds the variable for one scope. Null removes it, so a value inherited from the shell cannot
// decide a case, and the destructor unsets it rather than restoring an earlier value.
struct EnvironmentValue
{
    explicit EnvironmentValue(const char* value)
    {
        if (value)
            setenv("TWE_KTLOVMAXSIZE", value, 1);
        else
            unsetenv("TWE_KTLOVMAXSIZE");
    }
    ~EnvironmentValue() { unsetenv("TWE_KTLOVMAXSIZE"); }
};
} // namespace

// The sources in order: a usable environment value wins; otherwise the current user's registry value,
// then the machine's; a value that is no positive number gives the default, never the next source.
TEST(RowLimit, SourcesInOrderAndWhatAnInvalidValueGives)
{
    struct Case
    {
        const char* environment;     // null: unset
        const char16_t* currentUser; // null: absent
        const char16_t* machine;
        LONG expected;
    };
    // An unusable environment value and an unusable registry value behave differently: environment
    // "0" with user "40" gives 40, while user "0" with machine "50" gives 1000.
    const Case cases[] = {
        {"250", u"40", u"50", 250},
        {"0", u"40", nullptr, 40},
        {"-5", nullptr, u"50", 50},
        {"many", u"40", nullptr, 40},
        {"", u"40", nullptr, 40},
        {nullptr, u"40", u"50", 40},
        {nullptr, nullptr, u"50", 50},
        {nullptr, u"", u"50", 50}, // an empty user value counts as absent
        {nullptr, u"0", u"50", 1000},
        {nullptr, u"-3", u"50", 1000},
        {nullptr, u"lots", u"50", 1000},
        {nullptr, nullptr, u"0", 1000},
        {nullptr, nullptr, nullptr, 1000},
        {"99999999999", nullptr, nullptr, 1000}, // beyond 32 bits: no number
    };
    for (const Case& c : cases)
    {
        // The world is created anew for each row, because rows with null registry values expect
        // nothing left over from the rows before them.
        TestWorld world;
        EnvironmentValue environment(c.environment);
        if (c.currentUser)
            TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, c.currentUser);
        if (c.machine)
            TestWorld::setString(HKEY_LOCAL_MACHINE, kKey, kValue, c.machine);
        EXPECT_EQ(getLOVMaxSize(), c.expected) << (c.environment ? c.environment : "<unset>") << " / "
                                               << utf8(c.currentUser ? c.currentUser : u"<absent>") << " / "
                                               << utf8(c.machine ? c.machine : u"<absent>");
    }
}

TEST(RowLimit, TraceNamesTheSourceUsed)
{
    TestWorld world;
    const std::string trace = (world.dir() / "trace.txt").string();
    setenv("KTLOV_TRACE", trace.c_str(), 1);
    // The trace path is set before Initialize, and Terminate runs before the file is read back.
    SLogger::Initialize();
    {
        // The inner scope unsets the variable at its end; otherwise 250 would also win in the two
        // registry calls that follow.
        EnvironmentValue environment("250");
        getLOVMaxSize();
    }
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, u"40");
    getLOVMaxSize();
    // Zero leaves two lines in the trace, the value as read and then the default that replaced it.
    TestWorld::setString(HKEY_CURRENT_USER, kKey, kValue, u"0");
    getLOVMaxSize();
    SLogger::Terminate();
    unsetenv("KTLOV_TRACE");

    std::ifstream in(trace);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each text is searched for in the whole trace, so the order of the lines is not checked.
    for (const char* line : {"lovhelper(", "Read LOV max size from env var TWE_KTLOVMAXSIZE = 250",
                             "Read LOV max size from registry, MaxRowsetRecords = 40",
                             "Read LOV max size from registry, MaxRowsetRecords = 0", "Using default LOV max size = 1000"})
        EXPECT_NE(all.find(line), std::string::npos) << line;
}
