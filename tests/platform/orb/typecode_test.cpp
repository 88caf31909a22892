// TypeCodes from their CDR text and back, comparison, lazy constants; and Anys of basic values.
#include "orb/corba.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A little-endian CDR writer independent of the ORB's, for building encapsulations by hand.
struct Enc {
    std::vector<CORBA_Octet> b{1, 0, 0, 0};
    void align4()
    {
        while (b.size() % 4)
            b.push_back(0);
    }
    void u32(CORBA_ULong v)
    {
        align4();
        for (int i = 0; i < 4; ++i)
            b.push_back(CORBA_Octet(v >> (8 * i)));
    }
    void str(const std::string& s)
    {
        u32(CORBA_ULong(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // A nested encapsulation: its length first, then its octets.
    void encap(const Enc& e)
    {
        u32(CORBA_ULong(e.b.size()));
        b.insert(b.end(), e.b.begin(), e.b.end());
    }
    std::string hex() const
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (CORBA_Octet o : b) {
            s += digits[o >> 4];
            s += digits[o & 15];
        }
        return s;
    }
};

// alias Octets = sequence<octet>
Enc octetsAlias()
{
    Enc seq;
    seq.u32(CORBA_tk_octet);
    seq.u32(0);
    Enc alias;
    alias.str("IDL:OrbTest/Octets:1.0");
    alias.str("Octets");
    alias.u32(CORBA_tk_sequence);
    alias.encap(seq);
    Enc tc;
    tc.u32(CORBA_tk_alias);
    tc.encap(alias);
    return tc;
}

// struct Err { sequence<Err> children; long code; wstring text; }, the recursion as an indirection
Enc recursiveStruct()
{
    Enc st;
    st.str("IDL:OrbTest/Err:1.0");
    st.str("Err");
    st.u32(3);
    st.str("children");
    st.u32(CORBA_tk_sequence);
    Enc seq;
    seq.u32(0xffffffff);
    // The offset runs from its own position back to the structure's kind at octet 4: the offset
    // lies at 12 (byte order, kind, length) + the structure's parameters so far + 4 (the sequence's
    // length) + 4 (its byte order) + 4 (the indirection kind).
    CORBA_Long offset = 4 - CORBA_Long(12 + st.b.size() + 12);
    seq.u32(CORBA_ULong(offset));
    seq.u32(0);
    st.encap(seq);
    st.str("code");
    st.u32(CORBA_tk_long);
    st.str("text");
    st.u32(CORBA_tk_wstring);
    st.u32(0);
    Enc tc;
    tc.u32(CORBA_tk_struct);
    tc.encap(st);
    return tc;
}

std::vector<CORBA_Octet> encapsulationOf(CORBA_TypeCode_ptr tc)
{
    OBBuffer buf;
    OBWriteCursor out(buf, 0);
    OBMarshal(CORBA_Octet(1), out);
    OBMarshal(tc, out);
    return std::vector<CORBA_Octet>(buf.data(), buf.data() + out.offset());
}

}  // namespace

TEST(TypeCode, AliasOfSequenceReadsAndWritesBackTheSameOctets)
{
    Enc text = octetsAlias();
    EXPECT_EQ(text.b.size(), 76u);
    CORBA_TypeCode_var tc = CORBA_TypeCode::_OB_fromHex(text.hex().c_str());
    EXPECT_EQ(tc->kind(), CORBA_tk_alias);
    EXPECT_STREQ(tc->id(), "IDL:OrbTest/Octets:1.0");
    EXPECT_STREQ(tc->name(), "Octets");
    CORBA_TypeCode_ptr seq = tc->content_type();
    EXPECT_EQ(seq->kind(), CORBA_tk_sequence);
    EXPECT_EQ(seq->length(), 0u);
    EXPECT_EQ(seq->content_type()->kind(), CORBA_tk_octet);
    EXPECT_EQ(encapsulationOf(tc), text.b);
    EXPECT_THROW(seq->member_count(), CORBA_BAD_OPERATION);
}

TEST(TypeCode, RecursionIsAnIndirectionBackToTheEnclosingStructure)
{
    Enc text = recursiveStruct();
    CORBA_TypeCode_var tc = CORBA_TypeCode::_OB_fromHex(text.hex().c_str());
    ASSERT_EQ(tc->kind(), CORBA_tk_struct);
    EXPECT_EQ(tc->member_count(), 3u);
    EXPECT_STREQ(tc->member_name(2), "text");
    CORBA_TypeCode_ptr element = tc->member_type(0)->content_type();
    EXPECT_TRUE(element->equal(tc));
    EXPECT_EQ(encapsulationOf(tc), text.b);

    // Written on its own, the member sequence carries the whole structure, whose recursion then
    // points back at the sequence: still the same type.
    std::vector<CORBA_Octet> member = encapsulationOf(tc->member_type(0));
    OBReadCursor in(member.data(), CORBA_ULong(member.size()), 1);
    CORBA_TypeCode_ptr again = nullptr;
    OBUnmarshal(again, in, false);
    CORBA_TypeCode_var holder(again);
    EXPECT_TRUE(again->equal(tc->member_type(0)));
    EXPECT_TRUE(again->content_type()->equal(tc));
}

TEST(TypeCode, EqualLooksAtEverythingEquivalentThroughAliasesAndIds)
{
    CORBA_TypeCode_var alias = CORBA_TypeCode::_OB_fromHex(octetsAlias().hex().c_str());
    CORBA_TypeCode_ptr seq = alias->content_type();
    EXPECT_FALSE(alias->equal(seq));
    EXPECT_TRUE(alias->equivalent(seq));
    EXPECT_FALSE(alias->equivalent(CORBA__tc_long));
    Enc renamed = recursiveStruct();
    std::string text = renamed.hex();
    CORBA_TypeCode_var a = CORBA_TypeCode::_OB_fromHex(text.c_str());
    // "Err" becomes "Erx": same id and structure, another name.
    size_t at = text.find("45727200");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 8, "45727800");
    CORBA_TypeCode_var b = CORBA_TypeCode::_OB_fromHex(text.c_str());
    EXPECT_FALSE(a->equal(b));
    EXPECT_TRUE(a->equivalent(b));
}

