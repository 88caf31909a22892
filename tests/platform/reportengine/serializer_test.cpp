/*
 * Exercises the engine's XML serializer directly, on in-memory streams and literal XML, and then
 * through the host framework's own save and load calls. The helpers chain: create activates an
 * object, memoryStream supplies storage, save turns an object into text and load turns text into a
 * new object. Loaded roots arrive as IUnknown, so each test queries for the interface it wants to
 * inspect. Checks compare exact text, property values or raw interface pointers; equal pointers
 * show that a shared object was not duplicated on the way.
 */
#include "reportengine/classes.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/lovfield.h"
#include "reportengine/serializer.h"

#include "hostxml/host.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The classes are linked before each activation, so the tests here need no setup of their own.
// EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a value;
// a failed activation is therefore recorded and the pointer still returned.
template <class I>
CComPtr<I> create(REFCLSID clsid)
{
    reportengine::linkReportEngineClasses();
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, CLSCTX_ALL), S_OK);
    return object;
}

// The object returned by create is a temporary that lives only to the end of the statement. The
// reference gained through QueryInterface is what keeps the stream alive for the caller.
CComPtr<IStream> memoryStream()
{
    CComPtr<IStream> stream;
    EXPECT_EQ(create<IUnknown>(CLSID_VELMemoryStream)->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)),
              S_OK);
    return stream;
}

// Saves into a fresh stream and reads the text back. The buffer takes at most 4096 bytes, and a
// longer document would come back cut off without an error, so objects saved here must stay small.
std::string save(IUnknown* object, LONG options)
{
    CComPtr<IKTXmlSerialize> serializable;
    EXPECT_EQ(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable)), S_OK);
    CComPtr<IStream> stream = memoryStream();
    EXPECT_EQ(create<IKTXmlSerializer>(CLSID_KTXmlSerializer)->Save(serializable, stream, options), S_OK);
    // Writing leaves the position behind the last byte, so reading without this seek would not
    // return the document.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::string text(4096, '\0');
    ULONG read = 0;
    stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
    text.resize(read);
    return text;
}

// The stream is deliberately not rewound after the write: its position stands at the end, and the
// load must still find the document. The text is printed when the result differs from the expected
// one.
CComPtr<IUnknown> load(const std::string& text, HRESULT expected = S_OK)
{
    CComPtr<IStream> stream = memoryStream();
    ULONG written = 0;
    stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
    CComPtr<IUnknown> root;
    EXPECT_EQ(create<IKTXmlSerializer>(CLSID_KTXmlSerializer)->Load(stream, &root), expected) << text;
    return root;
}
} // namespace

// The documented form: one element per member, the object's type and version, shared objects by id.
TEST(EngineSerializer, WritesTheDocumentedForm)
{
    CComPtr<IVELGroupPath> path = create<IVELGroupPath>(CLSID_VELGroupPath);
    path->put_FieldNamed(VARIANT_TRUE);
    path->Add(CComVariant(u"Country[A&B]"));
    EXPECT_EQ(save(path, KTXML_SKIP_EMPTY | KTXML_SHARE_OBJECTS | KTXML_INDENT),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ktxml format=\"1\">\n"
              "  <object type=\"GroupPath\" version=\"1\" id=\"1\">\n"
              "    <FieldNamed>true</FieldNamed>\n"
              "    <Elements>\n"
              "      <Element>Country[A&amp;B]</Element>\n"
              "    </Elements>\n"
              "  </object>\n"
              "</ktxml>\n");

    // With no options the document is a single line, the object has no id, and null members are
    // written out with nil="true", while the numeric SortOrder appears as 0.
    CComPtr<ILOVField> node = create<ILOVField>(CLSID_LOVField);
    EXPECT_EQ(save(node, 0), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ktxml format=\"1\"><object type=\"LOVField\" "
                             "version=\"1\"><Name nil=\"true\"/><Description nil=\"true\"/><SortOrder>0</SortOrder>"
                             "<Field nil=\"true\"/><Sibling nil=\"true\"/><Child nil=\"true\"/></object></ktxml>\n");
}

// Members a reader does not know (a later version's) are passed over; the load reads the stream from
// its start wherever it stands.
TEST(EngineSerializer, ReadsLaterVersionsFromTheStreamsStart)
{
    // The unknown Colour element has a child and stands between two known members. The reader must
    // skip its whole subtree to reach TableName; the formula {c.City} is built from both members
    // and so proves that both were read.
    CComPtr<IUnknown> root = load("<ktxml format=\"1\"><object type=\"DBField\" version=\"7\"><Name>City</Name>"
                                  "<Colour><Shade>red</Shade></Colour><TableName>c</TableName></object></ktxml>");
    CComPtr<IVELDBField> field;
    ASSERT_EQ(root->QueryInterface(IID_IVELDBField, reinterpret_cast<void**>(&field)), S_OK);
    CComBSTR formula;
    field->get_FormulaForm(&formula);
    EXPECT_EQ(std::u16string(formula.m_str), u"{c.City}");
}

