/*
 * Turns XML held in memory into a tree of nodes made through the caller's NodeStore, using the
 * Xerces SAX2 reader. parseXml checks the size, starts the library and runs the reader; the
 * reader's callbacks feed TreeBuilder, which grows the tree at its current node and keeps running
 * totals against the limits. RefusingResolver shares the builder so that its refusals carry the
 * builder's position. Every refusal travels as a thrown Refusal through the reader back to
 * parseXml, which turns it, like the library's own exceptions, into a ParseOutcome. The XML
 * declaration is read from the raw bytes once the parse has succeeded.
 */
#include "parser.h"

#include "win/codepage.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <mutex>
#include <new>

namespace xc = XERCES_CPP_NAMESPACE;

namespace msxml
{
namespace
{
// Xerces counts its initialisations; this layer initialises once and never terminates, because
// other users in the process (and objects still alive at exit) may still need it.
bool initialiseXerces()
{
    // The lambda lets no exception out, so call_once counts a failed attempt as done: after one
    // failure every later call returns false without trying again.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once,
                   []
                   {
                       try
                       {
                           xc::XMLPlatformUtils::Initialize();
                           ok = true;
                       }
                       catch (...)
                       {
                           ok = false;
                       }
                   });
    return ok;
}

// A refusal of ours, raised from inside a callback and caught around parse().
struct Refusal
{
    LONG code;
    Text reason;
    LONG line = 0;
    LONG column = 0;
};

// Builds the tree from the reader's events. m_current is the innermost open node and new children
// go to its end; character data waits in m_text until another event shows that the run is over, so
// an event that adds or closes a node must flush first.
class TreeBuilder : public xc::DefaultHandler
{
public:
    TreeBuilder(bool preserveWhiteSpace, NodeStore* store) : m_store(store), m_preserveWhiteSpace(preserveWhiteSpace)
    {
        // The document is the first current node, so top-level comments, instructions and the
        // document element are appended to it like children of an element.
        m_document = newNode(store, NODE_DOCUMENT);
        m_current = m_document.get();
    }

    // Gives up ownership of the tree, so it is to be called once, after the parse; the builder has
    // no document to hand out afterwards.
    NodePtr takeDocument() { return std::move(m_document); }
    bool sawRoot() const { return m_sawRoot; }

    // Raised while the parse is under way, so that the position is still known (the locator says
    // nothing once the parse has unwound).
    [[noreturn]] void refuse(LONG code, Text reason) const
    {
        // Refusal derives from no Xerces type, so handlers for the library's own exceptions do not
        // match it and it reaches parseXml with its code intact.
        Refusal refusal{code, std::move(reason)};
        if (m_locator)
        {
            refusal.line = static_cast<LONG>(m_locator->getLineNumber());
            refusal.column = static_cast<LONG>(m_locator->getColumnNumber());
        }
        throw refusal;
    }

    void setDocumentLocator(const xc::Locator* const locator) override { m_locator = locator; }

    void startElement(const XMLCh* const uri, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attrs) override
    {
        // The DTD ends before the document element. Xerces reports no end of it when the DTD names
        // an external subset that is not read, so the document element ends it here.
        m_inDtd = false;
        // Text gathered so far belongs before this element, under the node that is still current.
        // In "<a>x<b/></a>" the "x" becomes a's first child here, and b its second.
        flushText();
        NodePtr element = newNode(m_store, NODE_ELEMENT);
        element->name = qname;
        element->namespaceUri = uri;
        count(element->name.size() + element->namespaceUri.size());
        // Attributes go into the element's own list and not through append: they count towards the
        // text limit but not towards kMaxNodes.
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
        {
            NodePtr attribute = newNode(m_store, NODE_ATTRIBUTE);
            attribute->name = attrs.getQName(i);
            attribute->namespaceUri = attrs.getURI(i);
            attribute->value = attrs.getValue(i);
            count(attribute->name.size() + attribute->value.size() + attribute->namespaceUri.size());
            // The holding element is recorded as the parent although the DOM shows none for an
            // attribute; siblingIndex is the position in the attribute list, not among the
            // children.
            attribute->parent = element.get();
            attribute->siblingIndex = i;
            element->attributes.push_back(std::move(attribute));
        }
        m_sawRoot = true;
        // m_depth is the number of open elements, this one included, so kMaxDepth levels pass and
        // the next is refused before its element joins the tree.
        if (++m_depth > kMaxDepth)
            refuse(XML_E_LIMIT_EXCEEDED, u"The document nests elements deeper than this parser accepts.");
        m_current = append(std::move(element));
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        // Must come before m_current moves up, or the element's last text would land in its
        // parent.
        flushText();
        --m_depth;
        m_current = m_current->parent;
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_inDtd)
            return;
        // Counted before it is stored, so m_text cannot grow past the limit within one long run.
        // White space that flushText drops later has been counted too.
        count(length);
        m_text.append(chars, length);
    }

