/*
 * Sends engine objects through serialize and deSerialize and checks that they come back whole. The
 * central helper, roundTrip, writes an object to octets, reads it back and writes the copy again,
 * and both sets of octets must be equal. Each payload test then looks at a few members of the copy
 * through its interface. The remaining tests feed cycles, broken documents and an oversized
 * stream, and check the result code and mostly also the error text, which is taken straight after
 * the failing call.
 */
#include "lovworld.h"

#include "reportengine/rowset.h"
#include "reportengine/serializer.h"

#include <cstring>

namespace
{
// The length is passed along because octets may contain zero bytes, at which a plain C string
// would end.
std::string bytesOf(const ZMA_ZMAktlov_SeqOctet& octets)
{
    return std::string(reinterpret_cast<const char*>(octets.get_buffer()), octets.length());
}

// Uses EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
// value. After a failure it returns whatever the sequence holds.
std::string serialized(IUnknown* object)
{
    ZMA_ZMAktlov_SeqOctet octets;
    EXPECT_EQ(thrownBy([&] { return serialize(object, &octets); }), S_OK);
    return bytesOf(octets);
}

// The object read back from its octets, and a check that it writes exactly what it was read from
// (every member, type and item order survives the trip).
CComPtr<IUnknown> roundTrip(IUnknown* object)
{
    ZMA_ZMAktlov_SeqOctet octets;
    EXPECT_EQ(thrownBy([&] { return serialize(object, &octets); }), S_OK);
    CComPtr<IUnknown> loaded;
    // The streamed part runs only when the comparison fails, so in a good run the stored error
    // description is not touched.
    EXPECT_EQ(thrownBy([&] { return deSerialize(&octets, &loaded); }), S_OK) << utf8(takeErrorDescription());
    if (loaded)
    {
        EXPECT_EQ(serialized(loaded), bytesOf(octets));
    }
    return loaded;
}

// Sets the type by hand and lets the caller fill the matching union member, for types that no
// CComVariant constructor picks out clearly. The two must agree, because the destructor clears the
// variant by its type.
CComVariant variantOf(VARTYPE vt, auto assign)
{
    CComVariant v;
    v.vt = vt;
    assign(v);
    return v;
}

// A bag holding a value of every type the format carries, and texts that XML cannot hold as they are.
CComPtr<IVELPropertyBag> bagOfEverything()
{
    CComPtr<IVELPropertyBag> bag = engine<IVELPropertyBag>(CLSID_VELPropertyBag);
    // The numbers sit at the edges of their types or need full precision: 0.1 + 0.2 is not exactly
    // 0.3 as a double, and the currency integer -1234567 stands for -123.4567. The text controls
    // gets its length of 3 explicitly because its second character is zero. The text surrogate
    // holds half a pair and pair a whole one. A null string and an empty one are separate entries,
    // since they must not turn into each other.
    std::vector<std::pair<const char16_t*, CComVariant>> values = {
        {u"empty", CComVariant()},
        {u"null", variantOf(VT_NULL, [](VARIANT&) {})},
        {u"i1", variantOf(VT_I1, [](VARIANT& v) { v.cVal = -7; })},
        {u"ui1", variantOf(VT_UI1, [](VARIANT& v) { v.bVal = 200; })},
        {u"i2", variantOf(VT_I2, [](VARIANT& v) { v.iVal = -32768; })},
        {u"ui2", variantOf(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; })},
        {u"i4", CComVariant(static_cast<LONG>(-2147483647 - 1))},
        {u"ui4", variantOf(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295u; })},
        {u"i8", variantOf(VT_I8, [](VARIANT& v) { v.llVal = INT64_MIN; })},
        {u"ui8", variantOf(VT_UI8, [](VARIANT& v) { v.ullVal = UINT64_MAX; })},
        {u"r4", variantOf(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; })},
        {u"r8", CComVariant(0.1 + 0.2)},
        {u"date", variantOf(VT_DATE, [](VARIANT& v) { v.date = 46017.123456789; })},
        {u"currency", variantOf(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -1234567; })},
        {u"bool", CComVariant(true)},
        {u"text", CComVariant(u"  <a & \"b\">\r\n\ttab  ")},
        {u"controls", CComVariant(CComBSTR(3, u"\x01\x00\x1F"))},
        {u"surrogate", CComVariant(CComBSTR(2, u"\xD800x"))},
        {u"pair", CComVariant(u"\xD83D\xDE00")},
        {u"nullText", variantOf(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; })},
        {u"blank", CComVariant(u"")},
    };
    for (auto& [name, value] : values)
        EXPECT_EQ(bag->put_Item(CComBSTR(name), value), S_OK) << utf8(name);
    return bag;
}

