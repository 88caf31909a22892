// The document object: creation of nodes, the tree's ownership, loading (files and text, through the
// parser) and saving (files and documents), and the parse-error object.
#include "document_object.h"

#include "com/stream.h"
#include "filewrite.h"
#include "msxml/document.h"
#include "win/codepage.h"

#include <algorithm>
#include <fstream>
#include <new>

namespace msxml
{
namespace
{
// Largest block the node pools are asked to serve themselves. A bigger request goes straight to
// m_buffers, whose deallocate does nothing, so such a block is not reused before the document is
// destroyed.
constexpr size_t kLargestPooledBlock = 256 * 1024;

// A snapshot of one load's result. It holds its own const copies, so its getters need no document
// lock and a later load does not change what a caller already holds.
class ParseErrorObject : public StandaloneObject<IXMLDOMParseError>
{
public:
    ParseErrorObject(ParseOutcome outcome, Text url) : m_outcome(std::move(outcome)), m_url(std::move(url)) {}

    HRESULT STDMETHODCALLTYPE get_errorCode(LONG* out) override { return number(m_outcome.errorCode, out); }
    HRESULT STDMETHODCALLTYPE get_url(BSTR* out) override { return allocBstr(m_url, out); }
    HRESULT STDMETHODCALLTYPE get_reason(BSTR* out) override { return allocBstr(m_outcome.reason, out); }
    HRESULT STDMETHODCALLTYPE get_srcText(BSTR* out) override { return allocBstr(m_outcome.srcText, out); }
    HRESULT STDMETHODCALLTYPE get_line(LONG* out) override { return number(m_outcome.line, out); }
    HRESULT STDMETHODCALLTYPE get_linepos(LONG* out) override { return number(m_outcome.linepos, out); }
    HRESULT STDMETHODCALLTYPE get_filepos(LONG* out) override { return number(m_outcome.filepos, out); }

private:
    static HRESULT number(LONG value, LONG* out)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    const ParseOutcome m_outcome;
    const Text m_url;
};

// Tests one UTF-16 unit, not a whole character. Everything from 0xC0 up passes, which includes
// both halves of a surrogate pair, so names with characters beyond 16 bits are accepted.
bool isNameStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0xC0;
}

// 0xB7, the middle dot, lies below the 0xC0 limit of isNameStart and therefore needs a test of its
// own.
bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
}

bool isXmlName(const Text& name)
{
    // The empty test has to come first, because name[0] is read right after it. "a1" passes, while
    // "1a" fails here although each of its characters is a valid name character.
    if (name.empty() || !isNameStart(name[0]))
        return false;
    for (char16_t c : name)
        if (!isNameChar(c))
            return false;
    return true;
}

Text textOf(BSTR text)
{
    // The length comes from the BSTR's own prefix, so embedded null characters are kept. A null
    // BSTR stands for an empty string, by the usual convention.
    return text ? Text(text, SysStringLen(text)) : Text();
}

// Folds the letters a to z and nothing else, so the result does not depend on a locale. b must end
// in a null character.
bool equalsIgnoringCase(const Text& a, const char16_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
    {
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    // Both strings must end together. "UTF" against "UTF-8" leaves the loop at i = 3 without a
    // mismatch, but b[3] is still '-', so they differ.
    return i == a.size() && !b[i];
}

// A load source: a plain path or a file: URL. Any other scheme is refused; nothing is fetched from
// the network on a document's behalf.
bool filePathOf(const Text& source, std::string& path)
{
    Text rest = source;
    size_t colon = source.find(u':');
    if (colon != Text::npos && colon > 1) // a scheme (a single letter would be a drive)
    {
        Text scheme = source.substr(0, colon);
        if (!equalsIgnoringCase(scheme, u"file"))
            return false;
        rest = source.substr(colon + 1);
        if (rest.rfind(u"///", 0) == 0)
            rest = rest.substr(2);
        else if (rest.rfind(u"//localhost/", 0) == 0)
            rest = rest.substr(11);
        else if (rest.rfind(u"//", 0) == 0)
            return false; // a file on another host
    }
    // Runs after the URL prefixes were matched, so those are recognised with forward slashes
    // alone.
    for (char16_t& c : rest)
        if (c == u'\\')
            c = u'/';
    path = win::toUtf8(rest);
    // An empty source, or a bare "file:", ends up here as an empty path and is refused.
    return !path.empty();
}

} // namespace

