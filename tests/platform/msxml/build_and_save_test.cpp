// A document built through the DOM, saved, and read by an independent parser: the elements,
// attributes in the order they were set, namespace declarations where they were put, and texts.
#include "dom_fixture.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace domtest;

namespace
{
// The check is EXPECT because ASSERT leaves its function with a plain return, which a function
// with a result cannot do.
CComPtr<IXMLDOMElement> element(IXMLDOMDocument* document, const char16_t* name)
{
    CComPtr<IXMLDOMElement> created;
    EXPECT_EQ(document->createElement(CComBSTR(name), &created), S_OK);
    return created;
}

// ASSERT ends only this helper; the calling test runs on with the failure recorded.
void append(IXMLDOMNode* parent, IXMLDOMNode* child)
{
    CComPtr<IXMLDOMNode> appended;
    ASSERT_EQ(parent->appendChild(child, &appended), S_OK);
}

void setAttribute(IXMLDOMElement* element, const char16_t* name, const char16_t* value)
{
    ASSERT_EQ(element->setAttribute(CComBSTR(name), CComVariant(value)), S_OK);
}

// <?xml ...?><Report xmlns=... xmlns:xsi=... xsi:type="Lov" version="2" id="7"><Name>..</Name>...</Report>
CComPtr<IXMLDOMDocument> buildReport(const char16_t* declaration)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMProcessingInstruction> pi;
    EXPECT_EQ(document->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(declaration), &pi), S_OK);
    // The XML declaration is an ordinary node here and must go in before the root to be written
    // first.
    append(document, pi);

    CComPtr<IXMLDOMElement> root = element(document, u"Report");
    // The default namespace is set after the element was created without one. The expected tree
    // still shows Report and its children in urn:example:report, since the parser resolves names
    // from the written text.
    setAttribute(root, u"xmlns", u"urn:example:report");
    setAttribute(root, u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance");
    setAttribute(root, u"xsi:type", u"Lov");
    setAttribute(root, u"version", u"2");
    // A number instead of a string: the VT_I4 value 7 must come out as the text 7.
    VARIANT id;
    id.vt = VT_I4;
    id.lVal = 7;
    EXPECT_EQ(root->setAttribute(CComBSTR(u"id"), id), S_OK);

    CComPtr<IXMLDOMElement> name = element(document, u"Name");
    CComPtr<IXMLDOMText> text;
    // Holds characters that are escaped in text, quotes that need no escape there, and two
    // characters beyond ASCII.
    EXPECT_EQ(document->createTextNode(CComBSTR(u"A & <B> \"quoted\" \u00e9\u4e2d"), &text), S_OK);
    append(name, text);
    append(root, name);

    CComPtr<IXMLDOMElement> nil = element(document, u"Desc");
    setAttribute(nil, u"xsi:nil", u"true");
    append(root, nil);

    CComPtr<IXMLDOMElement> data = element(document, u"Data");
    CComPtr<IXMLDOMCDATASection> cdata;
    // The text contains ]]>, which would end a CDATA section early. Saving splits it after the
    // brackets, so one node becomes two sections, <raw>]] and >tail.
    EXPECT_EQ(document->createCDATASection(CComBSTR(u"<raw>]]>tail"), &cdata), S_OK);
    append(data, cdata);
    // A parser turns raw line breaks and tabs in an attribute into spaces, so they must be written
    // as &#xA; and &#x9; to survive.
    setAttribute(data, u"note", u"line1\nline2\ttab");
    append(root, data);

    CComPtr<IXMLDOMComment> comment;
    EXPECT_EQ(document->createComment(CComBSTR(u" a comment "), &comment), S_OK);
    append(root, comment);

    EXPECT_EQ(document->putref_documentElement(root), S_OK);
    return document;
}