// A null password stays a null string and does not become an empty one, which
// ConnectionPayloadsCarryThePasswordProtected relies on. The attribute is written through the bag
// that the getter returns and is not set back afterwards.
CComPtr<IVELConnectionInfo> connection(const char16_t* user, const char16_t* password)
{
    CComPtr<IVELConnectionInfo> info = engine<IVELConnectionInfo>(CLSID_VELConnectionInfo);
    info->put_UserName(CComBSTR(user));
    info->put_Password(CComBSTR(password));
    info->put_Kind(5);
    CComPtr<IVELPropertyBag> attributes;
    info->get_Attributes(&attributes);
    attributes->put_StringValue(CComBSTR(u"QE_ServerDescription"), CComBSTR(u"cities.sqlite"));
    return info;
}

CComPtr<IVELParameterField> parameterField()
{
    CComPtr<IVELParameterField> field = engine<IVELParameterField>(CLSID_VELParameterField);
    field->put_Name(CComBSTR(u"Since"));
    field->put_Type(static_cast<KtFieldValueTypeEnum>(15));
    field->put_AllowMultipleValues(VARIANT_TRUE);
    field->put_EditMask(CComBSTR(u"9999"));
    field->put_ValueRangeKind(2);
    CComPtr<IVELValues> defaults;
    field->get_DefaultValues(&defaults);
    CComPtr<IVELValue> discrete = engine<IVELValue>(CLSID_VELValue);
    discrete->put_Value(variantOf(VT_DATE, [](VARIANT& v) { v.date = 40000.5; }));
    discrete->put_Description(CComBSTR(u"Then"));
    defaults->Add(discrete);
    // The two ends differ in value and in bound type, so mixing them up while reading would change
    // the octets that the copy writes.
    defaults->AddRange(CComVariant(1L), 1, CComVariant(9L), 2);
    // The same object also stands in the defaults, so the field refers to it twice. The maximum is
    // left unset on purpose, and ParameterFieldPayloads checks that it stays null.
    field->put_MinimumValue(discrete);
    CComPtr<IVELValues> current = engine<IVELValues>(CLSID_VELValues);
    // A value with nothing set, so that a bare object has to make the trip too.
    current->Add(engine<IVELValue>(CLSID_VELValue));
    field->put_CurrentValues(current);
    return field;
}

// A stream that can do little more than report its size. Read fails, so the refusal expected in
// PayloadFailures has to come from the size alone, before a single byte is fetched.
class HugeStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream
{
public:
    BEGIN_COM_MAP(HugeStream)
    COM_INTERFACE_ENTRY(IStream)
    END_COM_MAP()

    STDMETHOD(Read)(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(Write)(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(Seek)(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
    STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHOD(Commit)(DWORD) override { return S_OK; }
    STDMETHOD(Revert)() override { return S_OK; }
    STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stat)(STATSTG* stat, DWORD) override
    {
        // Clearing the structure leaves the name pointer null, so a caller that frees the name has
        // nothing to free. The size set next is 5368709127, which needs the high half of the
        // 64-bit field: the low half alone would read 1073741831.
        std::memset(stat, 0, sizeof *stat);
        stat->cbSize.QuadPart = (uint64_t(5) << 30) + 7; // 5 GiB and a little: the low bits alone are 7
        return S_OK;
    }
    STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }
};
} // namespace