    // White space in an element whose DTD declares element-only content arrives here. It joins the
    // ordinary text, so that preserveWhiteSpace alone decides whether it stays.
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override
    {
        characters(chars, length);
    }

    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override
    {
        if (m_inDtd)
            return;
        // Ends the text run before the instruction: "a<?p?>b" gives a text, an instruction and a
        // second text, in that order.
        flushText();
        NodePtr pi = newNode(m_store, NODE_PROCESSING_INSTRUCTION);
        pi->name = target;
        pi->value = data;
        count(pi->name.size() + pi->value.size());
        append(std::move(pi));
    }

    void comment(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_inDtd)
            return;
        flushText();
        NodePtr comment = newNode(m_store, NODE_COMMENT);
        comment->value.assign(chars, length);
        count(length);
        append(std::move(comment));
    }

    void startCDATA() override
    {
        // The flush has to precede the flag, because flushText does nothing while m_inCData is
        // set; the earlier text would otherwise be merged into the section.
        flushText();
        m_inCData = true;
    }

    void endCDATA() override
    {
        // m_text holds just the section's characters here, as startCDATA emptied it. The node is
        // made without flushText's tests, so an empty or blank section is kept whatever
        // preserveWhiteSpace says.
        NodePtr cdata = newNode(m_store, NODE_CDATA_SECTION);
        cdata->value = m_text;
        m_text.clear();
        m_inCData = false;
        append(std::move(cdata));
    }

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { m_inDtd = true; }
    void endDTD() override { m_inDtd = false; }

    // Errors: warnings are ignored, every error ends the parse (we do not validate, so an error is a
    // well-formedness fault or a refusal).
    void error(const xc::SAXParseException& e) override { throw e; }
    void fatalError(const xc::SAXParseException& e) override { throw e; }

private:
    // Links the node as the last child of m_current, which then owns it, and returns a plain
    // pointer for startElement to descend into. The limit is tested first, so a refused node never
    // joins the tree.
    Node* append(NodePtr node)
    {
        if (++m_nodes > kMaxNodes)
            refuse(XML_E_LIMIT_EXCEEDED, u"The document has more nodes than this parser accepts.");
        node->parent = m_current;
        // Taken before the push, so it equals the index the node is about to get: 0 for a first
        // child.
        node->siblingIndex = m_current->children.size();
        m_current->children.push_back(std::move(node));
        return m_current->children.back().get();
    }

    void count(size_t units)
    {
        // One total for the whole document, over names, namespace URIs, values and character data,
        // in UTF-16 code units; it never goes down.
        m_units += units;
        if (m_units > kMaxTextUnits)
            refuse(XML_E_LIMIT_EXCEEDED, u"The document holds more text than this parser accepts.");
    }

    // Adjacent character events make one text node. Outside preserveWhiteSpace, text that is only
    // white space between elements is dropped, as the platform's DOM does by default.
    void flushText()
    {
        if (m_inCData || m_text.empty())
            return;
        bool blank = m_text.find_first_not_of(u" \t\r\n") == Text::npos;
        // Each run is judged as a whole: in "<a> <b/> x</a>" the first space is dropped by
        // default, while " x" keeps its space. Directly under the document blank text goes even
        // with preserveWhiteSpace, since a document has no text children.
        if (blank && (!m_preserveWhiteSpace || m_current->type == NODE_DOCUMENT))
        {
            m_text.clear();
            return;
        }
        NodePtr text = newNode(m_store, NODE_TEXT);
        text->value = m_text;
        m_text.clear();
        append(std::move(text));
    }

    NodeStore* m_store;
    NodePtr m_document;
    // Points into the tree that m_document owns; endElement walks it back up through the parent
    // links.
    Node* m_current;
    Text m_text;
    bool m_preserveWhiteSpace;
    bool m_inCData = false;
    bool m_inDtd = false;
    bool m_sawRoot = false;
    size_t m_units = 0;
    size_t m_nodes = 0;
    size_t m_depth = 0;
    const xc::Locator* m_locator = nullptr;
};

