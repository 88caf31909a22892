// The DOM route of the persistence library: objects, value elements, typed values and whole documents
// over the platform's XML DOM. Free functions without state of their own (the document-class version
// caches aside); every failure is thrown as _com_error, and every out pointer receives a reference,
// or a BSTR, that the caller owns. `context` is the host's serialization context as IUnknown, or null.
#pragma once

#include "tavu_util/xmllib/xmlnames.h"

#include "hostxml/persist.h"
#include "com/errorinfo.h"
#include "msxml/dom.h"

#include <atomic>
#include <map>
#include <string>

namespace _xml_util
{
// Objects and their elements.
void FindChildElement(IXMLDOMNode* parent, const OLECHAR* name, IXMLDOMElement** element);
bool HasChildElement(IXMLDOMElement* element, const OLECHAR* name);
void SetVersionAttribute(IXMLDOMElement* element, IUnknown* context, const OLECHAR* version);
void ReadVersionInfo(IXMLDOMElement* element, IUnknown* context, BSTR* version);
bool ContextSkipsEmptyValues(IUnknown* context);
void WriteObject(IXMLDOMElement* element, ISPersistXml* object, IUnknown* context);
void ReadObject(IXMLDOMElement* element, ISPersistXml** object, IVELObjectCreator* factory, IUnknown* context);
void WriteObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml* object, IUnknown* context);
void ReadObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml** object,
                       IVELObjectCreator* factory, IUnknown* context);
// As above, for a member that must hold `expected`: an object that does not answer it is neither
// registered nor loaded, and object stays null. A stored document cannot make a member run the Load
// of a class it was never meant to hold.
void ReadObject(IXMLDOMElement* element, ISPersistXml** object, IVELObjectCreator* factory, IUnknown* context,
                REFIID expected);
void ReadObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml** object,
                       IVELObjectCreator* factory, IUnknown* context, REFIID expected);
void CreateSerializable(IVELObjectCreator* factory, const OLECHAR* typeName, const OLECHAR* version,
                        ISPersistXml** object);
// Creates in-process classes only: a stored document must not start a server.
HRESULT CreateObjectFromProgID(const OLECHAR* typeName, const OLECHAR* version, REFIID riid, void** object);

// Element text.
void WriteValueText(IXMLDOMElement* element, const VARIANT& value);
void ReadValueText(IXMLDOMElement* element, VARIANT* value);
void WriteStringText(IXMLDOMElement* element, const SharedBSTR& value);
void WriteStringText(IXMLDOMElement* element, BSTR value);
void WriteStringText(IXMLDOMElement* element, const OLECHAR* value);
void ReadStringText(IXMLDOMElement* element, SharedBSTR* value);
void ReadStringText(IXMLDOMElement* element, BSTR* value);
void WriteLongText(IXMLDOMElement* element, LONG value);
void ReadLongText(IXMLDOMElement* element, LONG* value);

// Value elements: a child named by the caller.
void WriteValueElement(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value);
void ReadValueElement(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value);
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const BSTR* value, IUnknown* context);
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const SharedBSTR& value, IUnknown* context);
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* value, IUnknown* context);
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const char* value, IUnknown* context);
void ReadStringElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* value);
void ReadStringElement(IXMLDOMElement* parent, const OLECHAR* name, SharedBSTR* value);
void WriteLongElement(IXMLDOMElement* parent, const OLECHAR* name, LONG value);
void ReadLongElement(IXMLDOMElement* parent, const OLECHAR* name, LONG* value);
void WriteShortElement(IXMLDOMElement* parent, const OLECHAR* name, SHORT value);
void ReadShortElement(IXMLDOMElement* parent, const OLECHAR* name, SHORT* value);
void WriteCharElement(IXMLDOMElement* parent, const OLECHAR* name, CHAR value);
void ReadCharElement(IXMLDOMElement* parent, const OLECHAR* name, CHAR* value);
void WriteDoubleElement(IXMLDOMElement* parent, const OLECHAR* name, DOUBLE value);
void ReadDoubleElement(IXMLDOMElement* parent, const OLECHAR* name, DOUBLE* value);
void WriteBoolElement(IXMLDOMElement* parent, const OLECHAR* name, bool value);
void ReadBoolElement(IXMLDOMElement* parent, const OLECHAR* name, bool* value);

// CDATA sections.
void FindTextChild(IXMLDOMElement* element, IXMLDOMText** text);
void ReadCDATAText(IXMLDOMElement* element, BSTR* text);
void WriteCDATA(IXMLDOMElement* element, const OLECHAR* text);
void WriteCDATAElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* text);
void ReadCDATAElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text);

