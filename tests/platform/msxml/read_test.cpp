// A document written by hand is read into the tree the DOM reports, with the platform's answers
// where they differ from a plain DOM.
#include "dom_fixture.h"

using namespace domtest;

namespace
{
// Parses small XML texts and checks what the DOM interfaces report about them: node types, names,
// namespaces, joined text, attributes and supported interfaces. Most tests start from `parsed`,
// which loads this sample with blank text either kept or dropped, and walk on from the document
// element. `describeChildren` and `text` turn nodes into plain strings, so a whole level of the
// tree can be compared at once.
const char16_t* const kHandWritten =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    u"<!-- saved by hand -->\n"
    u"<r:Root xmlns:r=\"urn:r\" xmlns=\"urn:default\" a=\"1\" b=\"two\">\n"
    u"  <Item kind=\"x\">first<![CDATA[ <second> ]]><Inner>third</Inner></Item>\n"
    u"  <r:Item>fourth</r:Item>\n"
    u"  <?app do this?>\n"
    u"</r:Root>\n";

CComPtr<IXMLDOMDocument> parsed(bool preserveWhiteSpace)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    // Set before loading, because blank text is kept or dropped while the tree is being built.
    document->put_preserveWhiteSpace(preserveWhiteSpace ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The text is passed as UTF-16 although its declaration says UTF-8, and the load must still
    // succeed.
    EXPECT_EQ(document->loadXML(CComBSTR(kHandWritten), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return document;
}

// Takes the property getter as a member pointer, so one helper serves every string property.
// S_FALSE counts as success too, and a null string comes back as "", so an absent value and an
// empty one look the same here.
std::string text(HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*get)(BSTR*), IXMLDOMNode* node)
{
    CComBSTR value;
    EXPECT_TRUE(SUCCEEDED((node->*get)(&value)));
    return utf8(value);
}

// One line per child: its type name and name.
std::string describeChildren(IXMLDOMNode* node)
{
    std::string out;
    CComPtr<IXMLDOMNodeList> children;
    EXPECT_EQ(node->get_childNodes(&children), S_OK);
    LONG length = 0;
    children->get_length(&length);
    for (LONG i = 0; i < length; ++i)
    {
        CComPtr<IXMLDOMNode> child;
        EXPECT_EQ(children->get_item(i, &child), S_OK);
        out += text(&IXMLDOMNode::get_nodeTypeString, child) + " " + text(&IXMLDOMNode::get_nodeName, child) +
               "\n";
    }
    return out;
}
} // namespace

TEST(DomRead, HandWrittenDocumentGivesTheTreeWithNamesNamespacesAndTexts)
{
    CComPtr<IXMLDOMDocument> document = parsed(false);
    // The XML declaration appears as a processing instruction named "xml", ahead of the comment
    // and the root.
    EXPECT_EQ(describeChildren(document), "processinginstruction xml\ncomment #comment\nelement r:Root\n");

    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(&root), S_OK);
    EXPECT_EQ(text(&IXMLDOMNode::get_baseName, root), "Root");
    EXPECT_EQ(text(&IXMLDOMNode::get_prefix, root), "r");
    EXPECT_EQ(text(&IXMLDOMNode::get_namespaceURI, root), "urn:r");
    // Without preserveWhiteSpace the blank text between elements is dropped.
    EXPECT_EQ(describeChildren(root), "element Item\nelement r:Item\nprocessinginstruction app\n");

    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(root->get_attributes(&attributes), S_OK);
    LONG count = 0;
    attributes->get_length(&count);
    std::string names;
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IXMLDOMNode> attribute;
        attributes->get_item(i, &attribute);
        names +=
            text(&IXMLDOMNode::get_nodeName, attribute) + "=" + text(&IXMLDOMNode::get_text, attribute) + " ";
    }
    // Namespace declarations are listed among the ordinary attributes, in the order they were
    // written.
    EXPECT_EQ(names, "xmlns:r=urn:r xmlns=urn:default a=1 b=two ");

    CComPtr<IXMLDOMNode> item;
    ASSERT_EQ(root->get_firstChild(&item), S_OK);
    // `Item` has no prefix, so it takes the default namespace declared on the root.
    EXPECT_EQ(text(&IXMLDOMNode::get_namespaceURI, item), "urn:default");
    EXPECT_EQ(describeChildren(item), "text #text\ncdatasection #cdata-section\nelement Inner\n");
    // `text` joins the character data of every descendant.
    EXPECT_EQ(text(&IXMLDOMNode::get_text, item), "first <second> third");

    CComPtr<IXMLDOMNode> second;
    // The line break and indentation after `Item` were dropped, so its next sibling is directly
    // the `r:Item` element.
    ASSERT_EQ(item->get_nextSibling(&second), S_OK);
    EXPECT_EQ(text(&IXMLDOMNode::get_text, second), "fourth");
    CComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(second->get_parentNode(&parent), S_OK);
    EXPECT_EQ(text(&IXMLDOMNode::get_nodeName, parent), "r:Root");
}

