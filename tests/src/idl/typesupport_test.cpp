// The type support of the mapping without a peer: TypeCode texts, encodings the wire contract fixes
// octet for octet, copies, the union's branches and Any conversions.
#include "interop_fixture.h"

#include <cstring>
#include <new>

namespace {

// Takes ints so that numbers and character literals can be mixed in one list; only the low eight
// bits of each are kept.
std::vector<CORBA_Octet> bytes(std::initializer_list<int> list)
{
    std::vector<CORBA_Octet> v;
    for (int b : list)
        v.push_back(static_cast<CORBA_Octet>(b));
    return v;
}

// Looks a constant up by its full name. An unknown name throws with that name as the message, so a
// misspelt entry fails the test that used it.
const TypeCodeEntry& entry(const char* name)
{
    for (const TypeCodeEntry& e : typeCodeTable())
        if (std::strcmp(e.name, name) == 0)
            return e;
    throw std::runtime_error(name);
}

// Decodes without swapping, so `wire` has to be in the host's byte order, and alignment counts
// from its first octet. Octets left over are reported as a test failure, which catches a decoder
// that stops early.
template <class T>
T decoded(const std::vector<CORBA_Octet>& wire)
{
    T value;
    OBReadCursor in(wire.data(), static_cast<CORBA_ULong>(wire.size()));
    OBUnmarshal(value, in, false);
    EXPECT_EQ(in.remaining(), 0u);
    return value;
}

TEST(IdlTypeCodeText, StatedSizes)
{
    struct Case {
        const char* name;
        size_t octets;
    };
    const Case cases[] = {
        {"ZMAktlov::typeCode_SeqOctet", 88},
        {"ZMAdbdll::typeCode_SeqOctet", 88},
        {"ZMAjavaserver::typeCode_JavaServer", 75},
        {"ZMAjavaserver::typeCode_JavaServerError", 156},
        {"ZMAjavaserver::typeCode_JavaServerErrorInfo", 320},
        {"ZMAjavaserver::typeCode_sequence_JavaServerErrorInfo", 336},
    };
    // The texts are hexadecimal, two characters per octet: 88 octets make a text of 176
    // characters.
    for (const Case& c : cases)
        EXPECT_EQ(std::strlen(entry(c.name).text), 2 * c.octets) << c.name;
}

TEST(IdlTypeCodeText, SeqOctetLayout)
{
    // The pieces follow the field boundaries, with padding as pieces of its own. The third one,
    // 4c000000, is little endian for 76, the length of everything after it; with the 12 octets up
    // to there that makes the 88 octets StatedSizes expects.
    const std::string expected = std::string("01000000") + "15000000" + "4c000000" + "01000000" + "1e000000" +
                                 "49444c3a5a4d412f5a4d416b746c6f762f5365714f637465743a312e3000" + "0000" +
                                 "09000000" + "5365714f6374657400" + "000000" + "13000000" + "0c000000" +
                                 "01000000" + "0a000000" + "00000000";
    EXPECT_EQ(entry("ZMAktlov::typeCode_SeqOctet").text, expected);
}

TEST(IdlTypeCodeText, RecursionIsAnIndirectionToTheEnclosingStruct)
{
    struct Case {
        const char* name;
        const char* offset;  // the long after 0xffffffff, little endian
    };
    // An offset is counted back from its own position, so wrapping the struct in a sequence does
    // not change it: DbErrorInfo and its sequence both hold -104.
    const Case cases[] = {
        {"ZMAktlov::typeCode_ErrorInfo", "9cffffff"},                  // -100
        {"ZMAktlov::typeCode_ErrorInfo_TYPE", "9cffffff"},
        {"ZMAdbdll::typeCode_DbErrorInfo", "98ffffff"},                // -104
        {"ZMAdbdll::typeCode_sequence_DbErrorInfo", "98ffffff"},
        {"ZMAjavaserver::typeCode_JavaServerErrorInfo", "84ffffff"},   // -124
        {"ZMAjavaserver::typeCode_sequence_JavaServerErrorInfo", "84ffffff"},
    };
    // Searches for the marker and the offset together, since either alone could also occur
    // elsewhere in the text.
    for (const Case& c : cases)
        EXPECT_NE(std::string(entry(c.name).text).find(std::string("ffffffff") + c.offset), std::string::npos)
            << c.name;
}

TEST(IdlTypeCodeText, NothingIsBuiltBeforeFirstUse)
{
    // In a fresh process of its own: other tests of this process build constants.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The constants have to be inspected before the conversion to CORBA_TypeCode_ptr, because that
    // conversion builds one. The child exits with 0 only if none was built at the start, the
    // conversion gave a TypeCode, and built() then turned true.
    EXPECT_EXIT(
        {
            bool anyBuilt = false;
            for (const TypeCodeEntry& e : typeCodeTable())
                anyBuilt = anyBuilt || e.constant->built();
            OBTypeCodeConst& first = *typeCodeTable().front().constant;
            CORBA_TypeCode_ptr tc = first;
            std::exit(!anyBuilt && tc && first.built() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(IdlTypeCodeText, ConstantsBuildIntoTheirTexts)
{
    for (const TypeCodeEntry& e : typeCodeTable()) {
        // The conversion builds the constant, which keeps its TypeCode, so nothing is released
        // here. The one parsed from the text belongs to the test and is released below.
        CORBA_TypeCode_ptr built = *e.constant;
        ASSERT_NE(built, nullptr) << e.name;
        CORBA_TypeCode_ptr fromText = CORBA_TypeCode::_OB_fromHex(e.text);
        EXPECT_TRUE(built->equal(fromText)) << e.name;
        OBRelease(fromText);
    }
}

TEST(IdlTypeCodeText, DatumValueUnion)
{
    CORBA_TypeCode_ptr tc = ZMA::ZMAdbdll::typeCode_datum_value;
    ASSERT_EQ(tc->kind(), CORBA_tk_union);
    // The discriminator keeps the alias it is declared with in the IDL; it is not resolved to the
    // bare enumeration.
    EXPECT_EQ(tc->discriminator_type()->kind(), CORBA_tk_alias);
    EXPECT_STREQ(tc->discriminator_type()->id(), "IDL:ZMA/ZMAdbdll/col_type_TYPE:1.0");
    // -1 says that the union has no default branch, so a label outside the 23 selects no member.
    EXPECT_EQ(tc->default_index(), -1);
    ASSERT_EQ(tc->member_count(), 23u);
    // Labels equal member positions, which is why the encodings below can write a branch's
    // position as its discriminator.
    for (CORBA_ULong i = 0; i < 23; ++i)
        EXPECT_EQ(tc->member_label(i), static_cast<CORBA_LongLong>(i));
    // The TypeCode carries the IDL name; the C++ accessor of the same branch is _cxx_bool, since
    // bool is a keyword.
    EXPECT_STREQ(tc->member_name(8), "bool");
    EXPECT_STREQ(tc->member_name(22), "null");
}

// --- encodings ---------------------------------------------------------------------------------

TEST(IdlEncoding, SizePassesOfFixedOptionRecords)
{
    ZMA_ZMAdbdll_DbMatchLogonInfoOptions match{7, 1};
    // The count is a running offset, not a size: it starts at 4 and the record's octets are added
    // to it. A long and a boolean add 5, giving 9; a long and an enumeration add 8, giving 12.
    CORBA_ULong count = 4;
    OBMarshalCount(match, count);
    EXPECT_EQ(count, 4u + 5u);
    ZMA_ZMAdbdll_DbFetchTableInfoOptions fetch{7, ZMA_ZMAdbdll_TableType_View};
    count = 4;
    OBMarshalCount(fetch, count);
    EXPECT_EQ(count, 4u + 8u);
}

TEST(IdlEncoding, InitializationInfoBooleanIsOneOctetThenEnumsAligned)
{
    ZMA_ZMAdbdll_DbInitializationInfo info;
    info.structSize = 1;
    info.runtimeLocation = 30;
    info.dllSearchPath = CORBA_wstring_dup(u"a");
    info.tempFilePath = CORBA_wstring_dup(u"");
    // The boolean lands at offset 20, after two longs, a string of 4 + 2 octets, 2 of padding, and
    // an empty string of 4. Three octets of padding bring the enumerations to 24 and 28, for 32 in
    // all.
    info.inThreadSafeMode = 1;
    info.productCode = ZMA_ZMAdbdll_DbProduct_Standard;
    info.OEMMode = ZMA_ZMAdbdll_DbOEMMode_Kelmar;
    // The wide strings are GIOP 1.2: byte count, UTF-16 big endian, no terminator.
    EXPECT_EQ(encoded(info), bytes({1, 0, 0, 0, 30, 0, 0, 0, 2, 0, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                    1, 0, 0, 0, 2, 0, 0, 0}));
    CORBA_ULong count = 0;
    OBMarshalCount(info, count);
    EXPECT_EQ(count, 32u);
}

TEST(IdlEncoding, FetchTableOptionsCountsItsSixFlagsAsOctets)
{
    // The two wide strings are never set; a null string is counted and written like an empty one,
    // as a zero length. That puts countNTablesFirst at offset 24 and nTablesThreshold at 28.
    ZMA_ZMAdbdll_DbFetchTableOptions options;
    options.structSize = 0;
    options.includeBaseTable = options.includeView = options.includeSystemTable = 1;
    options.includeSynonym = options.includeStoredProcedure = options.includeAlias = 0;
    options.maxNTables = 0;
    options.countNTablesFirst = 0;
    options.nTablesThreshold = 0;
    CORBA_ULong count = 0;
    OBMarshalCount(options, count);
    // 4 + 6 flags, padding to 12, maxNTables, two empty wide strings, the flag, padding, threshold.
    EXPECT_EQ(count, 4u + 6u + 2u + 4u + 4u + 4u + 1u + 3u + 4u);
    EXPECT_EQ(encoded(options).size(), count);
}

TEST(IdlEncoding, ValuesTravelAsReceived)
{
    // A boolean of 2 and an enumeration ordinal of 99 come back out unchanged.
    const auto wire = bytes({5, 0, 0, 0, 2});
    auto options = decoded<ZMA_ZMAdbdll_DbMatchLogonInfoOptions>(wire);
    EXPECT_EQ(options.matchAuthenticationProps, 2);
    EXPECT_EQ(encoded(options), wire);

    const auto wire2 = bytes({5, 0, 0, 0, 99, 0, 0, 0});
    auto fetch = decoded<ZMA_ZMAdbdll_DbFetchTableInfoOptions>(wire2);
    EXPECT_EQ(static_cast<CORBA_ULong>(fetch.tableType), 99u);
    EXPECT_EQ(encoded(fetch), wire2);
}

TEST(IdlEncoding, EmptySequenceIsOneZeroCount)
{
    ZMA_ZMAjavaserver_JavaServerErrorInfo error;
    error.errCode = ZMA_ZMAjavaserver_JavaServerErr_NoError;
    // Four of these octets are the count of childError. No element and no padding follows for an
    // empty sequence.
    EXPECT_EQ(encoded(error), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto back = decoded<ZMA_ZMAjavaserver_JavaServerErrorInfo>(encoded(error));
    EXPECT_EQ(back.childError.length(), 0u);
}

TEST(IdlEncoding, QueryDefinitionCarriesOneSortFieldWhateverItsCount)
{
    Sampler s(5);
    ZMA_ZMAdbdll_DbQueryDefinition2 def;
    fill(def, s);
    // The count is raised after filling, so it disagrees with the single sortFields record on
    // purpose of the check: neither writing nor reading may loop over it.
    def.nSortFields = 3;
    OBBuffer buffer(0);
    // One cursor writes all the members, so each is aligned relative to the start of the record,
    // as in the generated encoding it is compared with.
    OBWriteCursor out(buffer, 0);
    OBMarshal(def.nSortFields, out);
    OBMarshal(def.sortFields, out);
    OBMarshal(def.nGroupFields, out);
    OBMarshal(def.groupFields, out);
    OBMarshal(def.nParameters, out);
    OBMarshal(def.parameters, out);
    OBMarshal(def.parameterInputValues, out);
    OBMarshal(def.selectDistinctRecords, out);
    OBMarshal(def.nTopNInfos, out);
    OBMarshal(def.topNInfos, out);
    const auto wire = encoded(def);
    EXPECT_EQ(wire, std::vector<CORBA_Octet>(buffer.data(), buffer.data() + out.offset()));
    auto back = decoded<ZMA_ZMAdbdll_DbQueryDefinition2>(wire);
    EXPECT_EQ(back.nSortFields, 3u);
    EXPECT_EQ(encoded(back), wire);
    CORBA_ULong count = 0;
    OBMarshalCount(def, count);
    // The size pass must agree with the octets really written, padding included.
    EXPECT_EQ(count, wire.size());
}

TEST(IdlEncoding, ErrorTreeRoundTripsAsAWhole)
{
    Sampler s(11);
    ZMA_ZMAdbdll_DbErrorInfo error;
    fill(error, s);
    // These two checks make sure the sample is a tree of at least three levels; without them a
    // flat record would pass unnoticed.
    ASSERT_EQ(error.childError.length(), 2u);
    ASSERT_GT(error.childError[0].childError.length(), 0u);
    ZMA_ZMAdbdll_DbErrorInfo copy(error);
    EXPECT_EQ(encoded(copy), encoded(error));
    // Different pointers at the second level show a deep copy: neither tree refers to strings the
    // other one will free.
    EXPECT_NE(copy.childError[0].errmsg.in(), error.childError[0].errmsg.in());
    EXPECT_EQ(encoded(decoded<ZMA_ZMAdbdll_DbErrorInfo>(encoded(error))), encoded(error));
}

// An error record assigned one of its own descendants, as a caller walking down the chain does.
template <class ErrorRecord>
void walkDownTheChain(unsigned seed)
{
    Sampler s(seed);
    ErrorRecord error;
    fill(error, s);
    ASSERT_GT(error.childError.length(), 0u);
    ASSERT_GT(error.childError[0].childError.length(), 0u);
    // The expected octets are taken before the assignment, which destroys the tree the child lives
    // in.
    const std::vector<CORBA_Octet> child = encoded(error.childError[0]);
    // The source sits inside the target's own childError, so the assignment must secure the
    // source's contents before it frees the old sequence.
    error = error.childError[0];
    EXPECT_EQ(encoded(error), child);
    // The record now holds the former child, so its first child is the original grandchild.
    const std::vector<CORBA_Octet> grandchild = encoded(error.childError[0]);
    error = error.childError[0];
    EXPECT_EQ(encoded(error), grandchild);
}

TEST(IdlEncoding, ErrorRecordTakesOverItsOwnChild)
{
    // Each of the three record types has its own assignment, so each is walked separately.
    walkDownTheChain<ZMA_ZMAdbdll_DbErrorInfo>(12);
    walkDownTheChain<ZMA_ZMAktlov_ErrorInfo>(13);
    walkDownTheChain<ZMA_ZMAjavaserver_JavaServerErrorInfo>(14);
}

// --- the union -----------------------------------------------------------------------------------

TEST(IdlUnion, BranchEncodings)
{
    ZMA_ZMAdbdll_datum_value v;
    // Setting a branch also sets the discriminator, here 8. The value follows with no padding
    // after it, so the whole union takes 5 octets.
    v._cxx_bool(1);
    EXPECT_EQ(encoded(v), bytes({8, 0, 0, 0, 1}));
    // The branch is a signed short in C++. 65535 becomes -1 there, which is the same two octets on
    // the wire.
    v.u16(static_cast<CORBA_Short>(65535));
    EXPECT_EQ(encoded(v), bytes({3, 0, 0, 0, 0xff, 0xff}));
    ZMA_ZMAdbdll_SeqOctet chart;
    chart.length(2);
    chart[0] = 9;
    chart[1] = 8;
    v.chart(chart);
    EXPECT_EQ(encoded(v), bytes({20, 0, 0, 0, 2, 0, 0, 0, 9, 8}));
    EXPECT_EQ(encoded(decoded<ZMA_ZMAdbdll_datum_value>(encoded(v))), encoded(v));
}

TEST(IdlUnion, UnknownDiscriminatorCarriesNothing)
{
    // 23 is one past the last label, 22. Such a union still counts as initialized, keeps its
    // discriminator through a copy, and is written as the four octets of that discriminator alone.
    const auto wire = bytes({23, 0, 0, 0});
    auto v = decoded<ZMA_ZMAdbdll_datum_value>(wire);
    EXPECT_TRUE(v._OB_initialized());
    EXPECT_EQ(static_cast<CORBA_ULong>(v._d()), 23u);
    ZMA_ZMAdbdll_datum_value copy(v);
    EXPECT_TRUE(copy._OB_initialized());
    EXPECT_EQ(static_cast<CORBA_ULong>(copy._d()), 23u);
    EXPECT_EQ(encoded(copy), wire);
    CORBA_ULong count = 0;
    OBMarshalCount(copy, count);
    EXPECT_EQ(count, 4u);
}

TEST(IdlUnion, StringModifiersAdoptOrDuplicate)
{
    ZMA_ZMAdbdll_datum_value v;
    // A non-const pointer is adopted: the union returns the very same pointer and frees it later,
    // so the test must not. A const pointer and a _var are both duplicated, so their owners keep
    // their own string.
    CORBA_WChar* adopted = CORBA_wstring_dup(u"mine");
    v.text(adopted);
    EXPECT_EQ(v.text(), adopted);
    const CORBA_WChar* constant = u"copied";
    v.t_memo(constant);
    EXPECT_NE(v.t_memo(), constant);
    EXPECT_EQ(std::u16string(v.t_memo()), u"copied");
    CORBA_WString_var held = CORBA_wstring_dup(u"held");
    v.p_memo(held);
    EXPECT_NE(v.p_memo(), held.in());
    EXPECT_EQ(std::u16string(v.p_memo()), u"held");
    // Handing the union the string it owns keeps it, under the new label.
    CORBA_WChar* own = const_cast<CORBA_WChar*>(v.p_memo());
    // The pointer passed in is the one the union would free when it changes branch, so the
    // modifier has to recognize it before releasing the old value.
    v.text(own);
    EXPECT_EQ(v.text(), own);
    EXPECT_EQ(std::u16string(v.text()), u"held");
    // The reader returns a const pointer, so this takes the duplicating modifier, which must copy
    // before it frees the string it is copying.
    v.text(v.text());
    EXPECT_EQ(std::u16string(v.text()), u"held");
}

TEST(IdlUnion, AssigningAnUnsetUnionFreesTheBranchAndLeavesItUnset)
{
    ZMA_ZMAdbdll_datum_value target;
    target.text(u"to be freed");
    ZMA_ZMAdbdll_datum_value unset;
    // The target owns a string at this point. The assignment has to free it and also forget it, or
    // the encoding below would read released memory.
    target = unset;
    EXPECT_FALSE(target._OB_initialized());
    EXPECT_THROW(target.text(), CORBA_BAD_OPERATION);
    // Written anyway, it is the unset union of a fresh construction, not the freed string.
    EXPECT_EQ(encoded(target), encoded(unset));
    // An unset union is written as discriminator 0 and one zero octet for that branch's value.
    EXPECT_EQ(encoded(target), bytes({0, 0, 0, 0, 0}));
}

TEST(IdlUnion, FailedDecodingLeavesNoFreedBranchBehind)
{
    const std::vector<std::vector<CORBA_Octet>> cut = {
        bytes({14, 0, 0}),                 // the discriminator itself cut short
        bytes({14, 0, 0, 0, 9, 0, 0, 0}),  // a blob longer than what follows
        bytes({11, 0, 0, 0, 9, 0, 0, 0}),  // a text longer than what follows
    };
    for (const auto& wire : cut) {
        ZMA_ZMAdbdll_datum_value v;
        ZMA_ZMAdbdll_SeqOctet chart;
        chart.length(4);
        // Gives the union a branch that owns memory, so that the decoding has something to free
        // before it fails.
        v.chart(chart);
        OBReadCursor in(wire.data(), static_cast<CORBA_ULong>(wire.size()));
        EXPECT_THROW(OBUnmarshal(v, in, false), CORBA_MARSHAL);
        // If the discriminator still named a freed sequence or a string only partly decoded,
        // encoding would follow that pointer.
        encoded(v);  // reads nothing freed (asan)
    }
}

TEST(IdlUnion, SelfAssignmentKeepsTheValue)
{
    ZMA_ZMAdbdll_datum_value v;
    ZMA_ZMAdbdll_SeqOctet blob;
    blob.length(3);
    v.blob(blob);
    const auto before = encoded(v);
    // An assignment that freed the target before copying would lose the value here, since both
    // names refer to one object. The table below checks the same for a struct with strings and
    // sequences.
    ZMA_ZMAdbdll_datum_value& alias = v;
    v = alias;
    EXPECT_EQ(encoded(v), before);

    Sampler s(3);
    ZMA_ZMAdbdll_DbTableInfo table;
    fill(table, s);
    const auto tableBefore = encoded(table);
    ZMA_ZMAdbdll_DbTableInfo& tableAlias = table;
    table = tableAlias;
    EXPECT_EQ(encoded(table), tableBefore);
}

TEST(IdlUnion, DiscriminatorChangesOnlyWithinOneStorageKind)
{
    ZMA_ZMAdbdll_datum_value v;
    v.s8('x');
    // Both labels store an 8-bit integer, so the discriminator may move between them and the value
    // stays.
    v._d(ZMA_ZMAdbdll_ct_int8u);
    EXPECT_EQ(v.u8(), 'x');
    // A string needs other storage than an 8-bit integer, so the change is refused and the union
    // keeps its label and value, as the reads that follow show.
    EXPECT_THROW(v._d(ZMA_ZMAdbdll_ct_string), CORBA_BAD_PARAM);
    EXPECT_THROW(v.text(), CORBA_BAD_OPERATION);
    // The readers check the storage kind as well: a 16-bit read of an 8-bit value is refused, not
    // converted.
    EXPECT_THROW(v.s16(), CORBA_BAD_OPERATION);

    // Branches of one member type share their reader: the value reads the same under each label.
    EXPECT_EQ(v.s8(), 'x');
    v.u16(-1);
    EXPECT_EQ(v.s16(), -1);
    v.null(CORBA_TRUE);
    EXPECT_EQ(v._cxx_bool(), CORBA_TRUE);
    v.unknown(7);
    EXPECT_EQ(v.s32(), 7);
    ZMA_ZMAdbdll_SeqOctet chart;
    chart.length(2);
    v.chart(chart);
    EXPECT_EQ(v.blob().length(), 2u);
    // The argument refers to the sequence inside the union, so the modifier must not clear its
    // storage before copying from it.
    v.blob(v.blob());
    EXPECT_EQ(v.blob().length(), 2u);
    EXPECT_THROW(v.number(), CORBA_BAD_OPERATION);

    // A modifier handed the union's own value keeps it.
    v.date(ZMA_ZMAdbdll_datetime_value{2024, 2, 29, 43200});
    // The argument refers to the union's own date. Its fields have to survive the change of label
    // from date to time.
    v.time(v.date());
    EXPECT_EQ(v.time().year, 2024);
    EXPECT_EQ(v.time().time, 43200);
}

// --- construction and Any ------------------------------------------------------------------------

TEST(IdlConstruction, DefaultLeavesBasicMembersUnsetStringsNullSequencesEmpty)
{
    alignas(ZMA_ZMAdbdll_DbTableInfo) unsigned char storage[sizeof(ZMA_ZMAdbdll_DbTableInfo)];
    // Fills the storage with a pattern so that a member the constructor leaves alone can be told
    // from one it sets to zero.
    std::memset(storage, 0xab, sizeof storage);
    // Without parentheses after the type, this is default initialization; adding them could zero
    // the basic members and change what is being tested.
    auto* table = new (storage) ZMA_ZMAdbdll_DbTableInfo;
    CORBA_ULong structSize;
    // Copies the octets out, since the member itself was never given a value.
    std::memcpy(&structSize, &table->structSize, sizeof structSize);
    EXPECT_EQ(structSize, 0xababababu);
    EXPECT_EQ(table->tableName.in(), nullptr);
    EXPECT_EQ(table->qualifiers.length(), 0u);
    EXPECT_EQ(table->qualifiers.maximum(), 0u);
    EXPECT_EQ(table->binaryData.get_buffer(), nullptr);
    // An empty sequence already claims ownership, so a buffer it allocates later will be freed by
    // it.
    EXPECT_TRUE(table->binaryData.release());
    // The object lives in a local array, so its destructor is called by hand; delete would try to
    // free stack memory.
    table->~ZMA_ZMAdbdll_DbTableInfo();
}

TEST(IdlAny, ExtractionChecksTheType)
{
    Sampler s(8);
    ZMA_ZMAdbdll_DbTableInfo table;
    fill(table, s);
    CORBA_Any any;
    any <<= table;
    // A pointer value that is only compared, never followed. It shows that a failed extraction
    // leaves the caller's pointer untouched and does not set it to null.
    ZMA_ZMAdbdll_DbValue* const sentinel = reinterpret_cast<ZMA_ZMAdbdll_DbValue*>(&table);
    ZMA_ZMAdbdll_DbValue* value = sentinel;
    EXPECT_FALSE(any >>= value);
    EXPECT_EQ(value, sentinel);
    ZMA_ZMAdbdll_DbTableInfo* back = nullptr;
    ASSERT_TRUE(any >>= back);
    // The extracted pointer still belongs to the Any, so the test does not delete it.
    EXPECT_EQ(encoded(*back), encoded(table));

    CORBA_Any kind;
    kind <<= ZMA_ZMAdbdll_DbParameterInfoValueKind;
    ZMA_ZMAdbdll_DbValueType type = ZMA_ZMAdbdll_stringValue;
    // Enumerations have the same size on the wire, so only the TypeCode held in the Any can tell
    // these two types apart.
    EXPECT_FALSE(kind >>= type);
    // Starts at a different enumerator, so the comparison below proves that the extraction wrote
    // the value.
    ZMA_ZMAdbdll_DbValueKind k = ZMA_ZMAdbdll_DbNullValueKind;
    EXPECT_TRUE(kind >>= k);
    EXPECT_EQ(k, ZMA_ZMAdbdll_DbParameterInfoValueKind);
}

TEST(IdlAny, ValueReceivedEncodedIsDecodedOnce)
{
    Sampler s(9);
    ZMA_ZMAdbdll_DbValue value;
    fill(value, s);
    CORBA_Any sent;
    sent <<= value;
    const auto wire = encoded(sent);
    CORBA_Any received;
    OBReadCursor in(wire.data(), static_cast<CORBA_ULong>(wire.size()));
    OBUnmarshal(received, in, false);
    // After decoding, the Any still holds its value as octets; it becomes a C++ value only when it
    // is extracted.
    ASSERT_NE(received._OB_encoded(), nullptr);
    ZMA_ZMAdbdll_DbValue* first = nullptr;
    ZMA_ZMAdbdll_DbValue* second = nullptr;
    ASSERT_TRUE(received >>= first);
    ASSERT_TRUE(received >>= second);
    // Equal pointers show that the second extraction returned the value the first one had decoded.
    // The Any owns it, so there is one object and nothing to delete here.
    EXPECT_EQ(first, second);
    EXPECT_EQ(encoded(*first), encoded(value));
}

}  // namespace