TEST_F(LovWorld, GroupPathPayload)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {}}, {u"Region", {}}});
    GroupPathList list;
    // The value for Country contains both brackets and ends in a backslash, characters that would
    // break a path if they were written without care. The elements are compared after the trip, so
    // the text must come back unchanged.
    buildGroupPaths(makeContext({{u"Country", CComVariant(u"a]b[c\\")}, {u"Region", CComVariant(u"West")}}), root, list);
    CComPtr<IVELGroupPath> loaded;
    ASSERT_EQ(roundTrip(list[0])->QueryInterface(IID_IVELGroupPath, reinterpret_cast<void**>(&loaded)), S_OK);
    EXPECT_EQ(elementsOf(loaded), elementsOf(list[0]));
    VARIANT_BOOL named = VARIANT_FALSE;
    loaded->get_FieldNamed(&named);
    EXPECT_EQ(named, VARIANT_TRUE);
}

TEST_F(LovWorld, RowsetMetadataAndSchemaPayloads)
{
    CComPtr<IVELDatabase> database = makeDatabase({u"City", u"Country"});
    CComPtr<IVELTables> tables;
    database->get_Tables(&tables);
    CComPtr<IVELTable> table;
    tables->get_Item(0, &table);
    // Gives the table a connection, so the octets of the database also carry an object nested
    // several levels down.
    table->put_ConnectionInfo(connection(u"reader", u"s3cret"));
    CComPtr<IVELDatabase> schema;
    ASSERT_EQ(roundTrip(database)->QueryInterface(IID_IVELDatabase, reinterpret_cast<void**>(&schema)), S_OK);

    // The schema read back serves the lookups as the original does.
    CComPtr<ILOVField> root = makeTree({{u"City", {u"Country"}}});
    CComPtr<IVELRowsetMetaData> meta = engine<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
    // Works on the schema that was read back, not on the original, so the tables and fields in the
    // copy must be complete enough for a name lookup. The result then makes a trip of its own.
    ASSERT_EQ(buildRowsetMeta(schema, makeNames({u"City", u"Country"}), root, meta, true), S_OK);
    CComPtr<IVELRowsetMetaData> loadedMeta;
    ASSERT_EQ(roundTrip(meta)->QueryInterface(IID_IVELRowsetMetaData, reinterpret_cast<void**>(&loadedMeta)), S_OK);
    CComPtr<IVELFields> fields;
    loadedMeta->get_Fields(&fields);
    CComPtr<IVELField> second;
    // Index 1 is Country, the second name asked for, so this checks the order of the fields as
    // well as the formula.
    fields->get_Item(1, &second);
    CComBSTR formula;
    second->get_FormulaForm(&formula);
    EXPECT_EQ(text(formula), u"{c.Country}");
}

TEST_F(LovWorld, ConnectionPayloadsCarryThePasswordProtected)
{
    CComPtr<IVELConnectionInfos> infos = engine<IVELConnectionInfos>(CLSID_VELConnectionInfos);
    infos->Add(connection(u"reader", u"s3cret"));
    infos->Add(connection(u"", nullptr));
    // The password must not appear as plain text, yet the copy has to return it, so the protection
    // is reversible. As roundTrip compares octets, the protected form must also come out the same
    // on each write.
    EXPECT_EQ(serialized(infos).find("s3cret"), std::string::npos);
    CComPtr<IVELConnectionInfos> loaded;
    ASSERT_EQ(roundTrip(infos)->QueryInterface(IID_IVELConnectionInfos, reinterpret_cast<void**>(&loaded)), S_OK);
    CComPtr<IVELConnectionInfo> first, second;
    loaded->get_Item(0, &first);
    loaded->get_Item(1, &second);
    CComBSTR password, none;
    first->get_Password(&password);
    second->get_Password(&none);
    EXPECT_EQ(text(password), u"s3cret");
    // The raw pointer is compared because a null password and an empty one are different states
    // here.
    EXPECT_EQ(none.m_str, nullptr);
}

