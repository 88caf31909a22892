// The XML DOM interfaces of the platform's XML library, with their interface ids and the document
// classes' CLSIDs. Every node is a COM object that keeps its document alive; every out pointer comes
// back with a reference for the caller. Texts are BSTRs the caller frees.
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/unknown.h"
#include "com/variant.h"

enum DOMNodeType : int32_t
{
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;

struct IXMLDOMNode : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                                                   IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                                                   IXMLDOMNode** outOldChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) = 0;
    virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) = 0;
};
KT_INTERFACE_ID(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMNodeList : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE reset() = 0;
};
KT_INTERFACE_ID(IXMLDOMNodeList, "2933BF82-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMNamedNodeMap : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** outItem) = 0;
    virtual HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** removed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE reset() = 0;
};
KT_INTERFACE_ID(IXMLDOMNamedNodeMap, "2933BF83-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMCharacterData : IXMLDOMNode
{
    virtual HRESULT STDMETHODCALLTYPE get_data(BSTR* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_data(BSTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE appendData(BSTR data) = 0;
};
KT_INTERFACE_ID(IXMLDOMCharacterData, "2933BF84-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMText : IXMLDOMCharacterData
{
};
KT_INTERFACE_ID(IXMLDOMText, "2933BF87-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMCDATASection : IXMLDOMText
{
};
KT_INTERFACE_ID(IXMLDOMCDATASection, "2933BF8A-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMComment : IXMLDOMCharacterData
{
};
KT_INTERFACE_ID(IXMLDOMComment, "2933BF88-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMAttribute : IXMLDOMNode
{
    virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT value) = 0;
};
KT_INTERFACE_ID(IXMLDOMAttribute, "2933BF85-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMElement : IXMLDOMNode
{
    virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) = 0;
    // An absent attribute answers S_FALSE and VT_NULL, not an empty string.
    virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
};
KT_INTERFACE_ID(IXMLDOMElement, "2933BF86-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMProcessingInstruction : IXMLDOMNode
{
    virtual HRESULT STDMETHODCALLTYPE get_target(BSTR* target) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_data(BSTR* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_data(BSTR data) = 0;
};
KT_INTERFACE_ID(IXMLDOMProcessingInstruction, "2933BF89-7B36-11D2-B20E-00C04F983E60");

// The outcome of the document's last load: errorCode 0 when it parsed. line and linepos count from 1;
// srcText is the line of the source that holds the fault.
struct IXMLDOMParseError : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_line(LONG* line) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_linepos(LONG* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_filepos(LONG* position) = 0;
};
KT_INTERFACE_ID(IXMLDOMParseError, "3EFAA426-272F-11D2-836F-0000F87A7782");

struct IXMLDOMDocument : IXMLDOMNode
{
    virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) = 0;
    virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) = 0;
    virtual HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) = 0;
    virtual HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
    virtual HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                                  IXMLDOMProcessingInstruction** pi) = 0;
    virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
    // type: a DOMNodeType number (element, attribute, text, CDATA, comment, processing instruction).
    virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI,
                                                 IXMLDOMNode** node) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) = 0;
    // source: a file path or file: URL (VT_BSTR), a document or a stream, read from its position to its
    // end (VT_UNKNOWN/VT_DISPATCH). VARIANT_FALSE and S_FALSE when it does not parse; parseError says why.
    virtual HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* successful) = 0;
    virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* successful) = 0;
    // destination: a file path (VT_BSTR), a document that receives a copy, or a stream written at its
    // position (VT_UNKNOWN/VT_DISPATCH). The text is UTF-8 unless the declaration names UTF-16.
    virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* resolve) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL resolve) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
};
KT_INTERFACE_ID(IXMLDOMDocument, "2933BF81-7B36-11D2-B20E-00C04F983E60");

// The document classes. All of them are one implementation; the free-threaded ones guard their tree
// with the document's lock as every document does.
inline constexpr CLSID CLSID_DOMDocument = makeGuid("2933BF90-7B36-11D2-B20E-00C04F983E60");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument = makeGuid("2933BF91-7B36-11D2-B20E-00C04F983E60");
inline constexpr CLSID CLSID_DOMDocument26 = makeGuid("F5078F1B-C551-11D3-89B9-0000F81FE221");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument26 = makeGuid("F5078F1C-C551-11D3-89B9-0000F81FE221");
inline constexpr CLSID CLSID_DOMDocument30 = makeGuid("F5078F32-C551-11D3-89B9-0000F81FE221");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument30 = makeGuid("F5078F33-C551-11D3-89B9-0000F81FE221");
inline constexpr CLSID CLSID_DOMDocument40 = makeGuid("88D969C0-F192-11D4-A65F-0040963251E5");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument40 = makeGuid("88D969C1-F192-11D4-A65F-0040963251E5");

// The document classes are registered in the process class table when this library is loaded. A
// program that only activates them by CLSID names none of its functions, so every file that includes
// this header holds the address of one, which keeps the library among the program's dependencies.
namespace msxml
{
void linkDocumentClasses();
namespace
{
[[gnu::used]] void (*const g_linkDocumentClasses)() = &linkDocumentClasses;
}
} // namespace msxml

// Parse error codes reported through IXMLDOMParseError::get_errorCode and load/loadXML's error info.
inline constexpr HRESULT XML_E_PARSE_FAILED = hresultFromBits(0xC00CE500);     // not well-formed
inline constexpr HRESULT XML_E_INVALID_ENCODING = hresultFromBits(0xC00CE501); // bytes do not decode
inline constexpr HRESULT XML_E_MISSINGROOT = hresultFromBits(0xC00CE558);      // no document element
inline constexpr HRESULT XML_E_RESOURCE_REFUSED = hresultFromBits(0xC00CE502); // external entity or DTD
inline constexpr HRESULT XML_E_LIMIT_EXCEEDED = hresultFromBits(0xC00CE503);   // size or expansion limit

// Returned by `xml` and `save` for a tree that no document of its XML version can hold: a character
// that the version allows neither raw nor as a character reference (NUL, a lone surrogate, U+FFFE,
// U+FFFF; in XML 1.0 the C0 controls but tab, line feed and carriage return), one that must be a
// reference where none can stand (a CDATA section, a comment, a processing instruction, a name), a
// comment holding "--" or ending in "-", or processing-instruction data holding "?>".
inline constexpr HRESULT XML_E_UNWRITABLE_TEXT = hresultFromBits(0xC00CE504);
