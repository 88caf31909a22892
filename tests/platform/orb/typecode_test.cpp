// TypeCodes from their CDR text and back, comparison, lazy constants; and Anys of basic values.
#include "orb/corba.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// Writes TypeCodes and values into one little-endian stream, nested encapsulations in place, so
// that an indirection can name the absolute position of a TypeCode written before it.
class Stream {
public:
    // Pads to `n` from the current encapsulation's start (the stream's start at the top).
    void align(size_t n)
    {
        while ((m_b.size() - m_origins.back()) % n)
            m_b.push_back(0);
    }
    void u32(CORBA_ULong v)
    {
        align(4);
        for (int i = 0; i < 4; ++i)
            m_b.push_back(CORBA_Octet(v >> (8 * i)));
    }
    void str(const std::string& s)
    {
        u32(CORBA_ULong(s.size() + 1));
        m_b.insert(m_b.end(), s.begin(), s.end());
        m_b.push_back(0);
    }
    // A TypeCode's kind; returns its position, which indirections name.
    size_t kind(CORBA_ULong k)
    {
        align(4);
        size_t at = m_b.size();
        u32(k);
        return at;
    }
    void indirection(size_t target)
    {
        u32(0xffffffff);
        u32(CORBA_ULong(CORBA_Long(target) - CORBA_Long(m_b.size())));
    }
    void open()
    {
        u32(0);  // the length, set by close
        m_lengths.push_back(m_b.size() - 4);
        m_origins.push_back(m_b.size());
        m_b.push_back(1);
    }
    void close()
    {
        CORBA_ULong length = CORBA_ULong(m_b.size() - m_origins.back());
        std::memcpy(&m_b[m_lengths.back()], &length, 4);
        m_lengths.pop_back();
        m_origins.pop_back();
    }
    // struct <name> with no members yet: the caller writes the count and members, then close().
    size_t openStruct(const std::string& name)
    {
        size_t at = kind(CORBA_tk_struct);
        open();
        str("IDL:" + name + ":1.0");
        str(name);
        return at;
    }
    const std::vector<CORBA_Octet>& octets() const { return m_b; }

private:
    std::vector<CORBA_Octet> m_b;
    std::vector<size_t> m_origins{0};
    std::vector<size_t> m_lengths;
};

OBBuffer bufferOf(const std::vector<CORBA_Octet>& octets)
{
    OBBuffer buf(CORBA_ULong(octets.size()));
    if (!octets.empty())
        std::memcpy(buf.data(), octets.data(), octets.size());
    return buf;
}

// Decodes a TypeCode from the stream; raises what the decoder raises.
void decodeTypeCode(const Stream& s)
{
    OBBuffer buf = bufferOf(s.octets());
    OBReadCursor in(buf, 0);
    CORBA_TypeCode_ptr tc = nullptr;
    OBUnmarshal(tc, in, false);
    OBRelease(tc);
}

// Decodes an Any from the stream, encodes it again and returns the octets of its value.
size_t decodeAndEncodeAny(const Stream& s)
{
    OBBuffer buf = bufferOf(s.octets());
    OBReadCursor in(buf, 0);
    CORBA_Any any;
    OBUnmarshal(any, in, false);
    EXPECT_EQ(in.offset(), buf.length());
    CORBA_ULong count = 0;
    OBMarshalCount(any, count);
    OBBuffer again(count);
    OBWriteCursor out(again, 0);
    OBMarshal(any, out);
    EXPECT_EQ(out.offset(), count);
    return any._OB_encoded() ? any._OB_encoded()->length() : 0;
}