// A rowset from the servant: its batches, their columns and every row, in order and of its type.
TEST_F(LovWorld, RowsetPayload)
{
    CComPtr<IVELRowset> rowset = engine<IVELRowset>(CLSID_VELRowset);
    CComPtr<IVELRecordBatches> batches;
    rowset->get_RecordBatches(&batches);
    // Each number names its origin: row r of batch b holds r * 1000 + b. Row 2 of the second batch
    // is therefore 2001, while the same row of the first batch would give 2000, so swapped batches
    // or rows would show.
    for (int b = 0; b < 2; ++b)
    {
        CComPtr<IVELRecordBatch> batch = engine<IVELRecordBatch>(CLSID_VELRecordBatch);
        CComPtr<IVELFields> columns = engine<IVELFields>(CLSID_VELFields);
        columns->Add(dbField(u"City"));
        columns->Add(dbField(u"Population"));
        batch->put_Fields(columns);
        for (LONG r = 0; r < 3; ++r)
        {
            CComVariant row[2] = {CComVariant(r == 1 ? u"Saint-\u00c9tienne" : u"Lyon"), CComVariant(static_cast<LONG>(r * 1000 + b))};
            ASSERT_EQ(batch->AppendRow(2, row), S_OK);
        }
        batches->Add(batch);
    }
    CComPtr<IVELRowset> loaded;
    ASSERT_EQ(roundTrip(rowset)->QueryInterface(IID_IVELRowset, reinterpret_cast<void**>(&loaded)), S_OK);
    CComPtr<IVELRecordBatches> loadedBatches;
    loaded->get_RecordBatches(&loadedBatches);
    LONG count = 0;
    loadedBatches->get_Count(&count);
    ASSERT_EQ(count, 2);
    CComPtr<IVELRecordBatch> second;
    loadedBatches->get_Item(1, &second);
    LONG rows = 0;
    second->get_RecordCount(&rows);
    EXPECT_EQ(rows, 3);
    CComVariant city, population;
    // The arguments are row, then column: 1, 0 is the city with the accented letter, and 2, 1 is
    // the population of the last row.
    second->get_Value(1, 0, &city);
    second->get_Value(2, 1, &population);
    EXPECT_EQ(text(city.bstrVal), u"Saint-\u00c9tienne");
    EXPECT_EQ(population.vt, VT_I4);
    EXPECT_EQ(population.lVal, 2001);
}

TEST_F(LovWorld, ParameterFieldPayloads)
{
    CComPtr<IVELFields> fields = engine<IVELFields>(CLSID_VELFields);
    fields->Add(parameterField());
    CComPtr<IVELFields> loaded;
    ASSERT_EQ(roundTrip(fields)->QueryInterface(IID_IVELFields, reinterpret_cast<void**>(&loaded)), S_OK);
    CComPtr<IVELField> item;
    loaded->get_Item(0, &item);
    CComPtr<IVELParameterField> field;
    // The field travelled as a member of a general field collection. It must still answer to the
    // parameter interface, so the reader has to restore the concrete class.
    ASSERT_EQ(item->QueryInterface(IID_IVELParameterField, reinterpret_cast<void**>(&field)), S_OK);
    CComPtr<IVELValues> defaults;
    field->get_DefaultValues(&defaults);
    CComPtr<IUnknown> range;
    // The collection mixes single values and ranges and hands them out as IUnknown; which one it
    // is shows only when the interface is asked for.
    defaults->get_Item(1, &range);
    CComPtr<IVELRangeValue> rangeValue;
    EXPECT_EQ(range->QueryInterface(IID_IVELRangeValue, reinterpret_cast<void**>(&rangeValue)), S_OK);
    CComPtr<IVELValue> maximum;
    field->get_MaximumValue(&maximum);
    EXPECT_FALSE(maximum);
}

