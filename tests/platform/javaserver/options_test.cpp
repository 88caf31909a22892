/*
 * Checks the two parsers that configure the Java server process: the one for its JVM-style command
 * line and the one for the comma-separated knobs. Both are called directly, so no server process
 * runs.
 */
#include "knobs.h"
#include "options.h"

#include <gtest/gtest.h>

TEST(JvmOptions, ReadsTheLineAsTheJvmDoes)
{
    JvmOptions o;
    std::string error;
    // The first argument that is neither an option nor an option's value is the main class; what
    // follows goes to the program, even when it looks like a property.
    ASSERT_TRUE(parseJvmOptions({"-Xss1m", "-Xms32", "-Xmx64", "-cp", "a b.jar;c", "-DrefFile=C:\\t\\1.IOR", "-Dk=a=b",
                                 "-Dflag", "-DrefFile=/x/2.IOR", "main.Class", "-Dnot=an option"},
                                o, error));
    EXPECT_EQ(o.minHeap, "32");
    EXPECT_EQ(o.maxHeap, "64");
    EXPECT_EQ(o.classPath, "a b.jar;c");
    EXPECT_EQ(o.property("refFile"), "/x/2.IOR") << "the later property wins";
    EXPECT_EQ(o.property("k"), "a=b");
    // A property without a value is present but empty, so the default is not used.
    EXPECT_EQ(o.property("flag", "unset"), "");
    EXPECT_EQ(o.property("missing", "unset"), "unset");
    EXPECT_EQ(o.otherOptions, std::vector<std::string>{"-Xss1m"});
    EXPECT_EQ(o.mainClass, "main.Class");
    EXPECT_EQ(o.programArguments, std::vector<std::string>{"-Dnot=an option"});

    JvmOptions bad;
    // The class path option needs a following argument.
    EXPECT_FALSE(parseJvmOptions({"-Xms1", "-classpath"}, bad, error));
    EXPECT_FALSE(parseJvmOptions({"-Xms1"}, bad, error)) << "no main class";
    EXPECT_EQ(toOsPath("C:\\a\\b/c"), "C:/a/b/c");
}

TEST(Knobs, EntriesAreReadAndUnknownOnesIgnored)
{
    Knobs k = Knobs::parse("record=/tmp/r,iordelay=3,emptyior,partialior=2,dieafter=5,errors,unknown=1");
    EXPECT_EQ(k.recordFile, "/tmp/r");
    EXPECT_EQ(k.iorDelaySeconds, 3u);
    EXPECT_TRUE(k.emptyIor);
    EXPECT_EQ(k.partialIorSeconds, 2);
    EXPECT_EQ(k.dieAfterCalls, 5);
    EXPECT_TRUE(k.errorRecords);
    Knobs none = Knobs::parse("");
    // -1 means not set.
    EXPECT_EQ(none.dieAfterCalls, -1);
    EXPECT_EQ(none.partialIorSeconds, -1);
    EXPECT_FALSE(none.errorRecords);
}