// The XML declaration is no node to the independent parser; the file's first bytes are checked.
const char* const kExpectedTree =
    "<Report ns='urn:example:report'> xmlns='urn:example:report' "
    "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='Lov' version='2' id='7'\n"
    "  <Name ns='urn:example:report'> \n"
    "    text 'A & <B> \"quoted\" \u00e9\u4e2d'\n"
    "  <Desc ns='urn:example:report'> xsi:nil='true'\n"
    "  <Data ns='urn:example:report'> note='line1\\nline2\\ttab'\n"
    "    cdata '<raw>]]'\n"
    "    cdata '>tail'\n"
    "  comment ' a comment '\n";

} // namespace

TEST(DomSave, IndependentParserSeesElementsAttributesInOrderNamespacesAndTexts)
{
    TempDir dir;
    // Both rounds save to the same path, so the second save also replaces an existing file.
    for (const char* encoding : {"UTF-8", "UTF-16"})
    {
        std::u16string declaration = u"version=\"1.0\" encoding=\"";
        declaration += std::u16string(encoding, encoding + std::strlen(encoding));
        declaration += u"\"";
        CComPtr<IXMLDOMDocument> document = buildReport(declaration.c_str());
        std::filesystem::path file = dir.path("report.xml");
        ASSERT_EQ(document->save(CComVariant(file.u16string().c_str())), S_OK);
        EXPECT_EQ(runPython(kDescribeTree, file), kExpectedTree) << encoding;

        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string head = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>";
        if (std::string(encoding) == "UTF-16")
        {
            std::string wideHead = "\xFF\xFE";
            // Appends each ASCII character as its low byte and a zero byte. The initializer list
            // carries the zero, which a C string would lose.
            for (char c : head)
                wideHead += {c, '\0'};
            EXPECT_EQ(bytes.substr(0, wideHead.size()), wideHead) << "byte-order mark, then UTF-16LE";
        }
        else
            EXPECT_EQ(bytes.substr(0, head.size()), head);
    }
}

