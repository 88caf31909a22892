// One persistable object in one element: "xsi:type", "id", "content-id" and "version", object
// identity and shared content through the host's context, and creation from the stored type.
#include "tavu_util/xmllib/domcalls.h"

#include "com/activation.h"
#include "win/wide.h"

namespace _xml_util
{
using namespace detail;

namespace
{
// Stores one object per XML element and rebuilds it, keeping identity through ids that the host's
// context hands out. Writing sets the type, then either a reference to an object already being
// written, a reference to shared content, or the full content through Save. Reading tries the id,
// then the content id, and only then creates an object from the stored type and loads it. The
// version helpers let elements inherit a version from the context. This pointer heads the thread's
// chain of objects being written, by which cycles are noticed.
thread_local detail::WritingObject* t_innermostWritten = nullptr;
} // namespace

// Pushes itself on the thread's chain. The links point into the stack, so scopes must end in the
// reverse order of their creation, which local variables guarantee even when Save raises.
detail::WritingObject::WritingObject(IUnknown* identity) : m_identity(identity), m_outer(t_innermostWritten)
{
    t_innermostWritten = this;
}

detail::WritingObject::~WritingObject()
{
    t_innermostWritten = m_outer;
}

// Compares bare pointers, so identity must come from identityOf, as the stored ones do: two
// interfaces of one object may have different addresses.
bool detail::WritingObject::inProgress(IUnknown* identity)
{
    for (const WritingObject* scope = t_innermostWritten; scope; scope = scope->m_outer)
        if (scope->m_identity == identity)
            return true;
    return false;
}

// Follows the chain to its end, the object whose writing began first on this thread. False when
// nothing is being written.
bool detail::WritingObject::isOutermost(IUnknown* identity)
{
    const WritingObject* scope = t_innermostWritten;
    while (scope && scope->m_outer)
        scope = scope->m_outer;
    return scope && scope->m_identity == identity;
}

namespace
{
// A stored document names the class to create: only an in-process server of ours may be started.
constexpr DWORD kStoredClassContext = CLSCTX_INPROC_SERVER;

// Gives 0 for "no id", which is also what a missing attribute yields, since its value is not a
// string. A text such as "12" becomes 12, while one that is no number raises, whatever
// raiseOnFailedRead says; that flag covers only a failing getAttribute call.
LONG idAttribute(IXMLDOMElement* element, BSTR name, bool raiseOnFailedRead)
{
    CComVariant value;
    const HRESULT hr = element->getAttribute(name, &value);
    if (FAILED(hr))
    {
        if (raiseOnFailedRead)
            check(hr, element, IID_IXMLDOMElement);
        return 0;
    }
    if (value.vt != VT_BSTR)
        return 0;
    check(VariantChangeType(&value, &value, 0, VT_I4));
    return value.lVal;
}

// Null for a null object or one that does not support ISPersistXml, so that the reader can go on
// to its next source. Other failures raise.
CComPtr<ISPersistXml> persistOf(IUnknown* object)
{
    CComPtr<ISPersistXml> result;
    if (!object)
        return result;
    const HRESULT hr = object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&result));
    if (hr != E_NOINTERFACE)
        check(hr);
    return result;
}
} // namespace

// Looks at direct children only and returns the first match in document order, with a reference
// the caller must release. The out stays null when nothing matches. The comparison is
// case-sensitive and uses the full tag name, any prefix included.
void FindChildElement(IXMLDOMNode* parent, const OLECHAR* name, IXMLDOMElement** element)
{
    requirePointer(element, "pEl");
    *element = nullptr;
    requirePointer(parent, "pEl");
    requirePointer(name, "pwzName");
    guarded([&] {
        CComPtr<IXMLDOMNode> child;
        check(parent->get_firstChild(&child), parent, IID_IXMLDOMNode);
        while (child)
        {
            CComPtr<IXMLDOMElement> candidate;
            const HRESULT hr = child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&candidate));
            // Text and comment nodes are not elements and answer E_NOINTERFACE; they are passed
            // over, while other failures end the search.
            if (hr != E_NOINTERFACE)
                check(hr);
            if (candidate)
            {
                CComBSTR tag;
                check(candidate->get_tagName(&tag), candidate, IID_IXMLDOMElement);
                if (tag && wcscmp(tag, name) == 0)
                {
                    *element = candidate.Detach();
                    return;
                }
            }
            CComPtr<IXMLDOMNode> next;
            check(child->get_nextSibling(&next), child, IID_IXMLDOMNode);
            // Moves on only after the sibling was fetched, because child is what keeps the current
            // node alive.
            child = std::move(next);
        }
    });
}

