// The scrambler's assertion sites: a count the header cannot hold is reported under the scrambler's
// source name, and refused.
#include "tavu_util/lib/scrambler.h"

#include "capture.h"
#include "module/ktlogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ScramblerAssertions, CountsBeyondTheHeaderAreReportedAndRefused)
{
    TestWorld world;
    CapturingLogger logger(world, "1", true);
    loadKtLogger(-1, 0);
    ASSERT_TRUE(g_assertsEnabled.load());

    // Refused before a byte is read, so no such buffer is needed.
    const UINT tooMany = 1u << 24;
    char text[16];
    UINT capacity = sizeof text;
    EXPECT_EQ(armorBytes(nullptr, tooMany, text, &capacity), 0);
    EXPECT_EQ(capacity, sizeof text);
    EXPECT_EQ(scrambleToText(nullptr, 0xFFFFFFFFu, text, &capacity), 0);
    EXPECT_EQ(capacity, sizeof text);
    // A count the header holds says nothing.
    capacity = sizeof text;
    EXPECT_EQ(armorBytes(reinterpret_cast<const BYTE*>("ab"), 2, text, &capacity), 1);
    unloadKtLogger();

    std::vector<std::string> seen;
    for (const auto& record : logger.records("AssertToLogfile"))
        seen.push_back(record.at(0) + " " + record.at(1) + " " + (record.size() > 2 ? record[2] : ""));
    const std::vector<std::string> expected(2, "miscencr 104 HIBYTE(HIWORD(cbMessage))==0");
    EXPECT_EQ(seen, expected);
}