// The base starts with a null node because the root can be made only once m_store exists. m_store
// draws its memory from m_buffers, so m_buffers has to outlive it.
DocumentObject::DocumentObject()
    : NodeImpl(this, nullptr), m_store(std::pmr::pool_options{0, kLargestPooledBlock}, &m_buffers)
{
    m_root = newNode(&m_store, NODE_DOCUMENT);
    m_node = m_root.get();
    // The document is itself the object for its root node, so the root has a wrapper for as long
    // as the document lives.
    m_root->wrapper = this;
}

// No node object is alive (each holds a reference on the document), so nothing points into the tree:
// the store frees every node at once, without a visit to each.
DocumentObject::~DocumentObject()
{
    // The spare node objects were made with new, outside the store, so they have to be deleted one
    // by one.
    for (NodeObject* spare : m_spares)
        delete spare;
    (void)m_root.release();
    // Just forgets the head of the list. The detached nodes lie in the store and their memory goes
    // with it.
    m_detached = nullptr;
}

ULONG DocumentObject::AddRef()
{
    // Relaxed order is enough here: whoever adds a reference already holds one, so the count
    // cannot reach zero meanwhile.
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG DocumentObject::Release()
{
    // The release half publishes this thread's writes, and the acquire half lets the thread that
    // drops the last reference see the writes of the others before it deletes the object.
    ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Puts the node at the head of the list of parentless top nodes, which then owns it through raw
// pointers until takeDetached hands the ownership back. The links are in the node itself, so
// nothing is allocated and nothing can fail after the release.
Node* DocumentObject::adoptDetached(NodePtr node) noexcept
{
    Node* raw = node.release();
    raw->parent = nullptr;
    raw->detachedPrevious = nullptr;
    raw->detachedNext = m_detached;
    if (m_detached)
        m_detached->detachedPrevious = raw;
    m_detached = raw;
    return raw;
}

// Unlinks a top node and returns its ownership. The result is null, with nothing changed, when the
// node is not in the list: a listed node either has a previous neighbour or is the head.
NodePtr DocumentObject::takeDetached(Node* node) noexcept
{
    if (node->detachedPrevious)
        node->detachedPrevious->detachedNext = node->detachedNext;
    else if (m_detached == node)
        m_detached = node->detachedNext;
    else
        return nullptr; // not a detached top node
    if (node->detachedNext)
        node->detachedNext->detachedPrevious = node->detachedPrevious;
    // Cleared links make a second call for the same node return null instead of producing a second
    // owner.
    node->detachedPrevious = node->detachedNext = nullptr;
    return NodePtr(node);
}

// Searches the node, its children and its attributes, recursing as deep as the tree goes. One
// wrapper anywhere is enough, because a caller holding a deep node still needs the whole tree
// above it.
static bool anyObjectAlive(const Node& node)
{
    if (node.wrapper)
        return true;
    for (const auto& child : node.children)
        if (anyObjectAlive(*child))
            return true;
    for (const auto& attribute : node.attributes)
        if (anyObjectAlive(*attribute))
            return true;
    return false;
}

// Frees the detached tree that node belongs to, once no object refers to any part of it. The
// caller must hold the document's lock and must not use node afterwards, since it may be gone.
void DocumentObject::collect(Node* node)
{
    Node* top = node;
    while (top->parent)
        top = top->parent;
    // The document's own tree is never freed here, whether or not objects for its nodes exist.
    // Testing for it first also avoids a walk through the entire document.
    if (top == m_root.get() || anyObjectAlive(*top))
        return;
    takeDetached(top); // the returned owner frees the subtree here
}

// Common path of the create methods: the new node goes on the detached list, returnNode gives the
// caller an object for it, and collect then frees the node if no object was left on it.
HRESULT DocumentObject::createDetached(DOMNodeType type, const Text& name, const Text& namespaceUri,
                                       const Text& value, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // These are the types created with a caller's name. The others are passed an empty name, which
    // isXmlName would reject.
    if ((type == NODE_ELEMENT || type == NODE_ATTRIBUTE || type == NODE_PROCESSING_INSTRUCTION) &&
        !isXmlName(name))
        return E_INVALIDARG;
    try
    {
        // Needed before newNode, since a new node may take memory from the buffers that this lock
        // guards.
        DocumentLock lock(this);
        NodePtr node = newNode(&m_store, type);
        node->name = name;
        node->namespaceUri = namespaceUri;
        node->value = value;
        Node* created = adoptDetached(std::move(node));
        HRESULT hr = returnNode(this, created, riid, out);
        // Must come after returnNode. Before it the node has no wrapper and would be freed at
        // once; after a failed returnNode this keeps the unused node from staying on the list.
        collect(created);
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Returns the first element among the root's children, passing over comments and processing
// instructions. Without one the result is null with S_FALSE, which still counts as success, so
// callers must check the pointer.
HRESULT DocumentObject::get_documentElement(IXMLDOMElement** element)
{
    if (!element)
        return E_POINTER;
    DocumentLock lock(this);
    for (const auto& child : m_root->children)
        if (child->type == NODE_ELEMENT)
            return returnNode(this, child.get(), IID_IXMLDOMElement, reinterpret_cast<void**>(element));
    *element = nullptr;
    return S_FALSE;
}

// Replaces the root element in place, or removes it when element is null. Elements of another
// document or of a foreign implementation are refused before anything changes.
HRESULT DocumentObject::putref_documentElement(IXMLDOMElement* element)
{
    NodeObject* object = nodeObjectOf(element);
    if (element && (!object || object->document() != this))
        return E_INVALIDARG;
    DocumentLock lock(this);
    Node* current = nullptr;
    for (const auto& child : m_root->children)
        if (child->type == NODE_ELEMENT)
            current = child.get();
    // Without this test the element would be removed and then inserted again.
    if (object && current == object->node())
        return S_OK;
    Node* before = nullptr;
    if (current)
    {
        // The following sibling has to be found before the removal, which shifts the positions.
        // With children [instruction, root, comment] the index is 1 and before is the comment, so
        // the new root lands between the two. before stays null when the old root was last.
        size_t index = indexInParent(*current);
        before = index + 1 < m_root->children.size() ? m_root->children[index + 1].get() : nullptr;
        TreeEditor::removeChild(this, current);
    }
    return object ? TreeEditor::insert(this, m_root.get(), object->node(), before) : S_OK;
}

// The BSTR is converted inside the lambda because textOf may run out of memory before
// createDetached, and its own try block, is entered. The other create methods do the same.
HRESULT DocumentObject::createElement(BSTR tagName, IXMLDOMElement** element)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_ELEMENT, textOf(tagName), Text(), Text(), IID_IXMLDOMElement,
                                  reinterpret_cast<void**>(element));
        });
}