// Every external entity, DTD or schema that a document names is refused: nothing is read from a file
// or the network on a document's behalf.
class RefusingResolver : public xc::EntityResolver
{
public:
    explicit RefusingResolver(const TreeBuilder& builder) : m_builder(builder) {}

    // Never returns: refuse always throws, which ends the parse at the reference and gives the
    // error its line and column.
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override
    {
        Text reason = u"The document refers to an external resource, which is not read: ";
        if (systemId)
            reason += systemId;
        m_builder.refuse(XML_E_RESOURCE_REFUSED, reason);
    }

private:
    // Not owned; the builder has to outlive the resolver.
    const TreeBuilder& m_builder;
};

// The line `line` (from 1) of the source, for the parse error's srcText.
Text sourceLine(const void* data, size_t size, bool utf16Text, LONG line)
{
    // Callers pass 0 when no position is known. Returning here also spares decoding the whole
    // source, which matters for a document refused for its size.
    if (line < 1)
        return Text();
    Text text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool utf16 =
        utf16Text ||
        (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)));
    if (utf16)
    {
        // Text passed as UTF-16 is read as little-endian from its first byte; otherwise the byte
        // order mark decides the order and is skipped. A lone last byte is ignored.
        bool bigEndian = !utf16Text && bytes[0] == 0xFE;
        for (size_t i = utf16Text ? 0 : 2; i + 1 < size; i += 2)
            text += static_cast<char16_t>(bigEndian ? (bytes[i] << 8 | bytes[i + 1])
                                                    : (bytes[i] | bytes[i + 1] << 8));
    }
    else
        text = win::fromUtf8(std::string_view(static_cast<const char*>(data), size));
    size_t start = 0;
    for (LONG l = 1; l < line; ++l)
    {
        start = text.find(u'\n', start);
        if (start == Text::npos)
            return Text();
        ++start;
    }
    size_t end = text.find(u'\n', start);
    Text result = text.substr(start, end == Text::npos ? Text::npos : end - start);
    // Lines are split at the feed alone, so a CRLF ending leaves a carriage return to remove.
    if (!result.empty() && result.back() == u'\r')
        result.pop_back();
    return result;
}

// The offset of the first byte that does not decode as UTF-8, or npos. Xerces decodes its input in
// blocks and reports a bad byte at the block's start; this finds the byte itself.
size_t firstInvalidUtf8(const unsigned char* bytes, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        unsigned char c = bytes[i];
        // The lead byte gives the number of continuation bytes to follow; 4 marks a byte that
        // cannot lead, such as a stray 0x80 to 0xBF.
        size_t extra = c < 0x80             ? 0
                       : (c & 0xE0) == 0xC0 ? 1
                       : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3
                                            : 4;
        // 0xC0 and 0xC1 could only begin a two-byte form of an ASCII character, which UTF-8
        // forbids.
        if (extra == 4 || (extra == 1 && c < 0xC2))
            return i;
        // A sequence that is cut short or broken is reported at its lead byte: for 41 C3 41 the
        // answer is 1, not 2.
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80)
                return i;
        i += extra + 1;
    }
    return std::string::npos;
}

// Xerces gives only a message here, so the code is chosen by case-sensitive search in its English
// wording. The first match wins, and wording that matches nothing falls back to
// XML_E_PARSE_FAILED; check these words when the library's messages change.
LONG codeForXercesMessage(const Text& message, bool sawRoot)
{
    if (message.find(u"entity expansions") != Text::npos)
        return XML_E_LIMIT_EXCEEDED;
    if (message.find(u"encoding") != Text::npos || message.find(u"byte") != Text::npos ||
        message.find(u"transcod") != Text::npos)
        return XML_E_INVALID_ENCODING;
    // Only before any element was seen does this wording mean a missing root; later it is an
    // ordinary parse failure.
    if (!sawRoot && message.find(u"document structure") != Text::npos)
        return XML_E_MISSINGROOT;
    return XML_E_PARSE_FAILED;
}