bool HasChildElement(IXMLDOMElement* element, const OLECHAR* name)
{
    CComPtr<IXMLDOMElement> child;
    FindChildElement(element, name, &child);
    return child != nullptr;
}

// Writes the version on every element unless the context asks for changes only. Then an element
// whose version equals the context's is left without the attribute, and ReadVersionInfo fills it
// in from the context.
void SetVersionAttribute(IXMLDOMElement* element, IUnknown* context, const OLECHAR* version)
{
    if (!checkAssertion(element != nullptr, kXmlUtilSource, __LINE__, "pEl"))
        _com_issue_error(E_INVALIDARG);
    if (IsNullOrEmpty(version))
        return;
    guarded([&] {
        const CComVariant value(version);
        CComPtr<IXmlSerializeContext> serializeContext = contextOf(context);
        if (!serializeContext)
        {
            setAttribute(element, VersionName().bstr(), value);
            return;
        }
        ULONG flags = 0;
        check(serializeContext->GetFlags(&flags), serializeContext, IID_IXmlSerializeContext);
        CComBSTR versionText(version);
        if (!(flags & XSC_VERSION_ON_CHANGE))
        {
            setAttribute(element, VersionName().bstr(), value);
            serializeContext->SetVersion(versionText);
            return;
        }
        CComBSTR current;
        const HRESULT hr = serializeContext->GetVersion(&current);
        // No version is recorded yet, so this element states its own and makes it the one that
        // later elements are compared with.
        if (FAILED(hr) || IsNullOrEmpty(current))
        {
            setAttribute(element, VersionName().bstr(), value);
            serializeContext->SetVersion(versionText);
            return;
        }
        // The context keeps its version when this one differs. With "2" recorded, an element of
        // version "3" gets the attribute, and a later one of version "2" still needs none. The
        // reader leaves the recorded version alone in the same way, so both sides must change
        // together.
        if (_wcsicmp(current, version) != 0)
            setAttribute(element, VersionName().bstr(), value);
    });
}

// The element's own non-empty attribute wins, then the context's version. If the context has none
// yet, the own version or else "1" is used and recorded there for later elements. Without a
// context and an attribute the result is null.
void ReadVersionInfo(IXMLDOMElement* element, IUnknown* context, BSTR* version)
{
    requirePointer(version, "pbsVersionInfo != NULL");
    *version = nullptr;
    requirePointer(element, "pEl");
    guarded([&] {
        CComBSTR result;
        CComVariant own;
        if (SUCCEEDED(element->getAttribute(VersionName().bstr(), &own)) && isNonNullString(own) &&
            own.bstrVal[0] != u'\0')
            result = own.bstrVal;
        CComPtr<IXmlSerializeContext> serializeContext = contextOf(context);
        if (serializeContext)
        {
            CComBSTR current;
            serializeContext->GetVersion(&current);
            // A version already recorded is used as a fallback but not replaced, even when the
            // element states a different one.
            if (!IsNullOrEmpty(current))
            {
                if (!result)
                    result = current;
            }
            else
            {
                if (!result)
                    result = VersionOneValue().bstr();
                serializeContext->SetVersion(result);
            }
        }
        *version = result.Detach();
    });
}

// False without a context, so empty values are then written.
bool ContextSkipsEmptyValues(IUnknown* context)
{
    return guarded([&] {
        CComPtr<IXmlSerializeContext> serializeContext = contextOf(context);
        if (!serializeContext)
            return false;
        ULONG flags = 0;
        check(serializeContext->GetFlags(&flags), serializeContext, IID_IXmlSerializeContext);
        return (flags & XSC_SKIP_EMPTY) != 0;
    });
}

