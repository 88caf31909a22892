// Lifetimes and edits of the tree: a node keeps its document alive, objects come back with one
// reference, and inserting, moving, replacing and removing children keep the tree whole.
#include "dom_fixture.h"

using namespace domtest;

namespace
{
// Checks object lifetimes and tree edits by comparing the serialised XML before and after. `load`
// fills a document and returns its root, `child` picks a node by position, and `xmlOf` gives the
// text to compare. Nodes picked before an edit are used again after it, so the tests also cover
// whether held objects still agree with the changed tree. `walkBothWays` does the same for the
// sibling links.
std::string xmlOf(IXMLDOMNode* node)
{
    CComBSTR xml;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    return utf8(xml);
}

// Loading replaces whatever the document held before. A failed load is recorded without stopping
// the test, and the returned root may then be empty.
CComPtr<IXMLDOMElement> load(IXMLDOMDocument* document, const char16_t* xml)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(document->loadXML(CComBSTR(xml), &ok), S_OK);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    return root;
}

// The index counts from zero over all child nodes, text included, not just elements.
CComPtr<IXMLDOMNode> child(IXMLDOMNode* parent, LONG index)
{
    CComPtr<IXMLDOMNodeList> children;
    parent->get_childNodes(&children);
    CComPtr<IXMLDOMNode> node;
    children->get_item(index, &node);
    return node;
}
} // namespace

TEST(DomTree, NewDocumentHasOneReferenceAndANodeKeepsItsDocumentAlive)
{
    // A raw pointer, so that the test alone decides when references are added and released.
    IXMLDOMDocument* document = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    // AddRef returning 2 shows that activation handed over exactly one reference; the Release that
    // follows restores it.
    EXPECT_EQ(document->AddRef(), 2u);
    EXPECT_EQ(document->Release(), 1u);

    CComPtr<IXMLDOMElement> root = load(document, u"<a><b>text</b></a>");
    CComPtr<IXMLDOMNode> b = child(root, 0);
    document->Release(); // the caller's last reference; the nodes still hold the document
    // From here `b` is the only thing held, and it is not even the root. The document and the rest
    // of the tree have to survive through it.
    root.Release();

    CComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(b->get_ownerDocument(&owner), S_OK);
    CComPtr<IXMLDOMElement> again;
    ASSERT_EQ(owner->get_documentElement(&again), S_OK);
    // `<a>` was released above, yet it is still in the tree and is reached again through the
    // document.
    EXPECT_EQ(xmlOf(again), "<a><b>text</b></a>");
    EXPECT_EQ(xmlOf(b), "<b>text</b>");
}

TEST(DomTree, TheSameNodeIsTheSameObject)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> root = load(document, u"<a><b/></a>");
    CComPtr<IXMLDOMNode> first = child(root, 0);
    CComPtr<IXMLDOMNode> viaFirstChild;
    root->get_firstChild(&viaFirstChild);
    // Compares the raw pointers: two routes to one node, by index and by first child, must give
    // one object, so callers can test identity by address.
    EXPECT_EQ(first.p, viaFirstChild.p);
}

TEST(DomTree, InsertMoveReplaceAndRemoveChildren)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> root = load(document, u"<r><a/><b/><c/></r>");
    CComPtr<IXMLDOMNode> a = child(root, 0), b = child(root, 1), c = child(root, 2);

    CComPtr<IXMLDOMNode> moved;
    // The node to insert before is passed as a variant holding its IUnknown. `c` is already in the
    // tree, so it is moved and not copied: a, b, c becomes c, a, b.
    ASSERT_EQ(root->insertBefore(c, CComVariant(static_cast<IUnknown*>(a.p)), &moved), S_OK);
    EXPECT_EQ(xmlOf(root), "<r><c/><a/><b/></r>");

    CComPtr<IXMLDOMNode> nested;
    // Appending under another parent also moves the node, so `a` disappears from the root's own
    // children.
    ASSERT_EQ(b->appendChild(a, &nested), S_OK);
    EXPECT_EQ(xmlOf(root), "<r><c/><b><a/></b></r>");

    CComPtr<IXMLDOMElement> d;
    document->createElement(CComBSTR(u"d"), &d);
    CComPtr<IXMLDOMNode> old;
    // The new node comes first and the one it replaces second; the replaced node is handed back as
    // the same object.
    ASSERT_EQ(root->replaceChild(d, c, &old), S_OK);
    EXPECT_EQ(old.p, c.p);
    EXPECT_EQ(xmlOf(root), "<r><d/><b><a/></b></r>");

    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(b, &removed), S_OK);
    EXPECT_EQ(xmlOf(root), "<r><d/></r>");
    CComPtr<IXMLDOMNode> parent;
    // S_FALSE means that there is no parent, which is how a detached node can be recognised.
    EXPECT_EQ(removed->get_parentNode(&parent), S_FALSE);
    EXPECT_EQ(xmlOf(removed), "<b><a/></b>") << "a removed subtree stays whole while it is held";
}