TEST(TypeCode, MalformedTextsAreRefused)
{
    std::string good = recursiveStruct().hex();
    EXPECT_THROW(CORBA_TypeCode::_OB_fromHex("0100000"), CORBA_BAD_PARAM);
    EXPECT_THROW(CORBA_TypeCode::_OB_fromHex("01000000zz000000"), CORBA_BAD_PARAM);
    EXPECT_THROW(CORBA_TypeCode::_OB_fromHex(good.substr(0, good.size() - 16).c_str()), CORBA_MARSHAL);
    EXPECT_THROW(CORBA_TypeCode::_OB_fromHex("0100000063000000"), CORBA_MARSHAL);  // kind 99
    // an indirection that points forward
    EXPECT_THROW(CORBA_TypeCode::_OB_fromHex("0100000013000000100000000100000000ffffff0800000000000000"),
                 CORBA_MARSHAL);
}

TEST(TypeCodeConst, BuiltOnceOnFirstUseEvenFromManyThreads)
{
    std::string text = recursiveStruct().hex();
    OBTypeCodeConst lazy(text.c_str());
    EXPECT_FALSE(lazy.built());
    std::vector<CORBA_TypeCode_ptr> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = lazy; });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(lazy.built());
    for (CORBA_TypeCode_ptr p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->_OB_getRef(), 1);  // the constant's own count
    EXPECT_EQ(lazy->kind(), CORBA_tk_struct);
}

TEST(Any, BasicValuesInsertExtractCopyAndEncode)
{
    CORBA_Any a;
    EXPECT_EQ(a.type()->kind(), CORBA_tk_null);
    a <<= CORBA_Double(2.5);
    CORBA_Double d = 0;
    CORBA_Long l = 0;
    EXPECT_TRUE(a >>= d);
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(a >>= l);

    CORBA_Any s;
    s <<= static_cast<const CORBA_WChar*>(u"\u00e9t\u00e9");
    CORBA_Any copy(s);
    s <<= CORBA_Any::from_boolean(2);
    const CORBA_WChar* w = nullptr;
    ASSERT_TRUE(copy >>= w);
    EXPECT_EQ(std::u16string(w), u"\u00e9t\u00e9");
    CORBA_Boolean b = 0;
    EXPECT_TRUE(s >>= CORBA_Any::to_boolean(b));
    EXPECT_EQ(b, 2);

    // Through CDR and back, with the TypeCode in front.
    CORBA_ULong count = 0;
    OBMarshalCount(copy, count);
    OBBuffer buf(count);
    OBWriteCursor out(buf, 0);
    OBMarshal(copy, out);
    EXPECT_EQ(out.offset(), count);
    OBReadCursor in(buf, 0);
    CORBA_Any back;
    OBUnmarshal(back, in, false);
    ASSERT_TRUE(back >>= w);
    EXPECT_EQ(std::u16string(w), u"\u00e9t\u00e9");
}

