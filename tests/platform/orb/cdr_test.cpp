// CDR encoding of primitives, strings and sequences: alignment from the origin, both byte orders,
// and decoders that refuse to read past the octets they were given.
#include "orb/corba.h"
#include "orb/jtc.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

// Exercises the encoding layer without a network: values pass through a size pass, a write pass
// and a read pass over one buffer, or hand-made octets go straight into a read cursor. The size
// pass has to predict the offset where the write pass stops, since the buffer is allocated by it.
// The last tests turn to sequence ownership, the mapping of repository ids to exception classes,
// and the nesting of thread adoption. The tests share no variables and can run in any order.
TEST(Cdr, SizePassMatchesWritePassWithAlignmentFromOrigin)
{
    CORBA_ULong count = 1;  // one octet already in the message
    OBMarshalCount(CORBA_Double(0), count);
    OBMarshalCount(CORBA_Short(0), count);
    OBMarshalCount(u"ab", count);
    OBMarshalCount(CORBA_Octet(0), count);
    OBMarshalCount(CORBA_LongLong(0), count);

    OBBuffer buf(count);
    // Writing starts at offset 1, as the count did. Padding depends on the absolute offset, so
    // another start would give other gaps and a different end.
    OBWriteCursor out(buf, 1);
    OBMarshal(CORBA_Double(1.5), out);
    OBMarshal(CORBA_Short(-2), out);
    OBMarshal(u"ab", out);
    OBMarshal(CORBA_Octet(7), out);
    OBMarshal(CORBA_LongLong(-9), out);
    EXPECT_EQ(out.offset(), count);
    // Offset 1 is padded by 7 to 8, and the double ends at 16, the short at 18. Two more octets of
    // padding lead to the string's byte count at 20, its two units end at 28, the octet at 29, and
    // 3 of padding put the last value at 32, ending at 40. No terminator is sent for the wide
    // string.
    EXPECT_EQ(count, 1u + 7 + 8 + 2 + 2 + 4 + 4 + 1 + 3 + 8);

    OBReadCursor in(buf, 1);
    CORBA_Double d;
    CORBA_Short s;
    CORBA_WString_var w;
    CORBA_Octet o;
    CORBA_LongLong ll;
    OBUnmarshal(d, in, false);
    OBUnmarshal(s, in, false);
    OBUnmarshal(w, in, false);
    OBUnmarshal(o, in, false);
    OBUnmarshal(ll, in, false);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(std::u16string(w.in()), u"ab");
    EXPECT_EQ(o, 7);
    EXPECT_EQ(ll, -9);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Cdr, SwappedDecodingReadsTheOtherByteOrder)
{
    const CORBA_Octet big[] = {0x12, 0x34, 0, 0, 0x01, 0x02, 0x03, 0x04};
    OBReadCursor in(big, sizeof big);
    CORBA_UShort us;
    CORBA_ULong ul;
    // The octets are big-endian, so swapping is asked for just on a little-endian host. The two
    // zero octets are padding that the cursor must skip to reach the long at offset 4.
    OBUnmarshal(us, in, std::endian::native == std::endian::little);
    OBUnmarshal(ul, in, std::endian::native == std::endian::little);
    EXPECT_EQ(us, 0x1234);
    EXPECT_EQ(ul, 0x01020304u);
}

TEST(Cdr, WideStringsHonourByteOrderMarkAndDefaultToBigEndian)
{
    struct Case {
        std::vector<CORBA_Octet> wire;
        std::u16string expected;
    };
    // The leading four octets count octets, not characters, and include the mark: 6 is a 2-octet
    // mark plus two units. In the third case the mark makes the text little-endian although the
    // count before it is big-endian.
    const Case cases[] = {
        {{0, 0, 0, 4, 0x04, 0x1f, 0x00, 0x41}, u"\u041fA"},
        {{0, 0, 0, 6, 0xfe, 0xff, 0x04, 0x1f, 0x00, 0x41}, u"\u041fA"},
        {{0, 0, 0, 6, 0xff, 0xfe, 0x1f, 0x04, 0x41, 0x00}, u"\u041fA"},
        {{0, 0, 0, 0}, u""},
    };
    for (const Case& c : cases) {
        OBReadCursor in(c.wire.data(), CORBA_ULong(c.wire.size()));
        CORBA_WChar* s = nullptr;
        OBUnmarshal(s, in, std::endian::native == std::endian::little);
        EXPECT_EQ(std::u16string(s), c.expected);
        CORBA_wstring_free(s);
    }
}