TEST(DomRead, PreserveWhiteSpaceKeepsTheBlankTextBetweenElements)
{
    CComPtr<IXMLDOMDocument> document = parsed(true);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(&root), S_OK);
    // The same three children as without the option, now with four blank texts: one before, one
    // after, and one in each gap.
    EXPECT_EQ(describeChildren(root), "text #text\nelement Item\ntext #text\nelement r:Item\ntext #text\n"
                                      "processinginstruction app\ntext #text\n");
}

TEST(DomRead, AbsentAttributeIsNullWithSFalseAndPresentOneIsItsText)
{
    CComPtr<IXMLDOMDocument> document = parsed(false);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(&root), S_OK);
    CComVariant value;
    EXPECT_EQ(root->getAttribute(CComBSTR(u"missing"), &value), S_FALSE);
    // VT_NULL lets a caller tell a missing attribute from one whose value is the empty string.
    EXPECT_EQ(value.vt, VT_NULL);
    CComVariant present;
    EXPECT_EQ(root->getAttribute(CComBSTR(u"b"), &present), S_OK);
    // An assertion, because `bstrVal` may only be read when the variant really holds a string.
    ASSERT_EQ(present.vt, VT_BSTR);
    EXPECT_EQ(utf8(present.bstrVal), "two");
}

TEST(DomRead, CreatedElementTakesItsBaseNameAndPrefixFromItsQualifiedName)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> element;
    ASSERT_EQ(document->createElement(CComBSTR(u"x:Data"), &element), S_OK);
    EXPECT_EQ(text(&IXMLDOMNode::get_baseName, element), "Data");
    EXPECT_EQ(text(&IXMLDOMNode::get_prefix, element), "x");
    // The prefix is split off the name, but nothing declares it, so the element has no namespace.
    EXPECT_EQ(text(&IXMLDOMNode::get_namespaceURI, element), "");
    CComBSTR tag;
    element->get_tagName(&tag);
    EXPECT_EQ(utf8(tag), "x:Data");
}

TEST(DomRead, ElementsAreRecognisedByTheirInterfaceAndCharacterDataByTheirs)
{
    CComPtr<IXMLDOMDocument> document = parsed(false);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(&root), S_OK);
    CComPtr<IXMLDOMNode> item;
    // In the sample the root's first child is `Item`, whose first child is the text "first",
    // followed by the CDATA section.
    root->get_firstChild(&item);
    CComPtr<IXMLDOMNode> firstText;
    item->get_firstChild(&firstText);
    CComPtr<IXMLDOMNode> cdata;
    firstText->get_nextSibling(&cdata);

    void* unused = nullptr;
    // The refused query hands out no reference, so there is nothing to release.
    EXPECT_EQ(firstText->QueryInterface(IID_IXMLDOMElement, &unused), E_NOINTERFACE);
    CComPtr<IXMLDOMText> asText;
    // A CDATA section is also a text node, so it must answer to both interfaces.
    EXPECT_EQ(cdata->QueryInterface(IID_IXMLDOMText, reinterpret_cast<void**>(&asText)), S_OK);
    CComPtr<IXMLDOMCDATASection> asCData;
    EXPECT_EQ(cdata->QueryInterface(IID_IXMLDOMCDATASection, reinterpret_cast<void**>(&asCData)), S_OK);
    CComBSTR data;
    asText->get_data(&data);
    // The data is what stands between the CDATA markers, blanks included and without the markers.
    EXPECT_EQ(utf8(data), " <second> ");
}

// A document type is not part of the tree, and what the DTD holds (comments, processing
// instructions) is dropped with it; everything after the DTD is kept, also when the DTD names an
// external subset that is not read.
TEST(DomRead, DocumentTypeIsDroppedAndTheContentAfterItKept)
{
    // External subset by system name, by public name, external plus internal, and internal only.
    // The last two put a comment and a processing instruction inside the DTD, which must not turn
    // up in the saved text.
    const char16_t* const documents[] = {
        u"<!DOCTYPE P SYSTEM \"none.dtd\"><P><N>v</N><!--c--></P>",
        u"<!DOCTYPE P PUBLIC \"-//Example//DTD P//EN\" \"none.dtd\"><P><N>v</N><!--c--></P>",
        u"<!DOCTYPE P SYSTEM \"none.dtd\" [<!-- in the DTD --><?in dtd?>]><P><N>v</N><!--c--></P>",
        u"<!DOCTYPE P [<!ELEMENT P ANY><!-- in the DTD --><?in dtd?>]><P><N>v</N><!--c--></P>",
    };
    for (const char16_t* xml : documents)
    {
        CComPtr<IXMLDOMDocument> document = newDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(document->loadXML(CComBSTR(xml), &ok), S_OK) << utf8(std::u16string(xml));
        CComBSTR saved;
        ASSERT_EQ(document->get_xml(&saved), S_OK);
        // Saving the whole document adds a final line break that the input did not have.
        EXPECT_EQ(utf8(saved), "<P><N>v</N><!--c--></P>\r\n") << utf8(std::u16string(xml));
    }
}
