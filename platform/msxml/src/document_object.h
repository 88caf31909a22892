// The document object: owner of the tree, of every detached node and of the lock that guards them.
// Its count is the callers' references plus one while any node object is alive, so the document
// outlives every object of its nodes.
#pragma once

#include "buffers.h"
#include "objects.h"

#include <utility>

namespace msxml
{
class DocumentObject : public NodeImpl<IXMLDOMDocument>
{
public:
    DocumentObject();
    ~DocumentObject() override;

    std::recursive_mutex& mutex() { return m_mutex; }
    Node* root() { return m_root.get(); }
    NodeStore* store() { return &m_store; }

    // A node that belongs to no tree yet (created, cloned or removed); the document owns it. Neither
    // call allocates.
    Node* adoptDetached(NodePtr node) noexcept;
    // Takes a detached subtree's top node back out of the detached list (to insert it somewhere).
    NodePtr takeDetached(Node* node) noexcept;
    // Frees the detached subtree that holds `node` when no object of it is alive.
    void collect(Node* node);

    // A node object was made, or went: the document holds one reference on itself while any is
    // alive. nodeObjectGone says whether that reference is now to be released (after the lock).
    // Both require the lock.
    void nodeObjectMade()
    {
        if (m_liveNodeObjects++ == 0)
            AddRef();
    }
    bool nodeObjectGone() { return --m_liveNodeObjects == 0; }

    // A released node object is kept, one of each node type, to stand for the next node of its type
    // (a walk over siblings makes and releases one object a step). Both require the lock.
    void retire(NodeObject* object)
    {
        NodeObject*& spare = m_spares[object->node()->type];
        if (spare)
            delete object;
        else
            spare = object;
    }
    NodeObject* takeSpare(DOMNodeType type) { return std::exchange(m_spares[type], nullptr); }

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override;
    HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) override;
    HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) override;
    HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) override;
    HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) override;
    HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
    HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                          IXMLDOMProcessingInstruction** pi) override;
    HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
    HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI,
                                         IXMLDOMNode** node) override;
    HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) override;
    HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override;
    HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) override;
    HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) override;
    HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* successful) override;
    HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* successful) override;
    HRESULT STDMETHODCALLTYPE save(VARIANT destination) override;
    HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) override;
    HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) override;
    HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* resolve) override;
    HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL resolve) override;
    HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* preserve) override;
    HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL preserve) override;

protected:
    bool answers(REFIID riid) const override { return riid == IID_IXMLDOMDocument; }

private:
    HRESULT createDetached(DOMNodeType type, const Text& name, const Text& namespaceUri, const Text& value,
                           REFIID riid, void** out);
    // Replaces the document's content with `document`'s (a parsed tree) or, on failure, empties it.
    void replaceContent(NodePtr document);
    HRESULT loadStream(IUnknown* stream, VARIANT_BOOL* successful);
    HRESULT encodedBytes(std::string& bytes);
    // Parses under the document's lock, into its store, and finishes the load.
    HRESULT parseAndFinish(const void* data, size_t size, bool utf16Text, const Text& url, VARIANT_BOOL* successful);
    HRESULT finishLoad(const ParseOutcome& outcome, NodePtr parsed, const Text& url,
                       VARIANT_BOOL* successful);

    std::recursive_mutex m_mutex;
    // The memory of every node of this document, declared before the nodes, which it outlives: pools
    // of blocks that freed nodes give back for reuse, over chunks of the heap, so that the document's
    // end frees its chunks rather than every node. A block larger than the pools serve (a text of more
    // than 128K characters, a list of more than 32K children) is reused by nothing and freed with the
    // document.
    ChunkBuffers m_buffers;                         // guarded by m_mutex
    std::pmr::unsynchronized_pool_resource m_store; // guarded by m_mutex
    NodePtr m_root;                                 // guarded by m_mutex
    Node* m_detached = nullptr; // owned list of detached subtrees; guarded by m_mutex
    size_t m_liveNodeObjects = 0;   // guarded by m_mutex
    NodeObject* m_spares[NODE_NOTATION + 1] = {}; // owned; guarded by m_mutex
    ParseOutcome m_lastParse;          // guarded by m_mutex
    Text m_url;                        // guarded by m_mutex
    bool m_async = true;               // guarded by m_mutex
    bool m_validateOnParse = true;     // guarded by m_mutex
    bool m_resolveExternals = false;   // guarded by m_mutex
    bool m_preserveWhiteSpace = false; // guarded by m_mutex
};
} // namespace msxml