// The text is stored as the node's value and the name stays empty, so no name check applies.
HRESULT DocumentObject::createTextNode(BSTR data, IXMLDOMText** text)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_TEXT, Text(), Text(), textOf(data), IID_IXMLDOMText,
                                  reinterpret_cast<void**>(text));
        });
}

HRESULT DocumentObject::createComment(BSTR data, IXMLDOMComment** comment)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_COMMENT, Text(), Text(), textOf(data), IID_IXMLDOMComment,
                                  reinterpret_cast<void**>(comment));
        });
}

HRESULT DocumentObject::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_CDATA_SECTION, Text(), Text(), textOf(data), IID_IXMLDOMCDATASection,
                                  reinterpret_cast<void**>(cdata));
        });
}

// The target becomes the node's name and must be a valid XML name; data is stored as its value.
HRESULT DocumentObject::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_PROCESSING_INSTRUCTION, textOf(target), Text(), textOf(data),
                                  IID_IXMLDOMProcessingInstruction, reinterpret_cast<void**>(pi));
        });
}

// The attribute starts with an empty value and no namespace. createNode is the way to give it one.
HRESULT DocumentObject::createAttribute(BSTR name, IXMLDOMAttribute** attribute)
{
    return guarded(
        [&]
        {
            return createDetached(NODE_ATTRIBUTE, textOf(name), Text(), Text(), IID_IXMLDOMAttribute,
                                  reinterpret_cast<void**>(attribute));
        });
}