// A caller's collection, reached by the item-list helpers; `parameter` is passed through.
class CXmlItemList
{
public:
    virtual LONG GetCount() = 0;
    virtual void Clear() = 0;
    virtual HRESULT ReadItem(IXMLDOMElement* item, void* parameter) = 0;
    virtual HRESULT WriteItem(IXMLDOMElement* item, void* parameter, ULONG index) = 0;

protected:
    ~CXmlItemList() = default;
};
void WriteItemElements(IXMLDOMElement* container, const OLECHAR* itemName, CXmlItemList* list, void* parameter);
void WriteItemList(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName, CXmlItemList* list,
                   void* parameter);
void ReadItemElements(IXMLDOMElement* container, const OLECHAR* itemName, CXmlItemList* list, void* parameter);
void ReadItemList(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName, CXmlItemList* list,
                  void* parameter);

// Encrypted strings: "EncrAlgo" and the scrambled text of the string's ANSI (UTF-8) bytes.
void WriteEncryptedText(IXMLDOMElement* element, const OLECHAR* text);
void ReadEncryptedText(IXMLDOMElement* element, BSTR* text);
void WriteEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* text, IUnknown* context);
// Sets text only when something was read; what it held is not freed.
void ReadEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text);
void ReadEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, SharedBSTR* text);
// Replaces text in place: it becomes null when nothing was read.
void ReadEncryptedStringElementInPlace(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text);

// Typed values.
const VARIANT& VariantTypeToName(const VARIANT& value);
VARTYPE NameToVariantType(const OLECHAR* name);
void WriteTypedVariant(IXMLDOMElement* element, const VARIANT& value, IUnknown* context);
void ReadTypedVariant(IXMLDOMElement* element, VARIANT* value, IVELObjectCreator* factory, IUnknown* context);
void WriteTypedVariantElement(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value, IUnknown* context);
void ReadTypedVariantElement(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value,
                             IVELObjectCreator* factory, IUnknown* context);
HRESULT GetTypeNameFromCLSID(REFCLSID clsid, std::u16string* typeName);

// Maps enumeration values, or the bits of a flag set, to XML tags and back. Tags are not copied:
// they must outlive the object.
class CEnumXmlTag
{
public:
    CEnumXmlTag() = default;
    virtual ~CEnumXmlTag() = default;
    // Fills the table; a derived class adds its tags and sets its default here.
    virtual void InitTags() = 0;

    void AddTag(LONG value, const OLECHAR* tag);
    LONG TagToValue(const OLECHAR* tag, LONG fallback) const;
    void ValueToTag(LONG value, BSTR* tag) const;
    void FlagsToTags(LONG flags, BSTR* tags) const;
    LONG TagsToFlags(const OLECHAR* text) const;

protected:
    std::map<LONG, const OLECHAR*> m_mapTags;
    const OLECHAR* m_pwszDefaultTag = nullptr;
    LONG m_nDefaultValue = 0;
};

// Documents.
void CreateDOMDocument(IXMLDOMDocument** document);
void CreateFreeThreadedDocument(IXMLDOMDocument** document);
void CreateXmlDocument(IXMLDOMDocument** document);
void CreateXmlDeclaration(IXMLDOMDocument* document, IXMLDOMProcessingInstruction** instruction);
void SaveObjectToNewElement(ISPersistXml* object, IUnknown* context, IXMLDOMDocument* document, const OLECHAR* tagName,
                            IXMLDOMElement** element);
void SaveObjectToDocument(ISPersistXml* object, IUnknown* context, IXMLDOMDocument** document);
void SaveObjectToStream(ISPersistXml* object, IUnknown* context, IUnknown* destination);
void SaveObjectToXmlString(ISPersistXml* object, IUnknown* context, BSTR* xml);
void LoadObjectFromElement(ISPersistXml* object, IUnknown* context, IXMLDOMElement* element);
void LoadObjectFromDocument(ISPersistXml* object, IUnknown* context, IXMLDOMDocument* document);
void LoadObjectFromStream(ISPersistXml* object, IUnknown* context, IUnknown* source);
void LoadObjectFromXmlString(ISPersistXml* object, IUnknown* context, BSTR xml);
void CreateObjectFromElement(IXMLDOMElement* element, IVELObjectCreator* factory, IUnknown* context,
                             ISPersistXml** object);
void CreateObjectFromDocument(IXMLDOMDocument* document, IVELObjectCreator* factory, IUnknown* context,
                              ISPersistXml** object);
void CreateObjectFromStream(IUnknown* source, IVELObjectCreator* factory, IUnknown* context, ISPersistXml** object);
void CreateObjectFromXmlString(BSTR xml, IVELObjectCreator* factory, IUnknown* context, ISPersistXml** object);
HRESULT ParseErrorToErrorInfo(IXMLDOMParseError* parseError, HRESULT* errorCode, IErrorInfo** errorInfo);
[[noreturn]] void CheckParseError(IXMLDOMDocument* document);

// The document class versions that worked first (-1: none tried yet).
extern std::atomic<LONG> g_nDomDocumentVersion;
extern std::atomic<LONG> g_nFreeThreadedDocumentVersion;
} // namespace _xml_util