// struct Empty {}, the zero-size element of the cases below.
size_t writeEmptyStruct(Stream& s)
{
    size_t at = s.openStruct("Empty");
    s.u32(0);
    s.close();
    return at;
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

TEST(TypeCode, IndirectionsNameCompleteTypeCodesOrRecurseThroughASequence)
{
    struct Case {
        const char* name;
        std::function<void(Stream&)> write;
    };
    const Case refused[] = {
        {"alias of a union discriminated by the alias",
         [](Stream& s) {
             size_t alias = s.kind(CORBA_tk_alias);
             s.open();
             s.str("IDL:A:1.0");
             s.str("A");
             s.kind(CORBA_tk_union);
             s.open();
             s.str("IDL:U:1.0");
             s.str("U");
             s.indirection(alias);
             s.u32(CORBA_ULong(-1));
             s.u32(1);
             s.u32(1);  // the label
             s.str("m");
             s.kind(CORBA_tk_long);
             s.close();
             s.close();
         }},
        {"alias of itself",
         [](Stream& s) {
             size_t alias = s.kind(CORBA_tk_alias);
             s.open();
             s.str("IDL:A:1.0");
             s.str("A");
             s.indirection(alias);
             s.close();
         }},
        {"struct holding itself",
         [](Stream& s) {
             size_t st = s.openStruct("S");
             s.u32(1);
             s.str("self");
             s.indirection(st);
             s.close();
         }},
        {"struct holding an array of itself",
         [](Stream& s) {
             size_t st = s.openStruct("S");
             s.u32(1);
             s.str("selves");
             s.kind(CORBA_tk_array);
             s.open();
             s.indirection(st);
             s.u32(2);
             s.close();
             s.close();
         }},
        {"union whose default index is its member count",
         [](Stream& s) {
             s.kind(CORBA_tk_union);
             s.open();
             s.str("IDL:U:1.0");
             s.str("U");
             s.kind(CORBA_tk_long);
             s.u32(1);  // default index
             s.u32(1);  // one member
             s.u32(7);
             s.str("m");
             s.kind(CORBA_tk_long);
             s.close();
         }},
        {"union discriminated by a string",
         [](Stream& s) {
             s.kind(CORBA_tk_union);
             s.open();
             s.str("IDL:U:1.0");
             s.str("U");
             s.kind(CORBA_tk_string);
             s.u32(0);
             s.u32(CORBA_ULong(-1));
             s.u32(0);
             s.close();
         }},
    };
    for (const Case& c : refused) {
        Stream s;
        c.write(s);
        EXPECT_THROW(decodeTypeCode(s), CORBA_MARSHAL) << c.name;
    }
}

TEST(Any, ValuesOfNoOctetsCostNothingHoweverLargeTheirType)
{
    // Forty levels of struct L<n> { L<n-1> a; L<n-1> b; }, b an indirection to a's TypeCode: a
    // value of 2^40 leaves. Of empty leaves it takes no octets; of long leaves it needs far more
    // octets than the message has.

    Stream tree;
    {
        // Each level's member a is the level below, written in place; member b names it.
        std::function<size_t(int)> level = [&](int n) -> size_t {
            if (n == 0)
                return writeEmptyStruct(tree);
            size_t at = tree.openStruct("L" + std::to_string(n));
            tree.u32(2);
            tree.str("a");
            size_t inner = level(n - 1);
            tree.str("b");
            tree.indirection(inner);
            tree.close();
            return at;
        };
        level(40);
    }
    EXPECT_LT(tree.octets().size(), 4000u);
    EXPECT_EQ(decodeAndEncodeAny(tree), 0u);

    Stream withLongs;
    {
        std::function<size_t(int)> level = [&](int n) -> size_t {
            if (n == 0)
                return withLongs.kind(CORBA_tk_long);
            size_t at = withLongs.openStruct("L" + std::to_string(n));
            withLongs.u32(2);
            withLongs.str("a");
            size_t inner = level(n - 1);
            withLongs.str("b");
            withLongs.indirection(inner);
            withLongs.close();
            return at;
        };
        level(40);
        for (int i = 0; i < 16; ++i)
            withLongs.u32(CORBA_ULong(i));
    }
    EXPECT_THROW(decodeAndEncodeAny(withLongs), CORBA_MARSHAL);

    // Six levels of array[64] of an empty struct: 64^6 elements in a TypeCode of a few octets.
    Stream arrays;
    for (int i = 0; i < 6; ++i) {
        arrays.kind(CORBA_tk_array);
        arrays.open();
    }
    writeEmptyStruct(arrays);
    for (int i = 0; i < 6; ++i) {
        arrays.u32(64);
        arrays.close();
    }
    EXPECT_EQ(decodeAndEncodeAny(arrays), 0u);

    // A sequence of empty structs: only its count travels, and what decodes encodes again.
    Stream empties;
    empties.kind(CORBA_tk_sequence);
    empties.open();
    writeEmptyStruct(empties);
    empties.u32(0);
    empties.close();
    empties.u32(3);
    EXPECT_EQ(decodeAndEncodeAny(empties), 4u);
}

TEST(Any, BoundedSequenceHoldsUpToItsBound)
{
    auto bounded = [](CORBA_ULong count) {
        Stream s;
        s.kind(CORBA_tk_sequence);
        s.open();
        s.kind(CORBA_tk_long);
        s.u32(3);  // the bound
        s.close();
        s.u32(count);
        for (CORBA_ULong i = 0; i < count; ++i)
            s.u32(i);
        return s;
    };
    EXPECT_EQ(decodeAndEncodeAny(bounded(3)), 16u);
    EXPECT_THROW(decodeAndEncodeAny(bounded(4)), CORBA_MARSHAL);
}