// The type is accepted as a number in the variants listed below. Any other variant, a string
// included, gives E_INVALIDARG with *node already null.
HRESULT DocumentObject::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    LONG number;
    switch (type.vt)
    {
    case VT_I2:
        number = type.iVal;
        break;
    case VT_I4:
        number = type.lVal;
        break;
    case VT_INT:
        number = type.intVal;
        break;
    case VT_UI1:
        number = type.bVal;
        break;
    case VT_UI2:
        number = type.uiVal;
        break;
    case VT_UI4:
        // A value too large for LONG turns negative, matches no node type in the switch below and
        // is refused there.
        number = static_cast<LONG>(type.ulVal);
        break;
    default:
        return E_INVALIDARG;
    }
    return guarded(
        [&]
        {
            switch (number)
            {
            case NODE_ELEMENT:
            case NODE_ATTRIBUTE:
                // Elements and attributes are the types that take a namespace here; for the rest
                // namespaceURI is ignored.
                return createDetached(static_cast<DOMNodeType>(number), textOf(name), textOf(namespaceURI),
                                      Text(), IID_IXMLDOMNode, reinterpret_cast<void**>(node));
            case NODE_PROCESSING_INSTRUCTION:
                return createDetached(NODE_PROCESSING_INSTRUCTION, textOf(name), Text(), Text(),
                                      IID_IXMLDOMNode, reinterpret_cast<void**>(node));
            case NODE_TEXT:
            case NODE_CDATA_SECTION:
            case NODE_COMMENT:
                // These types have no name of their own, so the name argument is ignored and the
                // node starts with an empty value.
                return createDetached(static_cast<DOMNodeType>(number), Text(), Text(), Text(),
                                      IID_IXMLDOMNode, reinterpret_cast<void**>(node));
            default:
                return E_INVALIDARG;
            }
        });
}

// Copies the last outcome and URL together under the lock, so the two belong to the same load.
HRESULT DocumentObject::get_parseError(IXMLDOMParseError** error)
{
    if (!error)
        return E_POINTER;
    try
    {
        DocumentLock lock(this);
        *error = new ParseErrorObject(m_lastParse, m_url);
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        *error = nullptr;
        return E_OUTOFMEMORY;
    }
}

HRESULT DocumentObject::get_url(BSTR* url)
{
    if (!url)
        return E_POINTER;
    DocumentLock lock(this);
    // The URL is empty after loadXML, a stream load or a copy from another document, as these pass
    // an empty one to finishLoad.
    if (m_url.empty())
    {
        *url = nullptr;
        return S_FALSE;
    }
    return allocBstr(m_url, url);
}

