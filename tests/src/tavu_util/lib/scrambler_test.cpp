#include "tavu_util/lib/scrambler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string armor(const std::string& bytes)
{
    std::string text(armoredLength(static_cast<UINT>(bytes.size())), '\0');
    UINT capacity = static_cast<UINT>(text.size());
    EXPECT_EQ(armorBytes(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()), text.data(), &capacity), 1);
    EXPECT_EQ(capacity, text.size());
    return text;
}

std::string scramble(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 8, '\0');
    UINT capacity = static_cast<UINT>(text.size());
    EXPECT_EQ(scrambleToText(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()), text.data(), &capacity), 1);
    text.resize(capacity);
    return text;
}

// Unscrambles with the room the reader asks for, as the callers do.
std::string unscramble(const std::string& text)
{
    BYTE probe[1];
    UINT capacity = 1;
    if (unscrambleFromText(text.data(), static_cast<UINT>(text.size()), probe, &capacity))
        return std::string(reinterpret_cast<const char*>(probe), capacity);
    std::vector<BYTE> out(capacity + 1);
    EXPECT_EQ(unscrambleFromText(text.data(), static_cast<UINT>(text.size()), out.data(), &capacity), 1);
    return std::string(reinterpret_cast<const char*>(out.data()), capacity);
}
} // namespace

TEST(Armor, KnownTextsAndLengths)
{
    EXPECT_EQ(armor("abc"), "0003QBFS");
    EXPECT_EQ(armor("ab"), "0002QB60");
    EXPECT_EQ(armor(""), "0000");

    BYTE bytes[6];
    UINT capacity = 6; // decoding writes whole groups: n + 3
    ASSERT_EQ(unarmorBytes("0003QBFS", 8, bytes, &capacity), 1);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
}

TEST(Armor, ReaderRefusesBadTextsAndAsksForRoom)
{
    BYTE bytes[16];
    UINT capacity = 16;
    EXPECT_EQ(unarmorBytes("0004QBFS", 8, bytes, &capacity), 0) << "header promises more than the text holds";
    EXPECT_EQ(capacity, 0u);
    capacity = 16;
    EXPECT_EQ(unarmorBytes("0003QB~S", 8, bytes, &capacity), 0);
    EXPECT_EQ(capacity, 0u);
    capacity = 5;
    EXPECT_EQ(unarmorBytes("0003QBFS", 8, bytes, &capacity), 0);
    EXPECT_EQ(capacity, 6u);
}

TEST(Scrambler, VersionsFromThresholdShareTheTableIndex)
{
    bool olderDiffers = false;
    for (UINT i = 0; i < 300; ++i)
    {
        EXPECT_EQ(scrambleTableIndex(i, 600), scrambleTableIndex(i, 800));
        EXPECT_LT(scrambleTableIndex(i, 514), 128u);
        olderDiffers = olderDiffers || scrambleTableIndex(i, 514) != scrambleTableIndex(i, 800);
    }
    EXPECT_TRUE(olderDiffers);
    EXPECT_EQ(scramblerVersion(), 800);
}

TEST(Scrambler, TextFormRoundTripsAndHasTheStatedSize)
{
    const std::string secret("p\0w", 3);
    const std::string text = scramble("s3cr");
    EXPECT_EQ(text.size(), 13u);
    EXPECT_EQ(text[0], 'z');
    EXPECT_EQ(unscramble(text), "s3cr");
    EXPECT_EQ(unscramble(scramble(secret)), secret);

    UINT capacity = 15;
    char small[15];
    EXPECT_EQ(scrambleToText(reinterpret_cast<const BYTE*>("s3cr"), 4, small, &capacity), 0);
    EXPECT_EQ(capacity, 16u);

    // The empty text is only its terminator, and even that is not written into no room.
    char guard = 'x';
    capacity = 0;
    EXPECT_EQ(scrambleToText(nullptr, 0, &guard, &capacity), 0);
    EXPECT_EQ(capacity, 1u);
    EXPECT_EQ(guard, 'x');
    EXPECT_EQ(scrambleToText(nullptr, 0, &guard, &capacity), 1);
    EXPECT_EQ(guard, '\0');
    EXPECT_EQ(capacity, 0u);
}

// Texts worked out apart from this code, from the table and the position formula: every stored
// secret depends on both, so a change to either must fail here, not only a round trip.
TEST(Scrambler, KnownTextsOfKnownBytes)
{
    struct Case { std::string bytes; std::string current; std::string older; };
    const Case cases[] = {
        {std::string("s\0e\0c\0r\0e\0t\0", 12), "z000<eg1VQ90DkH6H[_\\e", "000<9Yb2eYk8m]1:=I[6"},
        {std::string("p\0w\0", 4), "z0004fg1dQ000", ""},
        {std::string("P\0\xe4\0s\0s\0", 8), "z0008FgQWQ91DjH60", ""},
        {std::string("\0\1\2\3\4\5\6\7\x08\x09", 10), "z000:6VA1R>6A??FeRP00", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(scramble(c.bytes), c.current);
        EXPECT_EQ(unscramble(c.current), c.bytes) << c.current;
        if (!c.older.empty())
        {
            EXPECT_EQ(unscramble(c.older), c.bytes) << c.older;
        }
    }
    // The raw older form: "ab" is the bytes 9b 4b.
    EXPECT_EQ(unscramble("\x9b\x4b"), "ab");
}

TEST(Scrambler, ReaderFallsBackToOlderForms)
{
    // The older armoured form, scrambled with version 514.
    std::string older = "abcd";
    xorScramble(reinterpret_cast<const BYTE*>(older.data()), 4, reinterpret_cast<BYTE*>(older.data()), 514);
    EXPECT_EQ(unscramble(armor(older)), "abcd");

    // A 'z' text that is no armour, and a text that is none at all: raw bytes of version 514.
    for (const std::string& text : {std::string("zq"), std::string("hello world"), std::string("z")})
    {
        std::string expected = text;
        xorUnscramble(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()),
                      reinterpret_cast<BYTE*>(expected.data()), 514);
        EXPECT_EQ(unscramble(text), expected) << text;
    }

    BYTE out[1];
    UINT capacity = 7;
    EXPECT_EQ(unscrambleFromText("", 0, out, &capacity), 1);
    EXPECT_EQ(capacity, 0u);
}
