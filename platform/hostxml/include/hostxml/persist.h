// The host's persistence framework: the interfaces through which a persistable object is saved and
// loaded, on the element-map route (IKTXmlSerialize, ISAXElementWriter, IKTSAXEventHandler) and on
// the DOM route (ISPersistXml over an XML DOM element), with the serialization context and the object
// creator that both routes share. Every out pointer comes back with a reference for the caller.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

// An object's element map; the object defines it and the host never looks inside.
struct SAXElementMapEntry;

struct ISAXElementWriter;
struct IXmlSerializeContext;
struct IVELObjectCreator;

// The form in which a value travels between the host and an object on the element-map route: what
// IKTSAXEventHandler::GetElementType answers and which On... call delivers the value.
enum SAXValueType : ULONG
{
    SAXVT_NONE = 0,             // no value of its own: a container whose children carry the values
    SAXVT_OBJECT = 2,           // OnObject
    SAXVT_STRING = 3,           // OnString
    SAXVT_LONG = 4,             // OnLong
    SAXVT_ULONG = 5,            // OnULong
    SAXVT_DOUBLE = 6,           // OnDouble
    SAXVT_VARIANT = 7,          // OnVariant
    SAXVT_BOOL = 8,             // OnBool
    SAXVT_ENCRYPTED_STRING = 9, // stored encrypted; delivered decrypted through OnString
};

// Flags of IXmlSerializeContext::GetFlags.
inline constexpr ULONG XSC_SKIP_EMPTY = 1;        // null strings and null objects are not written
inline constexpr ULONG XSC_SHARE_CONTENT = 2;     // an object equal to one written earlier is a reference
inline constexpr ULONG XSC_VERSION_ON_CHANGE = 4; // "version" only where it differs from the context's

// The element-map route, saving: the host hands the object its writer.
struct IKTXmlSerialize : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetClassName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) = 0;
    // Called by the host when it has delivered all of the object's elements on loading.
    virtual HRESULT STDMETHODCALLTYPE LoadCompleted() = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(ISAXElementWriter* writer, IXmlSerializeContext* context) = 0;
};
KT_INTERFACE_ID(IKTXmlSerialize, "EA7827E8-E99C-429F-AB29-82921AF28C83");