namespace
{
// The flag comes by reference so that it is read after the lock is taken; passed by value, it
// would be read by the caller without the lock.
HRESULT readFlag(DocumentObject* document, const bool& flag, VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    DocumentLock lock(document);
    *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT writeFlag(DocumentObject* document, bool& flag, VARIANT_BOOL value)
{
    DocumentLock lock(document);
    // Any nonzero value counts as true, so a caller's 1 is read back as VARIANT_TRUE, which is -1.
    flag = value != VARIANT_FALSE;
    return S_OK;
}
} // namespace

// Loading is always synchronous here: load returns with the document complete, which is what a caller
// that set async to false expects and what one that left it true may wait for.
HRESULT DocumentObject::get_async(VARIANT_BOOL* value)
{
    return readFlag(this, m_async, value);
}
HRESULT DocumentObject::put_async(VARIANT_BOOL value)
{
    return writeFlag(this, m_async, value);
}

// No document is ever validated: no DTD or schema is read (see the parser), so the setting is kept
// for callers that read it back and has no effect.
HRESULT DocumentObject::get_validateOnParse(VARIANT_BOOL* value)
{
    return readFlag(this, m_validateOnParse, value);
}
HRESULT DocumentObject::put_validateOnParse(VARIANT_BOOL value)
{
    return writeFlag(this, m_validateOnParse, value);
}

// External resources are never resolved, whatever this says: a document may not make the process read
// files or the network. The setting is kept and read back.
HRESULT DocumentObject::get_resolveExternals(VARIANT_BOOL* value)
{
    return readFlag(this, m_resolveExternals, value);
}
HRESULT DocumentObject::put_resolveExternals(VARIANT_BOOL value)
{
    return writeFlag(this, m_resolveExternals, value);
}

HRESULT DocumentObject::get_preserveWhiteSpace(VARIANT_BOOL* value)
{
    return readFlag(this, m_preserveWhiteSpace, value);
}
// Takes effect at the next parse, which is handed the flag; a tree already loaded stays as it is.
HRESULT DocumentObject::put_preserveWhiteSpace(VARIANT_BOOL value)
{
    return writeFlag(this, m_preserveWhiteSpace, value);
}

// Moves the children of the given document node under this root, or just empties the root when
// given null. The root node itself stays, because m_node and the wrapper refer to it.
void DocumentObject::replaceContent(NodePtr document)
{
    if (document)
        m_root->children.reserve(document->children.size()); // may throw; nothing has changed yet
    // Goes from the back, so that no remaining child changes its position.
    while (!m_root->children.empty())
        TreeEditor::removeChild(this, m_root->children.back().get());
    if (!document)
        return;
    for (auto& child : document->children)
    {
        // A moved child still carries the parent and index of its old tree. The index is the size
        // before the push: 0 for the first child, 1 for the second.
        child->parent = m_root.get();
        child->siblingIndex = m_root->children.size();
        m_root->children.push_back(std::move(child));
    }
}

// Parses into a separate tree in this document's store, leaving the present content untouched
// until finishLoad. If memory runs out while parsing, the old document is still there.
HRESULT DocumentObject::parseAndFinish(const void* data, size_t size, bool utf16Text, const Text& url,
                                       VARIANT_BOOL* successful)
{
    DocumentLock lock(this);
    NodePtr parsed;
    ParseOutcome outcome = parseXml(data, size, utf16Text, m_preserveWhiteSpace, &m_store, parsed);
    return finishLoad(outcome, std::move(parsed), url, successful);
}

// A failed load leaves the document empty, as the platform's DOM does; parseError tells why.
HRESULT DocumentObject::finishLoad(const ParseOutcome& outcome, NodePtr parsed, const Text& url,
                                   VARIANT_BOOL* successful)
{
    // parseAndFinish and the copying branch of load already hold the lock when they get here, so
    // it has to be one that the same thread can take again.
    DocumentLock lock(this);
    m_lastParse = outcome;
    m_url = url;
    bool ok = outcome.errorCode == 0;
    replaceContent(ok ? std::move(parsed) : nullptr);
    if (successful)
        *successful = ok ? VARIANT_TRUE : VARIANT_FALSE;
    // S_FALSE is a success code, so SUCCEEDED does not tell a good load from a failed one. Callers
    // have to look at the flag or at parseError.
    return ok ? S_OK : S_FALSE;
}

// Accepts a document of this implementation, a stream, or a string with a local path. An unusable
// argument gives E_INVALIDARG and leaves the content alone, while a source that cannot be read as
// XML goes through finishLoad and empties the document.
HRESULT DocumentObject::load(VARIANT source, VARIANT_BOOL* successful)
{
    // Set first, so that each early return below reports failure.
    if (successful)
        *successful = VARIANT_FALSE;
    try
    {
        if (source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH)
        {
            IUnknown* unknown = source.vt == VT_UNKNOWN ? source.punkVal : source.pdispVal;
            NodeObject* other = nodeObjectOf(unknown);
            // An object that is not one of this implementation's nodes is tried as a stream. A
            // null pointer falls through to the E_INVALIDARG below.
            if (!other && unknown)
                return loadStream(unknown, successful);
            if (!other || other->node()->type != NODE_DOCUMENT)
                return E_INVALIDARG;
            // Loading a document into itself changes nothing. It also has to be caught before the
            // two locks, which would otherwise name the same mutex twice.
            if (other->document() == this)
            {
                if (successful)
                    *successful = VARIANT_TRUE;
                return S_OK;
            }
            // The copy is made in this document's store, so both documents' locks are held (taken
            // together, in no fixed order, so that two documents loading each other cannot deadlock).
            std::scoped_lock both(m_mutex, other->document()->mutex());
            // finishLoad sees success because a default outcome carries errorCode 0. The source
            // document keeps its own nodes.
            return finishLoad(ParseOutcome{}, cloneTree(*other->node(), true, &m_store), Text(), successful);
        }
        if (source.vt != VT_BSTR)
            return E_INVALIDARG;
        Text url = textOf(source.bstrVal);
        std::string path;
        if (!filePathOf(url, path))
        {
            ParseOutcome refused;
            refused.errorCode = XML_E_RESOURCE_REFUSED;
            refused.reason = u"Only local files are read; the location is refused: " + url;
            return finishLoad(refused, nullptr, url, successful);
        }
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            ParseOutcome missing;
            missing.errorCode = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            missing.reason = u"The system cannot locate the object specified: " + url;
            return finishLoad(missing, nullptr, url, successful);
        }
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        // tellg gives -1 on failure, so the sign is tested before the cast, which would turn it
        // into a huge number. The limit is checked before memory for the content is taken.
        if (size < 0 || static_cast<unsigned long long>(size) > kMaxSourceBytes)
        {
            ParseOutcome tooLarge;
            tooLarge.errorCode = XML_E_LIMIT_EXCEEDED;
            tooLarge.reason = u"The document is larger than this parser accepts.";
            return finishLoad(tooLarge, nullptr, url, successful);
        }
        std::string bytes(static_cast<size_t>(size), '\0');
        in.read(bytes.data(), size);
        // The false marks these as raw bytes from a file, in contrast to the UTF-16 text that
        // loadXML passes.
        return parseAndFinish(bytes.data(), bytes.size(), false, url, successful);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// A stream is read from its current position to its end, as the platform's DOM reads it.
HRESULT DocumentObject::loadStream(IUnknown* unknown, VARIANT_BOOL* successful)
{
    ISequentialStream* stream = nullptr;
    if (FAILED(unknown->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))))
        return E_INVALIDARG;
    // Running out of memory in here is caught by load, the caller.
    std::string bytes;
    HRESULT hr = S_OK;
    char buffer[64 * 1024];
    for (;;)
    {
        ULONG read = 0;
        hr = stream->Read(buffer, sizeof buffer, &read);
        // A read of zero bytes is the end of the stream; a short read is not, and the loop goes
        // on.
        if (FAILED(hr) || read == 0)
            break;
        bytes.append(buffer, read);
        // Checked after each piece, so an endless stream is cut off at most one buffer, 64 KB,
        // past the limit.
        if (bytes.size() > kMaxSourceBytes)
            break;
    }
    stream->Release();
    // A failing stream returns its own error code, and the document and its parseError stay as
    // they were.
    if (FAILED(hr))
        return hr;
    if (bytes.size() > kMaxSourceBytes)
    {
        ParseOutcome tooLarge;
        tooLarge.errorCode = XML_E_LIMIT_EXCEEDED;
        tooLarge.reason = u"The document is larger than this parser accepts.";
        return finishLoad(tooLarge, nullptr, Text(), successful);
    }
    return parseAndFinish(bytes.data(), bytes.size(), false, Text(), successful);
}

