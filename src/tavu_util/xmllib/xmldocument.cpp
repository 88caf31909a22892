// Whole documents: creating the DOM document (the first class version that works is remembered for
// the process), saving an object as the root element and loading or creating one from a document,
// a stream or a text; a parse failure becomes an error whose description names its position.
#include "tavu_util/xmllib/domcalls.h"

#include "com/activation.h"
#include "com/errorinfo.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <string>

namespace _xml_util
{
using namespace detail;

// -1 means that no version has been settled yet; afterwards it holds 4, 3 or 2. All threads share
// it, hence the atomic.
std::atomic<LONG> g_nDomDocumentVersion{-1};
// Kept apart from the other cache because the free-threaded classes are registered separately, and
// a version found for one family need not exist for the other.
std::atomic<LONG> g_nFreeThreadedDocumentVersion{-1};

namespace
{
constexpr DWORD kDocumentClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                        CLSCTX_REMOTE_SERVER;
constexpr const OLECHAR kParseErrorSource[] = u"msxmldom";
// The thread already belongs to a single-threaded apartment.
constexpr HRESULT kRpcChangedMode = hresultFromBits(0x80010106);

// The version is the key kept in the cache, so it must be unique within a table and never -1.
struct DocumentClass
{
    LONG version;
    const CLSID* clsid;
};

// Tries the classes in table order until one can be created. If version 4 is not registered but 3
// is, the first call stores 3 and later calls go straight to it. Once a version is stored there is
// no falling back: if that class fails later, its error is returned. When all fail, the caller
// sees the error of the last one tried.
HRESULT createDocument(std::atomic<LONG>& cache, const DocumentClass (&classes)[3], IXMLDOMDocument** document)
{
    HRESULT hr = E_FAIL;
    for (const DocumentClass& entry : classes)
    {
        // Read again on each turn, so a version that another thread settles in the meantime limits
        // the attempts that remain.
        const LONG known = cache.load();
        if (known != -1 && known != entry.version)
            continue;
        hr = CoCreateInstance(*entry.clsid, nullptr, kDocumentClassContext, IID_IXMLDOMDocument,
                              reinterpret_cast<void**>(document));
        if (SUCCEEDED(hr))
        {
            // The exchange succeeds only while the cache still holds -1, so the first success
            // wins. A thread that loses the race still returns the document it has created.
            LONG unknown = -1;
            cache.compare_exchange_strong(unknown, entry.version);
            return hr;
        }
    }
    return hr;
}

// Gives null for a document without a root element; both callers test for that.
CComPtr<IXMLDOMElement> documentElement(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMElement> root;
    check(document->get_documentElement(&root), document, IID_IXMLDOMDocument);
    return root;
}

// Takes one of two inputs: a non-null source is loaded and xml is ignored, otherwise the text in
// xml is parsed.
CComPtr<IXMLDOMDocument> parsedDocument(const VARIANT* source, BSTR xml)
{
    CComPtr<IXMLDOMDocument> document;
    CreateXmlDocument(&document);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    if (source)
        check(document->load(*source, &parsed), document, IID_IXMLDOMDocument);
    else
        check(document->loadXML(xml, &parsed), document, IID_IXMLDOMDocument);
    // The parser reports malformed XML through this flag with a success HRESULT, so check alone
    // would let it pass. CheckParseError always throws, so the return below is reached only with a
    // parsed document.
    if (parsed == VARIANT_FALSE)
        CheckParseError(document);
    return document;
}

// The variant holds its own reference to the object for as long as it lives.
CComVariant unknownVariant(IUnknown* object)
{
    return CComVariant(object);
}
} // namespace

void CreateDOMDocument(IXMLDOMDocument** document)
{
    requirePointer(document, "pXmlDoc");
    *document = nullptr;
    // The order is the preference, newest first, and createDocument accepts exactly three entries.
    static const DocumentClass classes[3] = {
        {4, &CLSID_DOMDocument40}, {3, &CLSID_DOMDocument30}, {2, &CLSID_DOMDocument26}};
    const HRESULT hr = createDocument(g_nDomDocumentVersion, classes, document);
    // Success without an object is turned into E_FAIL too, so a normal return means a non-null
    // document.
    if (FAILED(hr) || !*document)
        _com_issue_error(FAILED(hr) ? hr : E_FAIL);
}

void CreateFreeThreadedDocument(IXMLDOMDocument** document)
{
    requirePointer(document, "pXmlDoc");
    *document = nullptr;
    // The last entry is the class without a version in its name; 2 is merely its key in the cache.
    static const DocumentClass classes[3] = {
        {4, &CLSID_FreeThreadedDOMDocument40}, {3, &CLSID_FreeThreadedDOMDocument30}, {2, &CLSID_FreeThreadedDOMDocument}};
    const HRESULT hr = createDocument(g_nFreeThreadedDocumentVersion, classes, document);
    if (FAILED(hr) || !*document)
        _com_issue_error(FAILED(hr) ? hr : E_FAIL);
}

void CreateXmlDocument(IXMLDOMDocument** document)
{
    requirePointer(document, "pXmlDoc");
    *document = nullptr;
    // Also serves as a test of the thread. A single-threaded apartment refuses the multithreaded
    // mode, and the thread then gets the apartment version of the document; otherwise it gets the
    // free-threaded one. The refused call must not be balanced with CoUninitialize.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == kRpcChangedMode)
        CreateDOMDocument(document);
    else if (SUCCEEDED(hr))
    {
        // Every successful CoInitializeEx needs its CoUninitialize, including S_FALSE for a thread
        // that was already initialized. The destructor makes the call even when creating the
        // document throws.
        struct Uninitialize
        {
            ~Uninitialize() { CoUninitialize(); }
        } balance;
        CreateFreeThreadedDocument(document);
    }
    else
        _com_issue_error(hr);
    (*document)->put_preserveWhiteSpace(VARIANT_TRUE);
    (*document)->put_validateOnParse(VARIANT_FALSE);
}

// The new element belongs to the document but is not placed in its tree; the caller does that. The
// out pointer is filled only after the object has saved itself, so it stays null on failure.
void SaveObjectToNewElement(ISPersistXml* object, IUnknown* context, IXMLDOMDocument* document, const OLECHAR* tagName,
                            IXMLDOMElement** element)
{
    requirePointer(element, "ppEl");
    *element = nullptr;
    requirePointer(object, "pXmlSerializable != NULL");
    requirePointer(document, "pXmlDoc");
    guarded([&] {
        CComBSTR typeName;
        object->GetClassName(&typeName);
        // Only a null tagName is replaced by the class name. An empty one is not, and ends in
        // E_UNEXPECTED.
        const OLECHAR* name = tagName ? tagName : typeName.m_str;
        if (IsNullOrEmpty(name))
            _com_issue_error(E_UNEXPECTED);
        CComPtr<IXMLDOMElement> root = createElement(document, name);
        setAttribute(root, XmlnsName().bstr(), ReportNamespaceUri());
        setAttribute(root, XmlnsXsiName().bstr(), XsiNamespaceUri());
        setAttribute(root, XmlnsXsdName().bstr(), XsdNamespaceUri());
        // Holds the class name even when tagName gave the element another name, because
        // CreateObjectFromElement picks the class from this attribute and not from the tag.
        setAttribute(root, XsiTypeName().bstr(), CComVariant(typeName));
        // Has to be a named variable created before Save: it covers that whole call, while a
        // temporary would end at its own semicolon.
        const WritingObject scope(identityOf(object));
        check(object->Save(root, TRUE, context), object, IID_ISPersistXml);
        *element = root.Detach();
    });
}

void SaveObjectToDocument(ISPersistXml* object, IUnknown* context, IXMLDOMDocument** document)
{
    requirePointer(document, "ppXmlDoc");
    *document = nullptr;
    requirePointer(object, "pXmlSerializable != NULL");
    guarded([&] {
        CComPtr<IXMLDOMDocument> created;
        CreateXmlDocument(&created);
        CComPtr<IXMLDOMElement> root;
        SaveObjectToNewElement(object, context, created, nullptr, &root);
        // Until this call the document is empty, since the root was created but not attached.
        check(created->putref_documentElement(root), created, IID_IXMLDOMDocument);
        *document = created.Detach();
    });
}

// The whole document is built first, so an object that fails to save leaves the destination
// unwritten.
void SaveObjectToStream(ISPersistXml* object, IUnknown* context, IUnknown* destination)
{
    requirePointer(destination, "pXmlData");
    guarded([&] {
        CComPtr<IXMLDOMDocument> document;
        SaveObjectToDocument(object, context, &document);
        check(document->save(unknownVariant(destination)), document, IID_IXMLDOMDocument);
    });
}

void SaveObjectToXmlString(ISPersistXml* object, IUnknown* context, BSTR* xml)
{
    requirePointer(xml, "pbsXml");
    *xml = nullptr;
    guarded([&] {
        CComPtr<IXMLDOMDocument> document;
        SaveObjectToDocument(object, context, &document);
        // get_xml is declared by IXMLDOMNode, so that IID goes with the check. The caller owns the
        // returned string.
        check(document->get_xml(xml), document, IID_IXMLDOMNode);
    });
}

// The other load functions end here. The element's xsi:type is not compared with the object, so
// the caller must supply one of the right class.
void LoadObjectFromElement(ISPersistXml* object, IUnknown* context, IXMLDOMElement* element)
{
    requirePointer(object, "pXmlSerializable != NULL");
    requirePointer(element, "pEl");
    check(object->Load(element, context), object, IID_ISPersistXml);
}

void LoadObjectFromDocument(ISPersistXml* object, IUnknown* context, IXMLDOMDocument* document)
{
    requirePointer(object, "pXmlSerializable != NULL");
    requirePointer(document, "pXmlDoc");
    guarded([&] {
        // A document without a root leaves the object unchanged and is not an error.
        if (CComPtr<IXMLDOMElement> root = documentElement(document))
            LoadObjectFromElement(object, context, root);
    });
}

void LoadObjectFromStream(ISPersistXml* object, IUnknown* context, IUnknown* source)
{
    requirePointer(object, "pXmlSerializable != NULL");
    requirePointer(source, "pXmlData");
    guarded([&] {
        const CComVariant from = unknownVariant(source);
        // Parsing finishes before the object is touched, so malformed input cannot leave it half
        // loaded. The temporary document lives until the end of this statement, which covers the
        // load.
        LoadObjectFromDocument(object, context, parsedDocument(&from, nullptr));
    });
}

void LoadObjectFromXmlString(ISPersistXml* object, IUnknown* context, BSTR xml)
{
    requirePointer(object, "pXmlSerializable != NULL");
    requirePointer(xml, "bsXml");
    guarded([&] { LoadObjectFromDocument(object, context, parsedDocument(nullptr, xml)); });
}

void CreateObjectFromElement(IXMLDOMElement* element, IVELObjectCreator* factory, IUnknown* context,
                             ISPersistXml** object)
{
    requirePointer(object, "ppXmlSerializable != NULL");
    *object = nullptr;
    if (!checkAssertion(element != nullptr, kXmlUtilSource, __LINE__, "pEl != NULL"))
        _com_issue_error(E_INVALIDARG);
    guarded([&] {
        const CComVariant typeName = getAttribute(element, XsiTypeName().bstr());
        // An element without a usable xsi:type is no error: the function returns normally with a
        // null object, so callers have to test the result.
        if (!isNonNullString(typeName))
            return;
        CComBSTR version;
        ReadVersionInfo(element, context, &version);
        // A factory passed by the caller takes precedence, then the one from the serialization
        // context. If neither supplies one, CreateSerializable receives null.
        CComPtr<IVELObjectCreator> creator = factory;
        if (!creator)
        {
            if (CComPtr<IXmlSerializeContext> serializeContext = contextOf(context))
                serializeContext->GetObjectCreator(&creator);
        }
        CComPtr<ISPersistXml> created;
        CreateSerializable(creator, typeName.bstrVal, version, &created);
        // If loading throws, the smart pointer releases the new object and the caller's pointer
        // stays null.
        LoadObjectFromElement(created, context, element);
        *object = created.Detach();
    });
}

void CreateObjectFromDocument(IXMLDOMDocument* document, IVELObjectCreator* factory, IUnknown* context,
                              ISPersistXml** object)
{
    requirePointer(object, "ppXmlSerializable != NULL");
    *object = nullptr;
    requirePointer(document, "pXmlDoc != NULL");
    guarded([&] {
        if (CComPtr<IXMLDOMElement> root = documentElement(document))
            CreateObjectFromElement(root, factory, context, object);
    });
}

void CreateObjectFromStream(IUnknown* source, IVELObjectCreator* factory, IUnknown* context, ISPersistXml** object)
{
    requirePointer(object, "ppXmlSerializable != NULL");
    *object = nullptr;
    requirePointer(source, "pXmlData");
    guarded([&] {
        const CComVariant from = unknownVariant(source);
        CreateObjectFromDocument(parsedDocument(&from, nullptr), factory, context, object);
    });
}

void CreateObjectFromXmlString(BSTR xml, IVELObjectCreator* factory, IUnknown* context, ISPersistXml** object)
{
    requirePointer(object, "ppXmlSerializable != NULL");
    *object = nullptr;
    requirePointer(xml, "bsXml");
    guarded([&] { CreateObjectFromDocument(parsedDocument(nullptr, xml), factory, context, object); });
}

// The result tells only whether the error information could be built; the parser's own code goes
// out through errorCode. With a parser code of 0 it returns S_OK and leaves both outs untouched,
// so the caller must initialize them. Exceptions become E_OUTOFMEMORY.
HRESULT ParseErrorToErrorInfo(IXMLDOMParseError* parseError, HRESULT* errorCode, IErrorInfo** errorInfo)
{
    if (!checkAssertion(parseError && errorCode && errorInfo, kXmlUtilSource, __LINE__,
                        "pParseError != NULL && phrErrorCode != NULL && ppErrorInfo != NULL"))
        return E_POINTER;
    try
    {
        LONG line = 0, position = 0, code = 0;
        CComBSTR url, reason;
        parseError->get_line(&line);
        parseError->get_linepos(&position);
        parseError->get_errorCode(&code);
        parseError->get_url(&url);
        parseError->get_reason(&reason);
        if (code == 0)
            return S_OK;
        CComPtr<ICreateErrorInfo> created;
        HRESULT hr = CreateErrorInfo(&created);
        if (FAILED(hr))
            return hr;
        std::u16string description = url.m_str ? url.m_str : u"";
        description += u" (" + std::u16string(win::fromUtf8(std::to_string(line).c_str())) + u", " +
                       win::fromUtf8(std::to_string(position).c_str()) + u"): ";
        description += reason.m_str ? reason.m_str : u"";
        created->SetDescription(const_cast<LPOLESTR>(description.c_str()));
        created->SetSource(const_cast<LPOLESTR>(kParseErrorSource));
        *errorCode = code;
        hr = created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(errorInfo));
        checkAssertion(SUCCEEDED(hr) && *errorInfo, kXmlUtilSource, __LINE__, "SUCCEEDED(hr) && *ppErrorInfo != NULL");
        return hr;
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
}

// Never returns normally, even for a document without a parse error, so call it only after a parse
// has failed.
void CheckParseError(IXMLDOMDocument* document)
{
    requirePointer(document, "pDoc != NULL");
    CComPtr<IXMLDOMParseError> parseError;
    document->get_parseError(&parseError);
    if (!parseError)
        _com_issue_error(E_FAIL);
    HRESULT code = S_OK;
    // A raw pointer on purpose: _com_raise_error takes over the reference, and a smart pointer
    // would release it a second time.
    IErrorInfo* errorInfo = nullptr;
    const HRESULT hr = ParseErrorToErrorInfo(parseError, &code, &errorInfo);
    if (FAILED(hr))
        _com_issue_error(hr);
    // A failed parse is a failure even when the parser gave it no code.
    if (SUCCEEDED(code))
        code = E_FAIL;
    _com_raise_error(code, errorInfo);
}
} // namespace _xml_util