// The host's writer. Names are element names; every call passes the context it was given back
// unchanged, and `reserved` is always null.
struct ISAXElementWriter : IUnknown
{
    // Slots 3 to 8 belong to the host's own use of the writer, which goes through its C++ class;
    // they answer E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE StartElement(LPCOLESTR name, IXmlSerializeContext* context,
                                                   void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndElement(LPCOLESTR name, IXmlSerializeContext* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteObject(LPCOLESTR name, IKTXmlSerialize* object,
                                                  IXmlSerializeContext* context, void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteString(LPCOLESTR name, BSTR value, IXmlSerializeContext* context,
                                                  void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteLong(LPCOLESTR name, LONG value, IXmlSerializeContext* context,
                                                void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteULong(LPCOLESTR name, ULONG value, IXmlSerializeContext* context,
                                                 void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteDouble(LPCOLESTR name, DOUBLE value, IXmlSerializeContext* context,
                                                  void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteBool(LPCOLESTR name, VARIANT_BOOL value,
                                                IXmlSerializeContext* context, void* reserved) = 0;
    // The writer reads the VARIANT and never clears it.
    virtual HRESULT STDMETHODCALLTYPE WriteVariant(LPCOLESTR name, const VARIANT* value,
                                                   IXmlSerializeContext* context, void* reserved) = 0;
    // The plain text; the writer stores it encrypted, and the reader delivers it decrypted.
    virtual HRESULT STDMETHODCALLTYPE WriteEncryptedString(LPCOLESTR name, BSTR plainText,
                                                           IXmlSerializeContext* context, void* reserved) = 0;
    // Items of a container. With `always` set an item is written even when it is null and the context
    // skips empty values, so that the items keep their places.
    virtual HRESULT STDMETHODCALLTYPE WriteStringItem(LPCOLESTR name, BSTR value, VARIANT_BOOL always,
                                                      IXmlSerializeContext* context, void* reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteObjectItem(LPCOLESTR name, IKTXmlSerialize* object,
                                                      VARIANT_BOOL always, IXmlSerializeContext* context,
                                                      void* reserved) = 0;
};
KT_INTERFACE_ID(ISAXElementWriter, "5C0E9A71-3B2D-4F86-A4C1-7E2D90B6F3A8");

// The element-map route, loading: the host walks the document and pushes what it finds. For every
// element it asks the type first (an element path "Container/Item" inside containers), then delivers
// the value; an empty name asks about the object itself and clears its members.
struct IKTSAXEventHandler : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetElementType(LPCOLESTR name, void* hostArgument, ULONG* type) = 0;
    // Called by the host when an element (and everything inside it) has been delivered.
    virtual HRESULT STDMETHODCALLTYPE OnEndElement(LPCOLESTR name) = 0;
    // Not called by the host; objects answer E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnObject(LPCOLESTR name, IUnknown* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnString(LPCOLESTR name, BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnLong(LPCOLESTR name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnULong(LPCOLESTR name, ULONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDouble(LPCOLESTR name, DOUBLE value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnVariant(LPCOLESTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBool(LPCOLESTR name, VARIANT_BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearElements(const SAXElementMapEntry* map, ULONG baseOffset) = 0;
};
KT_INTERFACE_ID(IKTSAXEventHandler, "AA1E1A9A-D964-4F6A-80E3-13E1412F27EE");

// The DOM route: the object writes itself into, and reads itself from, an XML DOM element (`node`,
// queried for IXMLDOMElement). `context` is an IXmlSerializeContext as IUnknown, or null.
struct ISPersistXml : IUnknown
{
    // The IIDs the object answers, in a CoTaskMemAlloc'd array the caller frees.
    virtual HRESULT STDMETHODCALLTYPE GetInterfaces(ULONG* count, IID** iids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClassName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(IUnknown* node, BOOL deep, IUnknown* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(IUnknown* node, IUnknown* context) = 0;
    // The revision of the object's persistence contract; the host does not interpret it.
    virtual HRESULT STDMETHODCALLTYPE GetPersistRevision(ULONG* revision) = 0;
};
KT_INTERFACE_ID(ISPersistXml, "3ADF1833-5752-4809-9C2D-D7655189F587");

// The host's object factory: an object of the named type and version, for the interface asked.
// CLASS_E_CLASSNOTAVAILABLE: the factory does not know the type.
struct IVELObjectCreator : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateObject(LPCOLESTR typeName, LPCOLESTR version, REFIID riid,
                                                   void** object) = 0;
};
KT_INTERFACE_ID(IVELObjectCreator, "1C234F18-E8FA-42BD-B352-E34E2EA8387F");

// One document's serialization state, shared by every object saved or loaded in it: object ids (an
// object written twice is one object when read), shared content (XSC_SHARE_CONTENT), the version the
// document carries (XSC_VERSION_ON_CHANGE), the flags and the object creator.
struct IXmlSerializeContext : IUnknown
{
    // Forgets ids, contents and version, for the next document; flags and creator stay.
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // Saving: the object's id in this document, given on first sight (never 0 for an object).
    virtual HRESULT STDMETHODCALLTYPE GetObjectId(IUnknown* object, LONG* id) = 0;
    // Loading: the object read under an id, or null and S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE FindObject(LONG id, IUnknown** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterObject(LONG id, IUnknown* object) = 0;
    // Slots 7 to 18 are not part of the contract objects rely on; they answer E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFlags(ULONG* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFlags(ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetObjectCreator(IVELObjectCreator* creator) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectCreator(IVELObjectCreator** creator) = 0;
    // Saving: the id of an object registered earlier whose content equals this object's (S_OK and a
    // positive id), or 0 and S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE GetContentId(IUnknown* object, LONG* contentId) = 0;
    // Loading: the object registered under a content id, or null and S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE FindObjectByContentId(LONG contentId, IUnknown** object) = 0;
    // Saving: the object's content becomes comparable under its id; loading: the object becomes the
    // one that content-id references to the id resolve to.
    virtual HRESULT STDMETHODCALLTYPE RegisterContent(LONG id, IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersion(BSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVersion(BSTR version) = 0;
};
KT_INTERFACE_ID(IXmlSerializeContext, "FA98C029-ED8F-4E1B-A845-431F14F288F7");