TEST(Cdr, AWideStringStartingWithWhatReadsAsAByteOrderMarkIsSentBehindOne)
{
    struct Case {
        std::u16string text;
        std::vector<CORBA_Octet> wire;  // after the byte count
    };
    // A leading U+FEFF or U+FFFE would be taken for a mark and lost, so FE FF is put before it:
    // three units become 8 octets, not 6. In the third case the unit comes second, where it cannot
    // be mistaken, and nothing is added.
    const Case cases[] = {
        {u"\ufeffab", {0xfe, 0xff, 0xfe, 0xff, 0, 'a', 0, 'b'}},
        {u"\ufffea", {0xfe, 0xff, 0xff, 0xfe, 0, 'a'}},
        {u"a\ufeff", {0, 'a', 0xfe, 0xff}},
        {u"\ufeff", {0xfe, 0xff, 0xfe, 0xff}},
    };
    for (const Case& c : cases) {
        const CORBA_WChar* text = c.text.c_str();
        CORBA_ULong count = 0;
        OBMarshalCount(text, count);
        OBBuffer buf;
        OBWriteCursor out(buf, 0);
        OBMarshal(text, out);
        ASSERT_EQ(out.offset(), count);
        // Asserted, not just expected, because the next line copies the octets from 4 up to count
        // out of the buffer.
        ASSERT_EQ(count, 4 + c.wire.size());
        EXPECT_EQ(std::vector<CORBA_Octet>(buf.data() + 4, buf.data() + count), c.wire);
        OBReadCursor in(buf, 0);
        CORBA_WChar* back = nullptr;
        OBUnmarshal(back, in, false);
        EXPECT_EQ(std::u16string(back), c.text);
        CORBA_wstring_free(back);
    }
    // A wide character is one unit in two octets, even U+FEFF.
    OBBuffer buf;
    OBWriteCursor out(buf, 0);
    OBMarshal(CORBA_WChar(0xfeff), out);
    OBReadCursor in(buf, 0);
    CORBA_WChar c = 0;
    OBUnmarshal(c, in, false);
    EXPECT_EQ(c, 0xfeff);
}

TEST(Cdr, DecodersRaiseMarshalInsteadOfReadingPastTheEnd)
{
    const CORBA_Octet stringPastEnd[] = {0, 0, 0, 0xff, 'a', 'b', 0};
    const CORBA_Octet stringWithoutNul[] = {0, 0, 0, 2, 'a', 'b'};
    const CORBA_Octet oddWide[] = {0, 0, 0, 3, 0, 'a', 0};
    const CORBA_Octet shortLong[] = {0, 0, 0};
    const CORBA_Octet hugeCount[] = {0x7f, 0xff, 0xff, 0xff, 1, 2, 3, 4};
    // The counts above are big-endian. Read in the wrong order, the 2 of stringWithoutNul would
    // become 0x02000000 and fail for its length, never reaching the missing terminator.
    bool swap = std::endian::native == std::endian::little;

    {
        OBReadCursor in(stringPastEnd, sizeof stringPastEnd);
        char* s = nullptr;
        EXPECT_THROW(OBUnmarshal(s, in, swap), CORBA_MARSHAL);
        // The count claims 255 octets where 3 are left. The pointer stays null after the throw, so
        // the caller has nothing to free.
        EXPECT_EQ(s, nullptr);
    }
    {
        OBReadCursor in(stringWithoutNul, sizeof stringWithoutNul);
        CORBA_String_var s;
        EXPECT_THROW(OBUnmarshal(s, in, swap), CORBA_MARSHAL);
    }
    {
        OBReadCursor in(oddWide, sizeof oddWide);
        CORBA_WString_var s;
        EXPECT_THROW(OBUnmarshal(s, in, swap), CORBA_MARSHAL);
    }
    {
        OBReadCursor in(shortLong, sizeof shortLong);
        CORBA_Long l;
        EXPECT_THROW(OBUnmarshal(l, in, swap), CORBA_MARSHAL);
    }
    {
        OBReadCursor in(hugeCount, sizeof hugeCount);
        OBFixSeq<CORBA_Short> seq;
        // The count 0x7fffffff would need 4294967294 octets of shorts where 4 are left. It has to
        // be refused before the sequence grows, which the length of 0 below confirms.
        EXPECT_THROW(OBUnmarshal(seq, in, swap), CORBA_MARSHAL);
        EXPECT_EQ(seq.length(), 0u);
    }
}