TEST(DomSave, XmlPropertyIsTheSavedTextAndReadsBackIntoTheSameTree)
{
    CComPtr<IXMLDOMDocument> document = buildReport(u"version=\"1.0\"");
    CComBSTR xml;
    ASSERT_EQ(document->get_xml(&xml), S_OK);
    // Pins the exact serialized form: CRLF after the declaration and after the root, quotes left
    // alone in text, the empty Desc written as a self-closing tag, and no indentation added.
    EXPECT_EQ(
        utf8(xml),
        "<?xml version=\"1.0\"?>\r\n"
        "<Report xmlns=\"urn:example:report\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:type=\"Lov\" version=\"2\" id=\"7\"><Name>A &amp; &lt;B&gt; \"quoted\" \u00e9\u4e2d</Name>"
        "<Desc xsi:nil=\"true\"/><Data note=\"line1&#xA;line2&#x9;tab\"><![CDATA[<raw>]]]]><![CDATA[>tail]]>"
        "</Data><!-- a comment --></Report>\r\n");

    CComPtr<IXMLDOMDocument> copy = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(copy->loadXML(xml, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    CComBSTR again;
    ASSERT_EQ(copy->get_xml(&again), S_OK);
    // Loading and writing again must change nothing, including the split CDATA section.
    EXPECT_EQ(utf8(again), utf8(xml));
}

TEST(DomSave, SavingIntoAMissingDirectoryFailsAndLeavesNoFile)
{
    TempDir dir;
    CComPtr<IXMLDOMDocument> document = buildReport(u"version=\"1.0\"");
    // Only the path is composed here; the directory must not exist, or save could succeed.
    std::filesystem::path file = dir.path("missing") / "report.xml";
    EXPECT_TRUE(FAILED(document->save(CComVariant(file.u16string().c_str()))));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DomSave, SavesAtOnceFromManyThreadsEachLeaveAWholeFileThatKeepsItsPermissions)
{
    TempDir dir;
    std::filesystem::path file = dir.path("report.xml");
    CComPtr<IXMLDOMDocument> first = buildReport(u"version=\"1.0\"");
    ASSERT_EQ(first->save(CComVariant(file.u16string().c_str())), S_OK);
    // Mode 0640 differs from the common default of 0644, so a save that replaced the file without
    // carrying its mode over would be noticed.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    CComBSTR expected;
    ASSERT_EQ(first->get_xml(&expected), S_OK);

    // Eight threads save twenty times each, 160 saves to one path. Each builds its own document,
    // so the target file is what they compete for.
    std::vector<std::thread> savers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        savers.emplace_back(
            [&]
            {
                CComPtr<IXMLDOMDocument> mine = buildReport(u"version=\"1.0\"");
                for (int round = 0; round < 20; ++round)
                    if (mine->save(CComVariant(file.u16string().c_str())) != S_OK)
                        ++failures;
            });
    for (std::thread& saver : savers)
        saver.join();
    EXPECT_EQ(failures.load(), 0);

    // All documents have the same content, so whichever save came last, the text must equal the
    // first one; mixed or cut-off writes would not.
    CComPtr<IXMLDOMDocument> reread = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(reread->load(CComVariant(file.u16string().c_str()), &ok), S_OK);
    CComBSTR text;
    ASSERT_EQ(reread->get_xml(&text), S_OK);
    EXPECT_EQ(utf8(text), utf8(expected));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // An empty name stands for the directory itself; report.xml must be its only entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 1) << "a temporary file was left";
}

TEST(DomSave, EveryDocumentClassIsRegisteredAndAnswersTheDocumentInterface)
{
    for (const CLSID* clsid :
         {&CLSID_DOMDocument40, &CLSID_FreeThreadedDOMDocument40, &CLSID_DOMDocument30,
          &CLSID_FreeThreadedDOMDocument30, &CLSID_DOMDocument26, &CLSID_FreeThreadedDOMDocument})
    {
        // Declared inside the loop so that a pointer from an earlier class cannot pass the check.
        CComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(
            CoCreateInstance(*clsid, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)),
            S_OK);
        EXPECT_TRUE(document);
    }
}

TEST(DomSave, SavedIntoAStreamAndLoadedFromItGivesTheSameText)
{
    CComPtr<IXMLDOMDocument> document = buildReport(u"version=\"1.0\" encoding=\"UTF-8\"");
    CComPtr<IStream> stream;
    ASSERT_EQ(com::createMemoryStream(&stream), S_OK);
    // A variant holding an IUnknown makes save write into the stream instead of a file named by a
    // string.
    ASSERT_EQ(document->save(CComVariant(static_cast<IUnknown*>(stream.p))), S_OK);

    // Saving leaves the position behind the written text, so load needs the rewind to read it from
    // the start.
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    CComPtr<IXMLDOMDocument> copy = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(copy->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    CComBSTR original, loaded;
    document->get_xml(&original);
    copy->get_xml(&loaded);
    EXPECT_EQ(utf8(loaded), utf8(original));
}

namespace
{
// A document of the given declaration whose root holds `text` as the named kind of node.
CComPtr<IXMLDOMDocument> holding(const char16_t* declaration, const std::u16string& text, const char* kind)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    CComPtr<IXMLDOMProcessingInstruction> pi;
    EXPECT_EQ(document->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(declaration), &pi), S_OK);
    append(document, pi);
    CComPtr<IXMLDOMElement> root = element(document, u"r");
    // Built from the length, because a text with an embedded zero would end there if taken as a
    // terminated string: a, zero, b keeps its three units.
    CComBSTR value(static_cast<int>(text.size()), text.data());
    // As a std::string the kind is compared by content; two const char pointers would compare by
    // address. A kind not named below becomes a text node.
    std::string what = kind;
    if (what == "attribute")
        EXPECT_EQ(root->setAttribute(CComBSTR(u"a"), CComVariant(value)), S_OK);
    else if (what == "comment")
    {
        CComPtr<IXMLDOMComment> node;
        EXPECT_EQ(document->createComment(value, &node), S_OK);
        append(root, node);
    }
    else if (what == "cdata")
    {
        CComPtr<IXMLDOMCDATASection> node;
        EXPECT_EQ(document->createCDATASection(value, &node), S_OK);
        append(root, node);
    }
    else
    {
        CComPtr<IXMLDOMText> node;
        EXPECT_EQ(document->createTextNode(value, &node), S_OK);
        append(root, node);
    }
    EXPECT_EQ(document->putref_documentElement(root), S_OK);
    return document;
}
} // namespace