// A null object leaves the element without a type, which readObject takes as null. The order
// matters: the type is written for references too, and the cycle test comes before the content is
// saved, as Save may call back into this function for nested objects.
void WriteObject(IXMLDOMElement* element, ISPersistXml* object, IUnknown* context)
{
    if (!checkAssertion(element != nullptr, kXmlUtilSource, __LINE__, "pEl") || !object)
        return;
    guarded([&] {
        CComBSTR typeName;
        object->GetClassName(&typeName);
        setAttribute(element, XsiTypeName().bstr(), CComVariant(typeName));
        const CComPtr<IUnknown> identity = identityOf(object);
        if (WritingObject::inProgress(identity))
        {
            // An object met again inside its own content is written as a reference to its id, which
            // reads back as that object. A document's root has no id, and without a context there
            // are no ids: such a cycle cannot be written.
            LONG id = 0;
            CComPtr<IXmlSerializeContext> serializeContext = contextOf(context);
            if (serializeContext && !WritingObject::isOutermost(identity))
                serializeContext->GetObjectId(object, &id);
            // A failed GetObjectId also ends here, because id is still 0.
            if (id == 0)
                _com_issue_error(E_UNEXPECTED);
            setAttribute(element, IdName().bstr(), CComVariant(static_cast<int>(id), VT_I4));
            return;
        }
        if (CComPtr<IXmlSerializeContext> serializeContext = contextOf(context))
        {
            LONG id = 0;
            serializeContext->GetObjectId(object, &id);
            if (id != 0)
            {
                setAttribute(element, IdName().bstr(), CComVariant(static_cast<int>(id), VT_I4));
                ULONG flags = 0;
                serializeContext->GetFlags(&flags);
                if (flags & XSC_SHARE_CONTENT)
                {
                    LONG contentId = 0;
                    // A positive content id means equal content was registered earlier, so the
                    // reference replaces the content and Save is not called.
                    if (SUCCEEDED(serializeContext->GetContentId(object, &contentId)) && contentId > 0)
                    {
                        setAttribute(element, ContentIdName().bstr(), CComVariant(static_cast<int>(contentId), VT_I4));
                        return;
                    }
                    // The content is registered under the object's own id. A later "content-id"
                    // therefore holds the id of the element that carries the content, which is how
                    // readObject registers it too.
                    serializeContext->RegisterContent(id, object);
                }
            }
        }
        // Must be in place before Save, so that a nested WriteObject for the same object finds it
        // in progress and writes a reference instead of recursing without end.
        const WritingObject scope(identity);
        check(object->Save(element, TRUE, context), object, IID_ISPersistXml);
    });
}

namespace
{
// True when there is nothing to test, be it no expected interface or no object, so a null result
// passes through unchanged.
bool answers(IUnknown* object, const IID* expected)
{
    if (!expected || !object)
        return true;
    CComPtr<IUnknown> held;
    return SUCCEEDED(object->QueryInterface(*expected, reinterpret_cast<void**>(&held))) && held;
}

// The out is set only at the very end, so it stays null if creation or loading raises, if the
// element names no type or if the object lacks the expected interface.
void readObject(IXMLDOMElement* element, ISPersistXml** object, IVELObjectCreator* factory, IUnknown* context,
                const IID* expected)
{
    requirePointer(object, "ppXmlSerializable");
    *object = nullptr;
    if (!checkAssertion(element != nullptr, kXmlUtilSource, __LINE__, "pEl"))
        return;
    guarded([&] {
        // Identity goes through the context interface itself, never the pointer as handed in, which
        // may be any interface of the context object.
        CComPtr<IXmlSerializeContext> serializeContext = contextOf(context);
        CComPtr<ISPersistXml> result;
        LONG id = 0;
        if (serializeContext)
        {
            // Without a context there is nothing to look ids up in, so they are ignored and the
            // object is built from its type.
            id = idAttribute(element, IdName().bstr(), true);
            if (id != 0)
            {
                CComPtr<IUnknown> known;
                serializeContext->FindObject(id, &known);
                // An id the context does not know leaves result null, and the search goes on with
                // the content id.
                result = persistOf(known);
            }
            if (!result)
            {
                const LONG contentId = idAttribute(element, ContentIdName().bstr(), false);
                if (id != 0)
                    checkAssertion(id != contentId, kXmlUtilSource, __LINE__, "nID != nContentID");
                if (contentId != 0)
                {
                    CComPtr<IUnknown> shared;
                    serializeContext->FindObjectByContentId(contentId, &shared);
                    result = persistOf(shared);
                }
            }
        }
        if (!result)
        {
            const CComVariant typeName = getAttribute(element, XsiTypeName().bstr());
            if (!isNonNullString(typeName))
                return;
            CComBSTR version;
            // Read before Load, because this call may record the version that nested elements
            // inherit from the context.
            ReadVersionInfo(element, context, &version);
            // The caller's factory takes precedence; the context's creator is only asked when none
            // was given.
            CComPtr<IVELObjectCreator> creator = factory;
            if (!creator && serializeContext)
                serializeContext->GetObjectCreator(&creator);
            CreateSerializable(creator, typeName.bstrVal, version, &result);
            // Tested before the object is registered or loaded, so one of the wrong kind never
            // sees the element's content.
            if (!answers(result, expected))
                return;
            if (serializeContext)
            {
                // Registration has to precede Load: the content may refer back to this object by
                // its id, and without the entry that reference would not resolve to it.
                serializeContext->RegisterObject(id, result);
                serializeContext->RegisterContent(id, result);
            }
            check(result->Load(element, context), result, IID_ISPersistXml);
        }
        // Repeated because an object found through the context has not been tested yet.
        if (answers(result, expected))
            *object = result.Detach();
    });
}
} // namespace

