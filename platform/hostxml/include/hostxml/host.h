// What the host program (and a test in its place) uses of its persistence framework: a serialization
// context, an object creator, and saving or loading a whole object on either route, as XML text or as
// a file. Results are HRESULTs; a document that does not parse fails with its parse error's code and
// error information naming the line and column.
#pragma once

#include "hostxml/persist.h"

#include <string>
#include <utility>
#include <vector>

namespace hostxml
{
// The vocabulary of the host's documents. The root element carries the report namespace as its
// default namespace and the XML Schema namespaces; an object's element carries its type as
// "xsi:type", its id and, with shared content, "content-id"; a null value "xsi:nil"; a typed VARIANT
// "VariantType"; an encrypted string "EncrAlgo".
inline constexpr const char16_t* kReportNamespaceUri = u"urn:lumetra-reports:schemas:report";
inline constexpr const char16_t* kXsiNamespaceUri = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char16_t* kXsdNamespaceUri = u"http://www.w3.org/2001/XMLSchema";
inline constexpr const char16_t* kHostEncryptionId = u"hostxml-xor-1";

enum class Route
{
    ElementMap, // IKTXmlSerialize with the host's writer; IKTSAXEventHandler with the host's events
    Dom,        // ISPersistXml with an XML DOM element
};

// A new context with one reference for the caller; `creator` may be null.
HRESULT createSerializeContext(ULONG flags, IVELObjectCreator* creator, IXmlSerializeContext** context);

// A creator that knows the listed types (by type name; every version) and answers
// CLASS_E_CLASSNOTAVAILABLE for any other, so that the caller falls back to the type's ProgID.
using CreateFunction = HRESULT (*)(REFIID riid, void** object);
HRESULT createObjectCreator(const std::vector<std::pair<std::u16string, CreateFunction>>& types,
                            IVELObjectCreator** creator);

// Saves `object` as the root of a new document. `context` may be null (no ids, no shared content).
HRESULT saveObjectXml(IUnknown* object, Route route, IXmlSerializeContext* context, BSTR* xml);
// The file is written whole or not at all, in UTF-8.
HRESULT saveObjectFile(IUnknown* object, Route route, IXmlSerializeContext* context, LPCOLESTR path);

// Loads a document's root object: into `target` when it is given, else into an object created from
// the root's "xsi:type" through the context's creator (or the type's ProgID, in-process classes only).
// `created` receives the object loaded (target or new); null when the root names no type.
HRESULT loadObjectXml(BSTR xml, Route route, IXmlSerializeContext* context, IUnknown* target,
                      IUnknown** created);
HRESULT loadObjectFile(LPCOLESTR path, Route route, IXmlSerializeContext* context, IUnknown* target,
                       IUnknown** created);

// The element-map route inside a DOM element, for an object that offers ISPersistXml over its element
// map: its version and members written into `element` (an IXMLDOMElement), or its members read from
// it (the object is cleared first and told when its members are in). `context` may be null.
HRESULT saveObjectMembers(IKTXmlSerialize* object, IUnknown* element, IXmlSerializeContext* context);
HRESULT loadObjectMembers(IUnknown* object, IUnknown* element, IXmlSerializeContext* context);
} // namespace hostxml