// A tree that its XML version cannot hold is refused by `xml` and `save` (a file already there is
// left as it was), never written as a document that would not load.
TEST(DomSave, TextTheVersionCannotHoldIsRefusedAndTheFileKept)
{
    struct Case { const char16_t* declaration; std::u16string text; const char* kind; };
    // Version 1.0 has no way to write U+0001 or U+001F, not even as a reference; 1.1 still
    // excludes zero and lone surrogates. Comments and CDATA sections know no references, so even
    // 1.1 cannot hold U+0001 there, nor keep a U+0085 from being read as a line end. A comment may
    // hold neither two hyphens in a row nor one at its end, where it would meet the closing mark.
    const Case cases[] = {
        {u"version=\"1.0\"", u"a\u0001b", "text"},
        {u"version=\"1.0\"", u"a\u001Fb", "attribute"},
        {u"version=\"1.0\"", std::u16string(u"a\0b", 3), "text"},
        {u"version=\"1.0\"", u"a\xD800", "text"},
        {u"version=\"1.0\"", u"\xDC00z", "attribute"},
        {u"version=\"1.0\"", u"\xFFFE", "text"},
        {u"version=\"1.0\"", u"a\u0001b", "comment"},
        {u"version=\"1.0\"", u"a\u0001b", "cdata"},
        {u"version=\"1.0\"", u"a--b", "comment"},
        {u"version=\"1.0\"", u"ends-", "comment"},
        {u"version=\"1.1\"", std::u16string(u"a\0b", 3), "text"},
        {u"version=\"1.1\"", u"a\xD800", "attribute"},
        {u"version=\"1.1\"", u"a\u0001b", "cdata"},
        {u"version=\"1.1\"", u"a\u0085b", "comment"},
    };
    TempDir dir;
    std::filesystem::path file = dir.path("kept.xml");
    // Closes at once, so the content is in the file before the first save is refused.
    std::ofstream(file) << "<kept/>";
    for (const Case& c : cases)
    {
        CComPtr<IXMLDOMDocument> document = holding(c.declaration, c.text, c.kind);
        CComBSTR xml;
        EXPECT_EQ(document->get_xml(&xml), XML_E_UNWRITABLE_TEXT) << c.kind << " " << utf8(c.text);
        EXPECT_EQ(xml.m_str, nullptr);
        EXPECT_EQ(document->save(CComVariant(file.u16string().c_str())), XML_E_UNWRITABLE_TEXT) << c.kind;
    }
    std::ifstream in(file);
    // Read after all the refused saves: had one truncated the file before finding the bad text,
    // the content would be gone.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<kept/>");
}