TEST(Sequence, GrowingDefaultConstructsAndCopiesAreDeep)
{
    OBWStrSeq seq;
    EXPECT_EQ(seq.maximum(), 0u);
    EXPECT_TRUE(seq.release());
    seq.length(2);
    EXPECT_EQ(seq[1].in(), nullptr);
    seq[0] = static_cast<const CORBA_WChar*>(u"x");
    OBWStrSeq copy(seq);
    // Different addresses with equal text show that the copy holds its own string, so both
    // sequences can free theirs.
    EXPECT_NE(copy[0].in(), seq[0].in());
    EXPECT_EQ(std::u16string(copy[0].in()), u"x");
    seq.length(5);
    EXPECT_EQ(std::u16string(seq[0].in()), u"x");
    EXPECT_EQ(seq[4].in(), nullptr);
}

TEST(Exceptions, ReasonAdoptedOrCopiedAndRepositoryIdsMapToClasses)
{
    CORBA_UNKNOWN adopted(CORBA_string_dup("gone"), 3, CORBA_COMPLETED_MAYBE);
    EXPECT_STREQ(adopted.reason(), "gone");
    EXPECT_EQ(adopted.minor(), 3u);
    EXPECT_EQ(adopted.completed(), CORBA_COMPLETED_MAYBE);
    EXPECT_THROW(OBThrowSystemException("IDL:omg.org/CORBA/BAD_OPERATION:1.0", 1, CORBA_COMPLETED_NO),
                 CORBA_BAD_OPERATION);
    try {
        // An id with no class of its own ends as CORBA_UNKNOWN, but the minor code and completion
        // status must survive the mapping.
        OBThrowSystemException("IDL:example/Unheard:1.0", 7, CORBA_COMPLETED_YES);
        FAIL();
    } catch (const CORBA_UNKNOWN& e) {
        EXPECT_EQ(e.minor(), 7u);
        EXPECT_EQ(e.completed(), CORBA_COMPLETED_YES);
    }
}

TEST(Jtc, AdoptionNestsAndNeedsNoInitialize)
{
    EXPECT_FALSE(JTCAdoptCurrentThread::adopted());
    {
        JTCAdoptCurrentThread outer;
        EXPECT_FALSE(JTCAdoptCurrentThread::adopted());
        auto init = std::make_unique<JTCInitialize>();
        {
            JTCAdoptCurrentThread inner;
            EXPECT_EQ(JTCAdoptCurrentThread::depth(), 2u);
            EXPECT_TRUE(JTCAdoptCurrentThread::adopted());
            // Dropping the initializer inside the inner scope makes both adoptions end without it.
            // The depth must still count down from 2 to 1 to 0, while adopted() turns false at
            // once.
            init.reset();
            EXPECT_FALSE(JTCAdoptCurrentThread::adopted());
        }
        EXPECT_EQ(JTCAdoptCurrentThread::depth(), 1u);
    }
    EXPECT_EQ(JTCAdoptCurrentThread::depth(), 0u);
}