// The XML declaration's data ("version=\"1.0\" encoding=\"UTF-8\""), which the DOM keeps as a
// processing instruction named "xml" and SAX does not report; empty when the document has none.
// Only the declaration's ASCII is read, so one code unit or byte per character after the BOM.
Text declarationData(const void* data, size_t size, bool utf16Text)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t step = 1, at = 0;
    bool bigEndian = false;
    if (utf16Text)
        step = 2;
    else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        step = 2, at = 2;
    else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        step = 2, at = 2, bigEndian = true;
    else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        at = 3;
    Text head;
    // Stops at the first "?>" or after 512 units, so a document without a declaration costs
    // little; a declaration longer than that counts as none.
    for (size_t i = at; i + step <= size && head.size() < 512; i += step)
    {
        char16_t c = step == 1   ? bytes[i]
                     : bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                                 : char16_t(bytes[i] | bytes[i + 1] << 8);
        head += c;
        if (head.size() >= 2 && head.compare(head.size() - 2, 2, u"?>") == 0)
            break;
    }
    // The white space after "<?xml" tells a declaration from an instruction such as
    // "<?xml-stylesheet". The shortest form accepted, "<?xml ?>", has 8 characters.
    if (head.rfind(u"<?xml", 0) != 0 || head.size() < 8 ||
        !(head[5] == u' ' || head[5] == u'\t' || head[5] == u'\r' || head[5] == u'\n'))
        return Text();
    size_t end = head.find(u"?>");
    if (end == Text::npos)
        return Text();
    // Index 6 is just past that white space. In <?xml version="1.0"?> the "?>" is at 19, so the 13
    // characters of version="1.0" are taken.
    Text inner = head.substr(6, end - 6);
    size_t first = inner.find_first_not_of(u" \t\r\n");
    size_t last = inner.find_last_not_of(u" \t\r\n");
    return first == Text::npos ? Text() : inner.substr(first, last - first + 1);
}

// Whether a declaration's data starts with a well-formed version ("1." and digits, quoted). Xerces takes
// any quoted text after "1." as the version, even one that holds "?>", and the declaration kept from such
// a document could not be written back as one.
bool declaresWellFormedVersion(const Text& declaration)
{
    if (declaration.rfind(u"version", 0) != 0)
        return false;
    size_t at = declaration.find_first_not_of(u" \t\r\n", 7);
    if (at == Text::npos || declaration[at] != u'=')
        return false;
    at = declaration.find_first_not_of(u" \t\r\n", at + 1);
    if (at == Text::npos || (declaration[at] != u'"' && declaration[at] != u'\''))
        return false;
    const char16_t quote = declaration[at];
    // at is a valid index, so at + 1 is at most the length and compare cannot throw, even when the
    // quote is the last character.
    if (declaration.compare(at + 1, 2, u"1.") != 0)
        return false;
    size_t digits = at + 3, end = digits;
    while (end < declaration.size() && declaration[end] >= u'0' && declaration[end] <= u'9')
        ++end;
    // Needs at least one digit and then the same quote. For version="1.0" the digits start at 11
    // and the quote is at 12. A version written "1.0?>" was cut at its "?>" by declarationData, so
    // the text ends after the 0 and this is false.
    return end > digits && end < declaration.size() && declaration[end] == quote;
}
} // namespace

