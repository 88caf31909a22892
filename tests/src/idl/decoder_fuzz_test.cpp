// Decoders of every value a reply can carry, fed valid encodings cut short and corrupted, and a few
// hostile ones: they raise the ORB's system exceptions (CORBA_MARSHAL for what the octets cannot
// hold) and never read past the octets, allocate what the message could not hold or recurse without
// bound. Run under the asan preset to see the reads.
#include "interop_fixture.h"

#include <functional>

namespace {

enum class Outcome { decoded, marshal, otherSystemException };

template <class T>
Outcome decode(const CORBA_Octet* data, size_t length)
{
    try {
        T value;
        OBReadCursor in(data, static_cast<CORBA_ULong>(length));
        OBUnmarshal(value, in, false);
        return Outcome::decoded;
    } catch (const CORBA_MARSHAL&) {
        return Outcome::marshal;
    } catch (const CORBA_SystemException&) {
        return Outcome::otherSystemException;
    }
}

// Positions to try: all of the first octets, then a stride through the rest.
std::vector<size_t> positions(size_t size)
{
    std::vector<size_t> result;
    for (size_t i = 0; i < size; i += (i < 256 ? 1 : 89))
        result.push_back(i);
    return result;
}

template <class T>
void fuzz(const char* name, unsigned seed)
{
    Sampler s(seed);
    T value;
    fill(value, s);
    const std::vector<CORBA_Octet> wire = encoded(value);
    ASSERT_EQ(decode<T>(wire.data(), wire.size()), Outcome::decoded) << name;

    // A value cut short is never complete: each prefix lacks octets the decoder must read.
    for (size_t cut : positions(wire.size())) {
        std::vector<CORBA_Octet> prefix(wire.begin(), wire.begin() + cut);
        EXPECT_EQ(decode<T>(prefix.data(), prefix.size()), Outcome::marshal) << name << " cut at " << cut;
    }

    // A corrupted octet may still decode (a different value) or raise a system exception.
    for (size_t at : positions(wire.size())) {
        for (CORBA_Octet bad : {CORBA_Octet(0xff), CORBA_Octet(0x7f), CORBA_Octet(0x00), CORBA_Octet(0x41)}) {
            std::vector<CORBA_Octet> corrupted(wire);
            corrupted[at] = bad;
            decode<T>(corrupted.data(), corrupted.size());
        }
    }
}

TEST(IdlDecoderFuzz, ReplyValuesCutShortOrCorrupted)
{
    fuzz<ZMA_ZMAktlov_ErrorInfo>("ErrorInfo", 1);
    fuzz<ZMA_ZMAktlov_SeqOctet>("SeqOctet", 2);
    fuzz<ZMA_ZMAjavaserver_JavaServerErrorInfo>("JavaServerErrorInfo", 3);
    fuzz<ZMA_ZMAdbdll_DbErrorInfo>("DbErrorInfo", 4);
    fuzz<ZMA_ZMAdbdll_DbLogonInfo>("DbLogonInfo", 5);
    fuzz<ZMA_ZMAdbdll_DbTableInfo>("DbTableInfo", 6);
    fuzz<ZMA_ZMAdbdll_DbFieldInfo>("DbFieldInfo", 7);
    fuzz<ZMA_ZMAdbdll_DbBindingHandle>("DbBindingHandle", 8);
    fuzz<ZMA_ZMAdbdll_DbServerFunctionSupportInfo>("DbServerFunctionSupportInfo", 9);
    fuzz<ZMA_ZMAdbdll_SeqDbTableInfos>("SeqDbTableInfos", 10);
    fuzz<ZMA_ZMAdbdll_SeqDbParameterInfos>("SeqDbParameterInfos", 11);
    fuzz<ZMA_ZMAdbdll_SeqDbFieldInfos>("SeqDbFieldInfos", 12);
    fuzz<ZMA_ZMAdbdll_SeqDbIndexInfos>("SeqDbIndexInfos", 13);
    fuzz<ZMA_ZMAdbdll_SeqDbForeignKeyInfos>("SeqDbForeignKeyInfos", 14);
    fuzz<ZMA_ZMAdbdll_SeqDbValues>("SeqDbValues", 15);
    fuzz<ZMA_ZMAdbdll_SeqRowData>("SeqRowData", 16);
    fuzz<ZMA_ZMAdbdll_DbQueryDefinition1>("DbQueryDefinition1", 17);
    fuzz<ZMA_ZMAdbdll_DbQueryDefinition2>("DbQueryDefinition2", 18);
}

std::vector<CORBA_Octet> ulongs(std::initializer_list<CORBA_ULong> values)
{
    OBBuffer buffer(0);
    OBWriteCursor out(buffer, 0);
    for (CORBA_ULong v : values)
        OBMarshal(v, out);
    return std::vector<CORBA_Octet>(buffer.data(), buffer.data() + out.offset());
}

TEST(IdlDecoderFuzz, CountsBeyondTheMessageAreRejectedBeforeAllocating)
{
    struct Case {
        const char* name;
        std::function<Outcome(const std::vector<CORBA_Octet>&)> decode;
        std::vector<CORBA_Octet> wire;
    };
    auto as = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [](const std::vector<CORBA_Octet>& w) { return decode<T>(w.data(), w.size()); };
    };
    const Case cases[] = {
        {"childError", as((ZMA_ZMAdbdll_DbErrorInfo*)nullptr), ulongs({0x40000000, 0, 0, 0})},
        {"rows", as((ZMA_ZMAdbdll_SeqRowData*)nullptr), ulongs({1, 0xfffffff0})},
        {"row values", as((ZMA_ZMAdbdll_SeqRowData*)nullptr), ulongs({0x3fffffff})},
        {"blob branch", as((ZMA_ZMAdbdll_RowData*)nullptr), ulongs({1, 14, 0x7fffffff})},
        {"qualifiers", as((ZMA_ZMAdbdll_SeqDbTableInfos*)nullptr), ulongs({1, 0, 0, 0, 0, 0, 0x20000000})},
        {"servant error", as((ZMA_ZMAktlov_ErrorInfo*)nullptr), ulongs({0xffffffff})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.wire), Outcome::marshal) << c.name;
}

TEST(IdlDecoderFuzz, NestingDeeperThanTheBoundIsRejected)
{
    // Each level claims one child; the decoder would recurse once per level.
    std::vector<CORBA_ULong> levels(100000, 1);
    OBBuffer buffer(0);
    OBWriteCursor out(buffer, 0);
    for (CORBA_ULong v : levels)
        OBMarshal(v, out);
    const std::vector<CORBA_Octet> wire(buffer.data(), buffer.data() + out.offset());
    EXPECT_EQ(decode<ZMA_ZMAdbdll_DbErrorInfo>(wire.data(), wire.size()), Outcome::marshal);
    EXPECT_EQ(decode<ZMA_ZMAktlov_ErrorInfo>(wire.data(), wire.size()), Outcome::marshal);
    EXPECT_EQ(decode<ZMA_ZMAjavaserver_JavaServerErrorInfo>(wire.data(), wire.size()), Outcome::marshal);
}

}  // namespace
