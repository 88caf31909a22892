/*
 * Checks how stored password texts are turned back into UTF-16 passwords, by round trips through
 * the scrambler and against fixed texts. One helper builds input in a chosen version and form, and
 * another runs it through decryptString and returns a plain string for comparison. The remaining
 * tests call the lower steps directly: the key for a byte position, the conversion to narrow
 * bytes, and decoding into a caller's buffer with its in-and-out byte count.
 */
#include "lovcursor/passworddecoder.h"
#include "tavu_util/lib/scrambler.h"

#include "atl/bstr.h"
#include "divir/wcharstring.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Attach hands the returned BSTR to out, whose destructor frees it. A null result and an empty one
// both come back as an empty string, so callers cannot tell them apart here.
std::u16string decrypt(const std::string& encoded)
{
    CComBSTR in(SWCharString::fromUtf8(encoded).c_str());
    CComBSTR out;
    out.Attach(decryptString(in));
    return out.m_str ? std::u16string(out.m_str, out.Length()) : std::u16string();
}

// Scrambles the password's UTF-16 bytes, two per unit, in place and returns them raw or as
// armoured text. The marker puts a 'z' in front and has an effect only when armored is true.
std::string scrambled(const std::u16string& password, INT version, bool armored, bool marker)
{
    std::string bytes(reinterpret_cast<const char*>(password.data()), password.size() * 2);
    xorScramble(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()),
                reinterpret_cast<BYTE*>(bytes.data()), version);
    if (!armored)
        return bytes;
    std::string text(armoredLength(static_cast<UINT>(bytes.size())), '\0');
    // The count goes in as the room available, so the text must already have its full armoured
    // length.
    UINT capacity = static_cast<UINT>(text.size());
    EXPECT_EQ(armorBytes(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()), text.data(), &capacity), 1);
    return marker ? "z" + text : text;
}
} // namespace

TEST(PasswordDecoder, TheScramblersTextFormDecodesToThePassword)
{
    const std::u16string password = u"s3cr\u00e9t";
    std::string text(64, '\0');
    UINT capacity = static_cast<UINT>(text.size());
    ASSERT_EQ(scrambleToText(reinterpret_cast<const BYTE*>(password.data()), static_cast<UINT>(password.size() * 2),
                             text.data(), &capacity), 1);
    // The call replaced capacity with the length written. Without this cut the unused zeros of the
    // 64 would be decoded as part of the text.
    text.resize(capacity);
    EXPECT_EQ(decrypt(text), password);
    EXPECT_EQ(decrypt(scrambled(password, 600, true, true)), password) << "600 reads as the current version";
}

TEST(PasswordDecoder, OlderFormsAndFallbacks)
{
    EXPECT_EQ(decrypt(""), u"");
    EXPECT_EQ(decrypt(scrambled(u"older", 514, true, false)), u"older");

    // A 'z' text whose length does not match its header: not armour at all, so raw bytes of 514.
    const std::string broken = scrambled(u"abcd", 600, true, true) + "0";
    // The expected value is worked out by unscrambling the whole text, 'z' included, under 514.
    // Four characters are 8 bytes, which make 17 characters of marked armour; the extra "0" gives
    // 18, or nine UTF-16 units.
    std::string raw = broken;
    xorUnscramble(reinterpret_cast<const BYTE*>(broken.data()), static_cast<UINT>(broken.size()),
                  reinterpret_cast<BYTE*>(raw.data()), 514);
    ASSERT_EQ(raw.size() % 2, 0u);
    EXPECT_EQ(decrypt(broken), std::u16string(reinterpret_cast<const char16_t*>(raw.data()), raw.size() / 2));

    // An odd byte count yields the whole characters.
    const std::string odd = "z" + std::string("0003") + std::string(4, '0');
    // The header 0003 announces three bytes, which make one whole character with one byte left
    // over. Only the length is checked, not the character.
    EXPECT_EQ(decrypt(odd).size(), 1u);
}

// Texts worked out apart from this code, from the key table and the position rule.
TEST(PasswordDecoder, KnownTextsDecodeToKnownPasswords)
{
    EXPECT_EQ(decrypt("z000<eg1VQ90DkH6H[_\\e"), u"secret");
    EXPECT_EQ(decrypt("000<9Yb2eYk8m]1:=I[6"), u"secret");
    EXPECT_EQ(decrypt("z0008FgQWQ91DjH60"), u"P\u00e4ss");

    struct Key { INT version; UINT position; BYTE key; };
    const Key keys[] = {{600, 0, 0x86}, {600, 1, 0x17}, {600, 128, 0x86}, {514, 0, 0xFA}, {514, 129, 0x29}};
    for (const Key& k : keys)
        EXPECT_EQ(descrambleByteKey(k.version, k.position), k.key) << k.version << " " << k.position;
}

TEST(PasswordDecoder, WideToMultiByteGivesTheAnsiCodePagesBytes)
{
    std::string narrow = "stale";
    // The length counts UTF-16 units, not bytes: these three become 2 + 3 + 1 = 6 bytes.
    EXPECT_TRUE(wideToMultiByte(u"\u00e9\u20ac!", 3, narrow));
    EXPECT_EQ(narrow, "\xc3\xa9\xe2\x82\xac!") << "three bytes for one character fit";
    EXPECT_TRUE(wideToMultiByte(u"ab", 1, narrow));
    EXPECT_EQ(narrow, "a");
    EXPECT_TRUE(wideToMultiByte(nullptr, 0, narrow));
    EXPECT_EQ(narrow, "");
    narrow = "stale";
    // A null source is accepted only with length 0. On failure the output is still cleared, so no
    // stale text stays behind.
    EXPECT_FALSE(wideToMultiByte(nullptr, 2, narrow));
    EXPECT_EQ(narrow, "");
}

TEST(PasswordDecoder, NullValueIsAnEmptyPassword)
{
    CComBSTR out;
    out.Attach(decryptString(nullptr));
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_EQ(decryptVersion(), 600);
}

TEST(PasswordDecoder, TooSmallABufferAsksForTheBytesNeeded)
{
    // Each form with no room at all, then with one byte too few: the count comes back as the bytes
    // needed (n + 3 for armour, the text's length for raw bytes), and that much room decodes it.
    struct Case { std::string text; UINT needed; UINT decoded; };
    const Case cases[] = {
        {scrambled(u"pw", 600, true, true), 4 + 3, 4},
        {scrambled(u"pw", 514, true, false), 4 + 3, 4},
        {"not armour", 10, 10},
        {"z", 1, 1},
    };
    for (const Case& c : cases)
    {
        const auto length = static_cast<UINT>(c.text.size());
        // For "z" both sizes are 0, since it needs a single byte.
        for (UINT given : {0u, c.needed - 1})
        {
            std::string buffer(given, '\0');
            UINT count = given;
            EXPECT_FALSE(decodeBuffer(c.text.data(), length, reinterpret_cast<BYTE*>(buffer.data()), &count)) << c.text;
            EXPECT_EQ(count, c.needed) << c.text << " in " << given;
        }
        std::string buffer(c.needed, '\0');
        // The count carries the room going in, and coming out the bytes needed on failure or the
        // bytes decoded on success: for "pw" 7 goes in and 4 comes out.
        UINT count = c.needed;
        EXPECT_TRUE(decodeBuffer(c.text.data(), length, reinterpret_cast<BYTE*>(buffer.data()), &count)) << c.text;
        EXPECT_EQ(count, c.decoded) << c.text;
    }
}