// The document parameter is assigned only after a parse that found a root; earlier failures leave
// it as the caller passed it. The data must stay valid for the whole call, as error reports read
// it again.
ParseOutcome parseXml(const void* data, size_t size, bool utf16Text, bool preserveWhiteSpace,
                      NodeStore* store, NodePtr& document)
{
    ParseOutcome outcome;
    auto fail = [&](LONG code, Text reason, LONG line, LONG column)
    {
        outcome.errorCode = code;
        outcome.reason = std::move(reason);
        outcome.line = line;
        outcome.linepos = column;
        outcome.srcText = sourceLine(data, size, utf16Text, line);
        return outcome;
    };
    // Replaces the position Xerces gave with that of the first bad UTF-8 byte, if there is one;
    // for UTF-16 input, or when every byte passes, the given position stands.
    auto failEncoding = [&](Text reason, LONG line, LONG column)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        bool utf16 = utf16Text || (size >= 2 && (bytes[0] == 0xFF || bytes[0] == 0xFE));
        size_t bad = utf16 ? std::string::npos : firstInvalidUtf8(bytes, size);
        if (bad != std::string::npos)
        {
            line = 1;
            size_t lineStart = 0;
            for (size_t i = 0; i < bad; ++i)
                if (bytes[i] == '\n')
                    ++line, lineStart = i + 1;
            column = static_cast<LONG>(
                         win::fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes) + lineStart,
                                                      bad - lineStart))
                             .size()) +
                     1;
            outcome.filepos = static_cast<LONG>(bad);
        }
        return fail(XML_E_INVALID_ENCODING, std::move(reason), line, column);
    };
    if (size > kMaxSourceBytes)
        return fail(XML_E_LIMIT_EXCEEDED, u"The document is larger than this parser accepts.", 0, 0);
    if (size == 0)
        return fail(XML_E_MISSINGROOT, u"XML document must have a top level element.", 0, 0);
    if (!initialiseXerces())
        return fail(E_FAIL, u"The XML parser could not be initialised.", 0, 0);

    try
    {
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        TreeBuilder builder(preserveWhiteSpace, store);
        RefusingResolver resolver(builder);
        xc::SecurityManager security;
        // Bounds the growth from entities that expand to further entities. Going over it is
        // reported by the library as a parse error, which codeForXercesMessage recognises by its
        // wording.
        security.setEntityExpansionLimit(kMaxEntityExpansions);

        reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, true);
        // Has the xmlns declarations reported among the attributes, so that they become attribute
        // nodes too.
        reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpacePrefixes, true);
        reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xc::XMLUni::fgXercesSchema, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setFeature(xc::XMLUni::fgXercesSkipDTDValidation, true);
        reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
        reader->setContentHandler(&builder);
        reader->setLexicalHandler(&builder);
        reader->setErrorHandler(&builder);
        reader->setEntityResolver(&resolver);

        xc::MemBufInputSource source(static_cast<const XMLByte*>(data), size, u"");
        // Overrides the encoding the declaration names: text already held as UTF-16 may still say
        // encoding="UTF-8", which no longer describes its bytes.
        if (utf16Text)
            source.setEncoding(u"UTF-16LE");
        // The inner handlers sit where builder is still alive, because the choice of code needs
        // sawRoot; memory failures and unknown exceptions pass on to the outer ones.
        try
        {
            reader->parse(source);
        }
        catch (const Refusal& refusal)
        {
            return fail(refusal.code, refusal.reason, refusal.line, refusal.column);
        }
        catch (const xc::SAXParseException& e)
        {
            Text message = e.getMessage() ? Text(e.getMessage()) : Text();
            LONG code = codeForXercesMessage(message, builder.sawRoot());
            LONG line = static_cast<LONG>(e.getLineNumber());
            LONG column = static_cast<LONG>(e.getColumnNumber());
            return code == XML_E_INVALID_ENCODING ? failEncoding(message, line, column)
                                                  : fail(code, message, line, column);
        }
        catch (const xc::XMLException& e)
        {
            // Raised outside a callback (the input could not be decoded, say): no position is known.
            Text message = e.getMessage() ? Text(e.getMessage()) : Text();
            LONG code = codeForXercesMessage(message, builder.sawRoot());
            return code == XML_E_INVALID_ENCODING ? failEncoding(message, 0, 0) : fail(code, message, 0, 0);
        }
        if (!builder.sawRoot())
            return fail(XML_E_MISSINGROOT, u"XML document must have a top level element.", 0, 0);
        document = builder.takeDocument();
        Text declaration = declarationData(data, size, utf16Text);
        if (!declaration.empty() && !declaresWellFormedVersion(declaration))
        {
            document.reset();
            return fail(XML_E_PARSE_FAILED, u"The XML declaration's version is not well-formed.", 1, 1);
        }
        if (!declaration.empty())
        {
            NodePtr pi = newNode(store, NODE_PROCESSING_INSTRUCTION);
            pi->name = u"xml";
            pi->value = declaration;
            pi->parent = document.get();
            document->children.insert(document->children.begin(), std::move(pi));
        }
        return outcome;
    }
    catch (const xc::OutOfMemoryException&)
    {
        // The library's OutOfMemoryException derives from neither XMLException nor std::bad_alloc,
        // so it needs a handler of its own to be reported as E_OUTOFMEMORY.
        return fail(E_OUTOFMEMORY, u"Out of memory while parsing.", 0, 0);
    }
    catch (const std::bad_alloc&)
    {
        return fail(E_OUTOFMEMORY, u"Out of memory while parsing.", 0, 0);
    }
    catch (...)
    {
        return fail(E_FAIL, u"The XML parser failed.", 0, 0);
    }
}
} // namespace msxml