// What XML 1.1 holds only as a character reference (its restricted controls, and U+0085 and U+2028,
// which it reads as line ends when they stand raw) is written as one, so the text loads back as it
// was; XML 1.0 holds the same C1 characters raw.
TEST(DomSave, ControlsAreWrittenAsReferencesWhereTheVersionNeedsThem)
{
    struct Case { const char16_t* declaration; std::u16string text; const char* kind; const char* written; };
    // U+1F600 is a surrogate pair in UTF-16 and must be written as one character; only an unpaired
    // half is refused, as the test above shows.
    const Case cases[] = {
        {u"version=\"1.1\"", u"a\u0001b", "text", "<r>a&#x1;b</r>"},
        {u"version=\"1.1\"", u"\u0085\u2028\u007F\u009F", "text", "<r>&#x85;&#x2028;&#x7F;&#x9F;</r>"},
        {u"version=\"1.1\"", u"x\u001B\u0085", "attribute", "<r a=\"x&#x1B;&#x85;\"/>"},
        {u"version=\"1.0\"", u"\u0085\u2028\u007F", "text", "<r>\u0085\u2028\u007F</r>"},
        {u"version=\"1.0\"", u"\U0001F600", "attribute", "<r a=\"\U0001F600\"/>"},
    };
    for (const Case& c : cases)
    {
        CComPtr<IXMLDOMDocument> document = holding(c.declaration, c.text, c.kind);
        CComBSTR xml;
        ASSERT_EQ(document->get_xml(&xml), S_OK) << c.written;
        std::string saved = utf8(xml);
        EXPECT_NE(saved.find(c.written), std::string::npos) << saved;

        // The reload shows that the written form means the same text; a raw U+0085 in a 1.1
        // document would come back as a line feed.
        CComPtr<IXMLDOMDocument> copy = newDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(copy->loadXML(xml, &ok), S_OK) << saved;
        CComPtr<IXMLDOMElement> root;
        ASSERT_EQ(copy->get_documentElement(&root), S_OK);
        CComBSTR text;
        if (std::string(c.kind) == "attribute")
        {
            CComVariant value;
            ASSERT_EQ(root->getAttribute(CComBSTR(u"a"), &value), S_OK);
            text = value.bstrVal;
        }
        else
            ASSERT_EQ(root->get_text(&text), S_OK);
        EXPECT_EQ(utf8(text), utf8(c.text)) << saved;
    }

    // A document read as XML 1.1 keeps a reference to a control when it is saved again.
    CComPtr<IXMLDOMDocument> document = newDocument();
    // Loading turns the references into characters, so get_xml must create them anew; 1.1 allows
    // U+0001 only in that form.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(document->loadXML(CComBSTR(u"<?xml version=\"1.1\"?><a>&#x1;&#x85;</a>"), &ok), S_OK);
    CComBSTR xml;
    ASSERT_EQ(document->get_xml(&xml), S_OK);
    EXPECT_EQ(utf8(xml), "<?xml version=\"1.1\"?>\r\n<a>&#x1;&#x85;</a>\r\n");
}

// A saver killed mid-save leaves its temporary file; the next save beside it removes those of
// processes that no longer run and nothing else.
TEST(DomSave, ASaveSweepsTheTemporaryFilesOfSaversThatNoLongerRun)
{
    // Yields a process id that belongs to no running process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    if (child == 0)
        _exit(0);
    // Reaping matters: until then the ended child still occupies its process id and could pass for
    // a live process.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(getpid());

    TempDir dir;
    // None of these is a leftover of a dead saver of report.xml: one has a running owner, one
    // belongs to another target, one lacks the number after the process id, one has no numeric id,
    // and the last is the target itself.
    const std::set<std::string> kept = {"report.xml.tmp" + alive + "-7", "other.xml.tmp" + dead + "-1",
                                        "report.xml.tmp" + dead, "report.xml.tmpx-1", "report.xml"};
    for (const std::string& name : kept)
        std::ofstream(dir.path(name.c_str())) << "x";
    // Two leftovers of the same dead process, with a one-digit and a two-digit number, must both
    // go.
    for (const std::string& name : {"report.xml.tmp" + dead + "-0", "report.xml.tmp" + dead + "-12"})
        std::ofstream(dir.path(name.c_str())) << "<partial";

    CComPtr<IXMLDOMDocument> document = buildReport(u"version=\"1.0\"");
    ASSERT_EQ(document->save(CComVariant(dir.path("report.xml").u16string().c_str())), S_OK);
    // Comparing the full set catches a sweep that removes too much as well as one that removes too
    // little. The name report.xml stays in it because the save replaces that file.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("")))
        left.insert(entry.path().filename().string());
    left.erase("check.py");
    EXPECT_EQ(left, kept);
}