HRESULT DocumentObject::loadXML(BSTR xml, VARIANT_BOOL* successful)
{
    if (successful)
        *successful = VARIANT_FALSE;
    try
    {
        // The BSTR is UTF-16 in memory (little-endian on every platform we build for).
        return parseAndFinish(xml, xml ? SysStringByteLen(xml) : 0, true, Text(), successful);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// The document's bytes as a file or stream holds them: UTF-16 with a byte-order mark when the
// declaration names UTF-16, UTF-8 otherwise; E_INVALIDARG for an encoding this layer does not write.
HRESULT DocumentObject::encodedBytes(std::string& bytes)
{
    // Held for the whole conversion, so the text and the declared encoding come from the same
    // state of the tree.
    DocumentLock lock(this);
    Text text;
    HRESULT hr = toXml(*m_root, declaredVersion(*m_root), text);
    if (FAILED(hr))
        return hr;
    Text encoding = declaredEncoding(*m_root);
    if (equalsIgnoringCase(encoding, u"UTF-16"))
    {
        // Two bytes for the mark and two for each unit: "<a/>" has 4 units and takes 10 bytes.
        bytes.reserve(2 + 2 * text.size());
        // FF FE is the mark for little-endian, so each unit below goes out low byte first: '<',
        // 0x003C, becomes 3C 00.
        bytes += static_cast<char>(0xFF);
        bytes += static_cast<char>(0xFE);
        for (char16_t c : text)
        {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return S_OK;
    }
    if (equalsIgnoringCase(encoding, u"UTF-8"))
    {
        bytes = win::toUtf8(text);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT DocumentObject::save(VARIANT destination)
{
    try
    {
        if (destination.vt == VT_UNKNOWN || destination.vt == VT_DISPATCH)
        {
            IUnknown* unknown = destination.vt == VT_UNKNOWN ? destination.punkVal : destination.pdispVal;
            if (!unknown)
                return E_INVALIDARG;
            IXMLDOMDocument* target = nullptr;
            // Tried before the stream: a document receives the tree through its own load and no
            // bytes are produced.
            if (SUCCEEDED(unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&target))))
            {
                VARIANT self;
                self.vt = VT_UNKNOWN;
                // No reference is added for this variant, so it must not be cleared. The caller's
                // reference keeps this object alive during the call.
                self.punkVal = static_cast<IXMLDOMDocument*>(this);
                VARIANT_BOOL ok = VARIANT_FALSE;
                HRESULT hr = target->load(self, &ok);
                target->Release();
                return FAILED(hr) ? hr : S_OK;
            }
            ISequentialStream* stream = nullptr;
            if (FAILED(unknown->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))))
                return E_INVALIDARG;
            std::string bytes;
            HRESULT hr = encodedBytes(bytes);
            // A stream may accept fewer bytes than offered, so writing resumes at done. If the
            // encoding failed, the loop is skipped and that error is returned.
            for (size_t done = 0; SUCCEEDED(hr) && done < bytes.size();)
            {
                ULONG written = 0;
                // Write takes a 32-bit count. The limit of 1 GiB keeps the cast from cutting off a
                // larger size; 2.5 GiB goes out in three writes if each is accepted in full.
                ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
                hr = stream->Write(bytes.data() + done, chunk, &written);
                // A stream that reports success but takes nothing would keep this loop running
                // forever.
                if (SUCCEEDED(hr) && written == 0)
                    hr = STG_E_MEDIUMFULL;
                done += written;
            }
            stream->Release();
            return FAILED(hr) ? hr : S_OK;
        }
        if (destination.vt != VT_BSTR)
            return E_INVALIDARG;
        std::string path;
        // Unlike load, a refused location is returned as an error and leaves parseError alone.
        if (!filePathOf(textOf(destination.bstrVal), path))
            return E_INVALIDARG;
        std::string bytes;
        // All bytes are ready before the file is touched, so an unsupported encoding does not
        // disturb an existing file.
        HRESULT hr = encodedBytes(bytes);
        if (FAILED(hr))
            return hr;
        return writeFileAtomically(path, bytes);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT createDocument(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    DocumentObject* document = new (std::nothrow) DocumentObject();
    if (!document)
        return E_OUTOFMEMORY;
    HRESULT hr = document->QueryInterface(riid, ppv);
    // Drops the reference the object was created with. After a successful query the caller's
    // reference remains; after a failed one this deletes the document, and *ppv gives the caller
    // nothing to release.
    document->Release();
    return hr;
}
} // namespace msxml