TEST(DomTree, EditsThatWouldBreakTheTreeAreRefused)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> root = load(document, u"<r><a/></r>");
    CComPtr<IXMLDOMNode> a = child(root, 0);
    CComPtr<IXMLDOMNode> out;
    // `root` contains `a`, so this would close a loop in the tree.
    EXPECT_TRUE(FAILED(a->appendChild(root, &out))) << "an ancestor cannot become its own descendant";

    CComPtr<IXMLDOMElement> second;
    document->createElement(CComBSTR(u"second"), &second);
    EXPECT_TRUE(FAILED(document->appendChild(second, &out))) << "a document has one document element";

    CComPtr<IXMLDOMDocument> other = newDocument();
    CComPtr<IXMLDOMElement> foreign;
    other->createElement(CComBSTR(u"foreign"), &foreign);
    // A node belongs to the document that created it, and this one came from another document.
    EXPECT_EQ(root->appendChild(foreign, &out), E_INVALIDARG);

    CComPtr<IXMLDOMElement> badlyNamed;
    // A blank is not allowed in an XML name, so no element is created and the pointer stays empty.
    EXPECT_EQ(document->createElement(CComBSTR(u"bad name"), &badlyNamed), E_INVALIDARG);
    EXPECT_FALSE(badlyNamed);
    // After all the refusals the tree is exactly as loaded; a rejected edit must not leave half of
    // its work behind.
    EXPECT_EQ(xmlOf(root), "<r><a/></r>");
}

TEST(DomTree, SetAttributeKeepsTheOrderOfFirstSettingAndReplacesValues)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> element;
    document->createElement(CComBSTR(u"e"), &element);
    element->setAttribute(CComBSTR(u"z"), CComVariant(u"1"));
    element->setAttribute(CComBSTR(u"a"), CComVariant(u"2"));
    // Setting `z` again changes its value but keeps its first place, so the result begins with
    // z="3" and not with `a`.
    element->setAttribute(CComBSTR(u"z"), CComVariant(u"3"));
    // A plain VARIANT with an integer in it: the number is stored as its decimal text, and there
    // is nothing to clear afterwards.
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = -42;
    element->setAttribute(CComBSTR(u"n"), number);
    EXPECT_EQ(xmlOf(element), "<e z=\"3\" a=\"2\" n=\"-42\"/>");
    EXPECT_EQ(element->removeAttribute(CComBSTR(u"a")), S_OK);
    EXPECT_EQ(xmlOf(element), "<e z=\"3\" n=\"-42\"/>");
}

TEST(DomTree, PutTextReplacesTheChildrenByOneTextNode)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> root = load(document, u"<r><a/>x<b/></r>");
    // The argument is plain text, not markup. The `&` is stored as it is and escaped only when the
    // tree is written out.
    ASSERT_EQ(root->put_text(CComBSTR(u"only & this")), S_OK);
    EXPECT_EQ(xmlOf(root), "<r>only &amp; this</r>");
}

namespace
{
// The names of the node's siblings from first to last, walked by nextSibling from `from` and by
// previousSibling back from the last one reached.
std::string walkBothWays(IXMLDOMNode* from)
{
    // The forward half begins at `from`, while the backward half runs all the way to the first
    // sibling. Starting at c among a, c, d therefore gives "cd|acd".
    std::string forward, backward;
    CComPtr<IXMLDOMNode> node = from, last;
    while (node)
    {
        CComBSTR name;
        node->get_nodeName(&name);
        forward += utf8(name);
        // Remembered before stepping on, so when the walk runs off the end this is the final
        // sibling, where the way back starts.
        last = node;
        CComPtr<IXMLDOMNode> next;
        node->get_nextSibling(&next);
        node = next;
    }
    for (node = last; node;)
    {
        CComBSTR name;
        node->get_nodeName(&name);
        // Names are put in front, so the backward half also reads in document order and can be
        // compared directly with the forward one.
        backward.insert(0, utf8(name));
        CComPtr<IXMLDOMNode> previous;
        node->get_previousSibling(&previous);
        node = previous;
    }
    return forward + "|" + backward;
}
} // namespace

// Sibling steps stay right after edits move the siblings of nodes already walked.
TEST(DomTree, SiblingsAfterEditsInTheMiddle)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMElement> root = load(document, u"<r><a/><b/><c/><d/></r>");
    CComPtr<IXMLDOMNode> a = child(root, 0), b = child(root, 1), c = child(root, 2), d = child(root, 3);
    EXPECT_EQ(walkBothWays(a), "abcd|abcd");

    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(b, &removed), S_OK);
    // With `b` gone, the step back from `c` must land on `a`.
    EXPECT_EQ(walkBothWays(c), "cd|acd");
    CComPtr<IXMLDOMNode> next;
    EXPECT_EQ(b->get_nextSibling(&next), S_FALSE) << "a removed node has no siblings";

    CComPtr<IXMLDOMNode> moved;
    ASSERT_EQ(root->insertBefore(b, CComVariant(static_cast<IUnknown*>(a.p)), &moved), S_OK);
    // `b` went in front of `a` first, giving b, a, c, d. Moving `d` there too gives b, d, a, c, so
    // the walk from `a` reads "ac" forward and "bdac" back.
    ASSERT_EQ(root->insertBefore(d, CComVariant(static_cast<IUnknown*>(a.p)), &moved), S_OK);
    EXPECT_EQ(walkBothWays(a), "ac|bdac");
    CComPtr<IXMLDOMElement> attributed = load(document, u"<r x='1' y='2' z='3'/>");
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(attributed->get_attributes(&attributes), S_OK);
    CComPtr<IXMLDOMNode> y;
    // The middle one of three attributes, so the missing sibling is not just a matter of standing
    // at the end of the list.
    ASSERT_EQ(attributes->get_item(1, &y), S_OK);
    CComPtr<IXMLDOMNode> sibling;
    EXPECT_EQ(y->get_nextSibling(&sibling), S_FALSE) << "an attribute has no siblings in the DOM";
}