TEST_F(LovWorld, EveryValueTypeAndTextReadsBackExactly)
{
    CComPtr<IVELPropertyBag> original = bagOfEverything();
    CComPtr<IVELPropertyBag> loaded;
    ASSERT_EQ(roundTrip(original)->QueryInterface(IID_IVELPropertyBag, reinterpret_cast<void**>(&loaded)), S_OK);
    LONG count = 0, loadedCount = 0;
    original->get_Count(&count);
    loaded->get_Count(&loadedCount);
    ASSERT_EQ(loadedCount, count);
    for (LONG i = 0; i < count; ++i)
    {
        CComBSTR name;
        original->get_Name(i, &name);
        CComVariant a, b;
        // Looked up by name on both sides, so this loop does not depend on the order in the copy;
        // the octets compared in roundTrip cover the order.
        original->get_Item(name, &a);
        loaded->get_Item(name, &b);
        EXPECT_EQ(a.vt, b.vt) << utf8(text(name));
        if (a.vt == VT_BSTR)
        {
            // Tells a null string from an empty one, which the comparison of the texts alone is
            // not relied on to do.
            EXPECT_EQ(!a.bstrVal, !b.bstrVal) << utf8(text(name));
            EXPECT_EQ(text(a.bstrVal), text(b.bstrVal)) << utf8(text(name));
        }
        else if (a.vt != VT_EMPTY && a.vt != VT_NULL)
        {
            // Only the bytes that belong to the type are compared, as the rest of the union may
            // hold anything. Comparing bytes and not numbers demands the same bit pattern, so a
            // double that lost its last digit on the way fails. A VARIANT_BOOL is a 16-bit number,
            // hence 2.
            const size_t size = a.vt == VT_I1 || a.vt == VT_UI1                    ? 1
                                : a.vt == VT_I2 || a.vt == VT_UI2 || a.vt == VT_BOOL ? 2
                                : a.vt == VT_I4 || a.vt == VT_UI4 || a.vt == VT_R4   ? 4
                                                                                     : 8;
            EXPECT_EQ(std::memcmp(&a.llVal, &b.llVal, size), 0) << utf8(text(name));
        }
    }
}

// A tree that leads back into itself cannot travel: its octets could never be released. A document
// that describes such a cycle is refused too.
TEST_F(LovWorld, CyclicTreeDoesNotTravel)
{
    CComPtr<ILOVField> root = makeTree({{u"Country", {}}, {u"Region", {}}});
    CComPtr<ILOVField> region;
    root->get_Child(&region);
    region->put_Child(root);
    ZMA_ZMAktlov_SeqOctet octets;
    EXPECT_EQ(thrownBy([&] { return serialize(root, &octets); }), E_INVALIDARG);
    // Opens the ring again. Objects counted by reference that hold each other would otherwise
    // outlive the test.
    region->put_Child(nullptr);

    // Object 2 is the child of object 1 and names object 1 as its own child, which is the same
    // ring written down by hand.
    const char cyclic[] = "<ktxml format=\"1\"><object type=\"LOVField\" id=\"1\"><Child type=\"LOVField\" id=\"2\">"
                          "<Child ref=\"1\"/></Child></object></ktxml>";
    // The size leaves out the closing zero of the literal. The constructor argument only reserves
    // room, so length() has to be set before the buffer is filled.
    ZMA_ZMAktlov_SeqOctet document(sizeof cyclic - 1);
    document.length(sizeof cyclic - 1);
    std::memcpy(document.get_buffer(), cyclic, sizeof cyclic - 1);
    CComPtr<IUnknown> loaded;
    EXPECT_EQ(thrownBy([&] { return deSerialize(&document, &loaded); }), E_INVALIDARG);
    EXPECT_NE(takeErrorDescription().find(u"the document describes a cycle"), std::u16string::npos);
    EXPECT_FALSE(loaded);
}