TEST(Any, TypeGivenOutStaysValidWhileTheAnyHoldsAnEquivalentType)
{
    // As after decoding: the Any holds the only count of its TypeCode.
    CORBA_Any any;
    {
        CORBA_TypeCode_var received = CORBA_TypeCode::_OB_fromHex(octetsAlias().hex().c_str());
        any.replace(received, nullptr, CORBA_FALSE);
    }
    CORBA_TypeCode_ptr held = any.type();
    // A typed extraction installs the decoded value under the extractor's own, equivalent TypeCode.
    CORBA_TypeCode_var extractors = CORBA_TypeCode::_OB_fromHex(octetsAlias().hex().c_str());
    any.replace(extractors, nullptr, CORBA_FALSE);
    EXPECT_EQ(any.type(), extractors.in());
    EXPECT_STREQ(held->id(), "IDL:OrbTest/Octets:1.0");  // freed memory under the address sanitizer
    EXPECT_EQ(held->content_type()->kind(), CORBA_tk_sequence);
    // Back and forth between the two keeps one of each, and a type of another kind ends them.
    any.replace(held, nullptr, CORBA_FALSE);
    any.replace(extractors, nullptr, CORBA_FALSE);
    EXPECT_EQ(extractors->_OB_getRef(), 2);
    any <<= CORBA_Long(5);
    EXPECT_EQ(extractors->_OB_getRef(), 1);
}

TEST(Any, OwnedConstructedValueNeedsItsDescriptor)
{
    CORBA_TypeCode_var tc = CORBA_TypeCode::_OB_fromHex(recursiveStruct().hex().c_str());
    CORBA_Any a;
    int dummy = 0;
    EXPECT_THROW(a.replace(tc, &dummy, CORBA_TRUE), CORBA_BAD_PARAM);
    EXPECT_EQ(a.type()->kind(), CORBA_tk_null);
    EXPECT_TRUE(a.check_type(CORBA__tc_null));
}

TEST(Any, TruncatedOrCorruptedEncodingsNeverReadPastTheEnd)
{
    // A valid Any: the recursive structure's TypeCode, then a value with one child.
    Enc text = recursiveStruct();
    std::vector<CORBA_Octet> valid(text.b.begin() + 4, text.b.end());  // without the byte-order octet
    Enc value;
    value.b.clear();
    auto u32 = [&](CORBA_ULong v) {
        while ((valid.size() + value.b.size()) % 4)
            value.b.push_back(0);
        for (int i = 0; i < 4; ++i)
            value.b.push_back(CORBA_Octet(v >> (8 * i)));
    };
    u32(1);  // one child
    u32(0);  // ... without children
    u32(5);
    u32(4);
    value.b.insert(value.b.end(), {0, 'a', 0, 'b'});
    u32(7);
    u32(0);
    valid.insert(valid.end(), value.b.begin(), value.b.end());

    auto decode = [](const std::vector<CORBA_Octet>& octets) {
        OBBuffer buf(CORBA_ULong(octets.size()));
        if (!octets.empty())
            std::memcpy(buf.data(), octets.data(), octets.size());
        OBReadCursor in(buf, 0);
        CORBA_Any any;
        OBUnmarshal(any, in, false);
        // What was accepted must also encode again.
        CORBA_ULong count = 0;
        OBMarshalCount(any, count);
        OBBuffer out(count);
        OBWriteCursor w(out, 0);
        OBMarshal(any, w);
        return w.offset() == count;
    };
    EXPECT_TRUE(decode(valid));
    for (size_t n = 0; n < valid.size(); ++n)
        EXPECT_THROW(decode(std::vector<CORBA_Octet>(valid.begin(), valid.begin() + n)), CORBA_MARSHAL) << n;
    for (size_t i = 0; i < valid.size(); ++i) {
        for (CORBA_Octet flip : {CORBA_Octet(0xff), CORBA_Octet(0x80), CORBA_Octet(0x01)}) {
            std::vector<CORBA_Octet> bad = valid;
            bad[i] ^= flip;
            try {
                EXPECT_TRUE(decode(bad));
            } catch (const CORBA_SystemException&) {
            }
        }
    }
}