// An object met twice is written once with sharing and reads back as one object; an object inside
// itself is refused with or without sharing, since no reader could release the cycle.
TEST(EngineSerializer, SharedObjectsStayOneAndCyclesAreRefused)
{
    CComPtr<IVELField> field = create<IVELField>(CLSID_VELDBField);
    CComPtr<ILOVField> node = create<ILOVField>(CLSID_LOVField), sibling = create<ILOVField>(CLSID_LOVField);
    node->put_Field(field);
    sibling->put_Field(field);
    node->put_Sibling(sibling);
    CComPtr<ILOVField> loaded, loadedSibling;
    load(save(node, KTXML_SHARE_OBJECTS))->QueryInterface(IID_ILOVField, reinterpret_cast<void**>(&loaded));
    loaded->get_Sibling(&loadedSibling);
    CComPtr<IVELField> first, second;
    loaded->get_Field(&first);
    loadedSibling->get_Field(&second);
    EXPECT_EQ(first.p, second.p);

    // Closes the loop from node to sibling and back to node.
    sibling->put_Child(node);
    CComPtr<IKTXmlSerialize> serializable;
    node->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable));
    // LONG(0) is spelled out because a braced list in a range-based for needs all its entries to
    // have one type.
    for (LONG options : {LONG(0), KTXML_SHARE_OBJECTS})
        EXPECT_EQ(create<IKTXmlSerializer>(CLSID_KTXmlSerializer)->Save(serializable, memoryStream(), options),
                  E_INVALIDARG);
    // Opens the loop again before the smart pointers go out of scope; two objects that hold
    // references to each other would never reach a count of zero.
    sibling->put_Child(nullptr);
}

// The engine objects persist through the host's framework on both of its routes, shared objects
// staying shared.
TEST(EngineSerializer, ObjectsTravelBothRoutesOfTheHostsFramework)
{
    CComPtr<IVELDBField> field = create<IVELDBField>(CLSID_VELDBField);
    field->put_Name(CComBSTR(u"City"));
    field->put_TableName(CComBSTR(u"c"));
    CComPtr<ILOVField> root = create<ILOVField>(CLSID_LOVField), code = create<ILOVField>(CLSID_LOVField);
    root->put_Name(CComBSTR(u"City"));
    root->put_Field(field);
    root->put_SortOrder(LOVDSSortOrderDescending);
    code->put_Name(CComBSTR(u"Code"));
    code->put_Field(field);
    root->put_Sibling(code);
    CComPtr<IVELObjectCreator> creator = create<IVELObjectCreator>(CLSID_VELObjectCreator);
    for (hostxml::Route route : {hostxml::Route::ElementMap, hostxml::Route::Dom})
    {
        // New contexts for each route keep anything remembered during one pass out of the next.
        // Only the loading context is given the object creator, since saving starts from objects
        // that already exist.
        CComPtr<IXmlSerializeContext> saving, loading;
        ASSERT_EQ(hostxml::createSerializeContext(0, nullptr, &saving), S_OK);
        ASSERT_EQ(hostxml::createSerializeContext(0, creator, &loading), S_OK);
        CComBSTR xml;
        ASSERT_EQ(hostxml::saveObjectXml(root, route, saving, &xml), S_OK);
        CComPtr<IUnknown> created;
        ASSERT_EQ(hostxml::loadObjectXml(xml, route, loading, nullptr, &created), S_OK) << int(route);
        CComPtr<ILOVField> loaded, sibling;
        ASSERT_EQ(created->QueryInterface(IID_ILOVField, reinterpret_cast<void**>(&loaded)), S_OK);
        LOVDSSortOrderEnum order{};
        loaded->get_SortOrder(&order);
        EXPECT_EQ(order, LOVDSSortOrderDescending);
        loaded->get_Sibling(&sibling);
        ASSERT_TRUE(sibling);
        CComPtr<IVELField> first, second;
        loaded->get_Field(&first);
        sibling->get_Field(&second);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.p, second.p) << int(route);
        CComBSTR formula;
        first->get_FormulaForm(&formula);
        EXPECT_EQ(std::u16string(formula.m_str), u"{c.City}");
    }
}