TEST_F(LovWorld, PayloadFailures)
{
    // An object that cannot serialise itself.
    ZMA_ZMAktlov_SeqOctet octets;
    CComPtr<IVELFieldsList> list = engine<IVELFieldsList>(CLSID_VELFieldsList);
    EXPECT_EQ(thrownBy([&] { return serialize(list, &octets); }), E_POINTER);
    // The expected text contains a backslash followed by the letter n, not a line break.
    EXPECT_EQ(messages().back(), "\\nNULL IKTXmlSerializer pointer@serialize");

    // An empty payload is no document, not a failed allocation.
    ZMA_ZMAktlov_SeqOctet empty;
    CComPtr<IUnknown> root;
    EXPECT_EQ(thrownBy([&] { return deSerialize(&empty, &root); }), E_INVALIDARG);
    EXPECT_EQ(takeErrorDescription(), u"Engine object document: The stream holds no document");
    CComPtr<IStream> stream;
    // The conversion to a stream and back accepts zero octets, so it is the document reader that
    // refuses an empty payload.
    ASSERT_EQ(BinaryArrayToIStream(&empty, &stream), S_OK);
    ZMA_ZMAktlov_SeqOctet back;
    EXPECT_EQ(IStreamToBinaryArray(stream, &back), S_OK);
    EXPECT_EQ(back.length(), 0u);

    // Octets that are not a document, or a document of another format.
    struct Bad
    {
        const char* octets;
        HRESULT expected;
    };
    // Each entry breaks one rule: text that is no XML, an unknown format number, an unknown class,
    // a document type declaration, a reference to an id that nothing defines, and a word where a
    // number belongs. The last and the unknown class keep result codes of their own; the others
    // share E_INVALIDARG.
    const Bad cases[] = {
        {"not xml", E_INVALIDARG},
        {"<ktxml format=\"2\"><object type=\"Fields\"/></ktxml>", E_INVALIDARG},
        {"<ktxml format=\"1\"><object type=\"Nothing\"/></ktxml>", CLASS_E_CLASSNOTAVAILABLE},
        {"<!DOCTYPE ktxml [<!ENTITY e \"x\">]><ktxml format=\"1\"/>", E_INVALIDARG},
        {"<ktxml format=\"1\"><object type=\"Fields\"><Items><Item ref=\"9\"/></Items></object></ktxml>", E_INVALIDARG},
        {"<ktxml format=\"1\"><object type=\"DBField\"><Length>ten</Length></object></ktxml>", DISP_E_TYPEMISMATCH},
    };
    for (const Bad& bad : cases)
    {
        const auto size = static_cast<CORBA_ULong>(std::strlen(bad.octets));
        ZMA_ZMAktlov_SeqOctet junk(size);
        junk.length(size);
        std::memcpy(junk.get_buffer(), bad.octets, size);
        // Lets go of whatever the case before left, so the null check at the end of the loop
        // speaks for this case alone.
        root.Release();
        EXPECT_EQ(thrownBy([&] { return deSerialize(&junk, &root); }), bad.expected) << bad.octets;
        EXPECT_NE(takeErrorDescription().find(u"Engine object document: "), std::u16string::npos) << bad.octets;
        EXPECT_FALSE(root);
    }

    // A stream larger than 32 bits can count is refused, not cut to its low bits.
    CComObject<HugeStream>* huge = nullptr;
    // CreateInstance returns an object with a reference count of zero. The smart pointer on the
    // next line takes the first reference and thereby becomes the owner.
    CComObject<HugeStream>::CreateInstance(&huge);
    CComPtr<IStream> hugeStream(huge);
    EXPECT_EQ(thrownBy([&] { return IStreamToBinaryArray(hugeStream, &octets); }), E_INVALIDARG);
    EXPECT_EQ(takeErrorDescription(),
              u"lovhelper  \nStat@IStreamToBinaryArray:\nThe stream is larger than an octet sequence can hold");
}