void ReadObject(IXMLDOMElement* element, ISPersistXml** object, IVELObjectCreator* factory, IUnknown* context)
{
    readObject(element, object, factory, context, nullptr);
}

void ReadObject(IXMLDOMElement* element, ISPersistXml** object, IVELObjectCreator* factory, IUnknown* context,
                REFIID expected)
{
    readObject(element, object, factory, context, &expected);
}

// A null object still produces an empty element, unless the context skips empty values, in which
// case the parent is left as it was.
void WriteObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml* object, IUnknown* context)
{
    requirePointer(parent, "pEl");
    requirePointer(name, "pwzName");
    guarded([&] {
        CComPtr<IXMLDOMDocument> document = ownerDocument(parent);
        if (!object && ContextSkipsEmptyValues(context))
            return;
        CComPtr<IXMLDOMElement> child = createElement(document, name);
        WriteObject(child, object, context);
        // Appended only once the object is written, so a failure in WriteObject leaves no
        // half-filled child in the parent.
        appendChild(parent, child);
    });
}

// A missing child is not an error and gives a null object, the same result as an element without a
// type.
void ReadObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml** object, IVELObjectCreator* factory,
                       IUnknown* context)
{
    requirePointer(object, "ppXmlSerializable");
    *object = nullptr;
    CComPtr<IXMLDOMElement> child;
    FindChildElement(parent, name, &child);
    if (child)
        readObject(child, object, factory, context, nullptr);
}

// Like the overload above, but an object that lacks the expected interface also gives null and no
// error.
void ReadObjectElement(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml** object, IVELObjectCreator* factory,
                       IUnknown* context, REFIID expected)
{
    requirePointer(object, "ppXmlSerializable");
    *object = nullptr;
    CComPtr<IXMLDOMElement> child;
    FindChildElement(parent, name, &child);
    if (child)
        readObject(child, object, factory, context, &expected);
}

// Asks the factory first and falls back to the ProgID. The result is never null on return: either
// path failing to produce an object raises.
void CreateSerializable(IVELObjectCreator* factory, const OLECHAR* typeName, const OLECHAR* version,
                        ISPersistXml** object)
{
    requirePointer(object, "ppXmlSerializable != NULL");
    *object = nullptr;
    guarded([&] {
        CComPtr<ISPersistXml> created;
        if (factory)
        {
            CComPtr<IUnknown> made;
            const HRESULT hr = factory->CreateObject(typeName, version, IID_ISPersistXml, reinterpret_cast<void**>(&made));
            // CLASS_E_CLASSNOTAVAILABLE only means that this factory does not know the type, so
            // the fallback may still create it. Other failures are final.
            if (FAILED(hr) && hr != CLASS_E_CLASSNOTAVAILABLE)
                check(hr, factory, IID_IVELObjectCreator);
            // Whatever the factory made must really be persistable before anything is loaded into it.
            if (SUCCEEDED(hr) && made)
                check(made->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&created)));
        }
        // Reached without a factory, when the factory declined, or when it reported success but
        // returned no object.
        if (!created)
            check(CreateObjectFromProgID(typeName, version, IID_ISPersistXml, reinterpret_cast<void**>(&created)));
        if (!checkAssertion(created != nullptr, kXmlUtilSource, __LINE__, "*ppXmlSerializable != NULL"))
            _com_issue_error(E_NOINTERFACE);
        *object = created.Detach();
    });
}

HRESULT CreateObjectFromProgID(const OLECHAR* typeName, const OLECHAR* version, REFIID riid, void** object)
{
    requirePointer(object, "ppXmlSerializable");
    *object = nullptr;
    if (!typeName)
        _com_issue_error(E_INVALIDARG);
    return guarded([&] {
        std::u16string progId = typeName;
        // A version is added as the last part of the ProgID: "Lib.Item" with version "2" is looked
        // up as "Lib.Item.2". There is no second attempt without the version, so an unregistered
        // one raises.
        if (!IsNullOrEmpty(version))
            progId.append(u".").append(version);
        CLSID clsid{};
        check(CLSIDFromProgID(progId.c_str(), &clsid));
        const HRESULT hr = CoCreateInstance(clsid, nullptr, kStoredClassContext, riid, object);
        check(hr);
        // Failures have been raised by now, so only a success code is returned.
        return hr;
    });
}
} // namespace _xml_util
