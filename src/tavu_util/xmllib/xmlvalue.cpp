// Scalar members as element text under the locale 2057, the "xsi:nil" marker of a null string,
// CDATA sections, item lists and the scrambled string element.
#include "tavu_util/xmllib/domcalls.h"

#include "tavu_util/lib/scrambler.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <string>
#include <vector>

namespace _xml_util
{
using namespace detail;

namespace
{
// Values become text, and text values, in one fixed locale, whatever the user's is.
constexpr LCID kValueLocale = 2057;

// Converts into a new variant and leaves the caller's value as it is; a type without a text form
// makes check throw.
CComVariant asString(const VARIANT& value)
{
    CComVariant text;
    check(VariantChangeTypeEx(&text, &value, kValueLocale, 0, VT_BSTR));
    return text;
}

// Shared by the numeric readers. vt and field must name the same union member, such as VT_I4 with
// lVal, or the wrong bytes are returned. A missing child leaves the variant empty, which converts
// to 0. The result is stored last, so a failed conversion, such as "70000" for VT_I2, does not
// change *out.
template <class T>
void readScalar(IXMLDOMElement* parent, const OLECHAR* name, VARTYPE vt, T* out, T VARIANT::*field)
{
    requirePointer(out, "pOut");
    CComVariant value;
    ReadValueElement(parent, name, &value);
    if (value.vt != vt)
        check(VariantChangeTypeEx(&value, &value, kValueLocale, 0, vt));
    *out = value.*field;
}

// The bytes of text in the ANSI code page (UTF-8 here).
std::string toAnsi(const OLECHAR* text, UINT length)
{
    // The platform call reports a zero length as an error, so an empty text must not reach it.
    if (length == 0)
        return {};
    // The first call only measures. With an explicit length no terminator is counted, so size is
    // exactly the number of bytes: a single "é" takes two in UTF-8.
    const int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        _com_issue_error(E_OUTOFMEMORY);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), bytes.data(), size, nullptr, nullptr) != size)
        _com_issue_error(E_OUTOFMEMORY);
    return bytes;
}

// Counterpart of toAnsi: measures, allocates, then converts. The bytes need no terminator, since
// length alone sets the end.
CComBSTR fromAnsi(const char* bytes, int length)
{
    // Zero length would again be reported as an error by the conversion call, so it is answered
    // here.
    if (length == 0)
        return CComBSTR(0, nullptr);
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
    if (size <= 0)
        _com_issue_error(E_OUTOFMEMORY);
    // Allocates size characters without initial content; the BSTR allocation adds the terminator
    // itself.
    CComBSTR text(size, nullptr);
    if (MultiByteToWideChar(CP_ACP, 0, bytes, length, text.m_str, size) != size)
        _com_issue_error(E_OUTOFMEMORY);
    return text;
}
} // namespace

// A null string and an empty one would give the same text, so the null one is also marked with the
// nil attribute that ReadValueText looks for.
void WriteValueText(IXMLDOMElement* element, const VARIANT& value)
{
    requirePointer(element, "pEl");
    guarded([&] {
        if (value.vt == VT_BSTR && !value.bstrVal)
            setAttribute(element, XsiNilName().bstr(), TrueValue());
        const CComVariant text = asString(value);
        appendText(element, text.bstrVal);
    });
}

// Has three results: the text as a string, a null string if there is no text but the nil marker is
// set, and VT_EMPTY if there is neither. The variant must be initialised, because it is cleared
// first.
void ReadValueText(IXMLDOMElement* element, VARIANT* value)
{
    requirePointer(value, "pValue");
    check(VariantClear(value));
    requirePointer(element, "pEl");
    guarded([&] {
        if (CComPtr<IXMLDOMText> text = firstTextChild(element))
        {
            CComBSTR data;
            check(text->get_data(&data), text, IID_IXMLDOMText);
            value->vt = VT_BSTR;
            // The variant takes over the string, and the caller frees it by clearing the variant.
            value->bstrVal = data.Detach();
            return;
        }
        // Consulted only when there is no text child; existing text takes precedence over the
        // marker.
        const CComVariant nil = getAttribute(element, XsiNilName().bstr());
        if (isNonNullString(nil) && _wcsicmp(nil.bstrVal, TrueValue().bstrVal) == 0)
        {
            value->vt = VT_BSTR;
            value->bstrVal = nullptr;
        }
    });
}

void WriteStringText(IXMLDOMElement* element, const SharedBSTR& value)
{
    WriteStringText(element, value.bstr());
}

// The variant merely borrows the caller's string. It is a plain VARIANT and not a CComVariant,
// whose destructor would free that string.
void WriteStringText(IXMLDOMElement* element, BSTR value)
{
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = value;
    WriteValueText(element, text);
}

// A VARIANT needs a real BSTR with its length prefix, hence the copy. Passing copy.m_str, which is
// not const, selects the BSTR overload; a const pointer would call this function again.
void WriteStringText(IXMLDOMElement* element, const OLECHAR* value)
{
    guarded([&] {
        CComBSTR copy(value);
        WriteStringText(element, copy.m_str);
    });
}

// *value must be null or a valid BSTR on entry, because it is freed. Without text or nil marker
// the variant is empty and converts to an empty string, while the nil marker gives null.
void ReadStringText(IXMLDOMElement* element, BSTR* value)
{
    requirePointer(value, "pValue");
    CComVariant text;
    ReadValueText(element, &text);
    if (text.vt != VT_BSTR)
        check(VariantChangeTypeEx(&text, &text, kValueLocale, 0, VT_BSTR));
    // The old string is freed only after reading and converting have succeeded, so the caller
    // keeps it if either throws.
    SysFreeString(*value);
    *value = text.bstrVal;
    // Ownership has moved to the caller; without this the destructor of text would free the same
    // string.
    text.vt = VT_EMPTY;
}

void ReadStringText(IXMLDOMElement* element, SharedBSTR* value)
{
    requirePointer(value, "pValue");
    // Must start as null, since the BSTR overload frees whatever it finds there.
    BSTR text = nullptr;
    ReadStringText(element, &text);
    value->Attach(text);
}

void WriteLongText(IXMLDOMElement* element, LONG value)
{
    WriteValueText(element, CComVariant(static_cast<int>(value), VT_I4));
}

// Text that is missing reads as 0, because an empty variant converts to that. Text that is no
// number throws and leaves *value unchanged.
void ReadLongText(IXMLDOMElement* element, LONG* value)
{
    requirePointer(value, "pValue");
    CComVariant text;
    ReadValueText(element, &text);
    check(VariantChangeTypeEx(&text, &text, kValueLocale, 0, VT_I4));
    *value = text.lVal;
}

// The child is filled before it is attached, so an exception on the way leaves the parent as it
// was.
void WriteValueElement(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value)
{
    requirePointer(parent, "pEl");
    requirePointer(name, "pwzName");
    guarded([&] {
        CComPtr<IXMLDOMElement> child = createElement(ownerDocument(parent), name);
        WriteValueText(child, value);
        appendChild(parent, child);
    });
}

// An absent child leaves VT_EMPTY, which a caller can tell from the null string of an element
// marked nil.
void ReadValueElement(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value)
{
    requirePointer(value, "pValue");
    check(VariantClear(value));
    CComPtr<IXMLDOMElement> child;
    FindChildElement(parent, name, &child);
    if (child)
        ReadValueText(child, value);
}

// A null pointer and a pointer to a null string are treated alike: left out if the context skips
// empty values, otherwise written with the nil marker. A string of length zero is not null and is
// still written.
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const BSTR* value, IUnknown* context)
{
    const BSTR text = value ? *value : nullptr;
    if (!text && ContextSkipsEmptyValues(context))
        return;
    VARIANT variant;
    variant.vt = VT_BSTR;
    variant.bstrVal = text;
    WriteValueElement(parent, name, variant);
}

void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const SharedBSTR& value, IUnknown* context)
{
    // Only provides an address for the call below; the string stays owned by value.
    const BSTR text = value.bstr();
    WriteStringElement(parent, name, &text, context);
}

void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* value, IUnknown* context)
{
    guarded([&] {
        CComBSTR copy(value);
        WriteStringElement(parent, name, &copy.m_str, context);
    });
}

// Converts from the ANSI code page before writing. Only a null value can be left out; an empty
// string still gets its element.
void WriteStringElement(IXMLDOMElement* parent, const OLECHAR* name, const char* value, IUnknown* context)
{
    guarded([&] {
        CComBSTR text;
        if (value)
        {
            // Length -1 includes the terminator in the count: "abc" gives size 4. The BSTR is
            // therefore allocated with 3 characters, and the converted terminator lands on the one
            // every BSTR has.
            const int size = MultiByteToWideChar(CP_ACP, 0, value, -1, nullptr, 0);
            if (size > 0)
            {
                CComBSTR converted(size - 1, nullptr);
                if (MultiByteToWideChar(CP_ACP, 0, value, -1, converted.m_str, size) == size)
                    text.Attach(converted.Detach());
            }
        }
        if (!value && ContextSkipsEmptyValues(context))
            return;
        VARIANT variant;
        variant.vt = VT_BSTR;
        variant.bstrVal = text.m_str;
        WriteValueElement(parent, name, variant);
    });
}

// Hands over the string as ReadStringText does, so *value must be null or a valid BSTR. A missing
// child gives an empty string, not null, because the variant stays empty and is then converted.
void ReadStringElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* value)
{
    requirePointer(value, "pValue");
    CComVariant text;
    ReadValueElement(parent, name, &text);
    if (text.vt != VT_BSTR)
        check(VariantChangeTypeEx(&text, &text, kValueLocale, 0, VT_BSTR));
    SysFreeString(*value);
    *value = text.bstrVal;
    // Keeps the destructor from freeing the string that *value now owns.
    text.vt = VT_EMPTY;
}

void ReadStringElement(IXMLDOMElement* parent, const OLECHAR* name, SharedBSTR* value)
{
    requirePointer(value, "pValue");
    BSTR text = nullptr;
    ReadStringElement(parent, name, &text);
    value->Attach(text);
}

void WriteLongElement(IXMLDOMElement* parent, const OLECHAR* name, LONG value)
{
    WriteValueElement(parent, name, CComVariant(static_cast<int>(value), VT_I4));
}

// A missing element reads as 0 through readScalar, as it does for the other numeric readers.
void ReadLongElement(IXMLDOMElement* parent, const OLECHAR* name, LONG* value)
{
    readScalar(parent, name, VT_I4, value, &VARIANT::lVal);
}

void WriteShortElement(IXMLDOMElement* parent, const OLECHAR* name, SHORT value)
{
    WriteValueElement(parent, name, CComVariant(static_cast<short>(value)));
}

void ReadShortElement(IXMLDOMElement* parent, const OLECHAR* name, SHORT* value)
{
    readScalar(parent, name, VT_I2, value, &VARIANT::iVal);
}

// VT_I1 is a number to the conversion, so the value 65 is stored as "65" and not as "A". The
// variant owns nothing and needs no clearing.
void WriteCharElement(IXMLDOMElement* parent, const OLECHAR* name, CHAR value)
{
    VARIANT variant;
    variant.vt = VT_I1;
    variant.cVal = value;
    WriteValueElement(parent, name, variant);
}

// Reads the decimal text back; a number outside -128 to 127 does not fit VT_I1 and is thrown as an
// error.
void ReadCharElement(IXMLDOMElement* parent, const OLECHAR* name, CHAR* value)
{
    readScalar(parent, name, VT_I1, value, &VARIANT::cVal);
}

void WriteDoubleElement(IXMLDOMElement* parent, const OLECHAR* name, DOUBLE value)
{
    WriteValueElement(parent, name, CComVariant(static_cast<double>(value)));
}

void ReadDoubleElement(IXMLDOMElement* parent, const OLECHAR* name, DOUBLE* value)
{
    readScalar(parent, name, VT_R8, value, &VARIANT::dblVal);
}

// Writes one of two fixed strings instead of converting a VT_BOOL, so that ReadBoolElement can
// compare with the same constant. The null context is of no effect here, as it is asked only about
// a null string.
void WriteBoolElement(IXMLDOMElement* parent, const OLECHAR* name, bool value)
{
    const VARIANT& text = value ? TrueValue() : FalseValue();
    WriteStringElement(parent, name, &text.bstrVal, nullptr);
}

// Only the true string, compared without case, gives true; a missing or empty element and other
// text give false. *value is set to false first, so it is also false if the read throws.
void ReadBoolElement(IXMLDOMElement* parent, const OLECHAR* name, bool* value)
{
    requirePointer(value, "pValue");
    *value = false;
    SharedBSTR text;
    ReadStringElement(parent, name, &text);
    *value = !IsNullOrEmpty(text.bstr()) && _wcsicmp(text.bstr(), TrueValue().bstrVal) == 0;
}

// Returns the first direct child that is a text node. A CDATA section counts as well, since its
// interface derives from IXMLDOMText. If there is none, *text is null and no error is raised.
void FindTextChild(IXMLDOMElement* element, IXMLDOMText** text)
{
    requirePointer(text, "pText");
    *text = nullptr;
    requirePointer(element, "pEl");
    guarded([&] {
        CComPtr<IXMLDOMNode> child;
        check(element->get_firstChild(&child), element, IID_IXMLDOMNode);
        while (child)
        {
            CComPtr<IXMLDOMText> found;
            if (SUCCEEDED(child->QueryInterface(IID_IXMLDOMText, reinterpret_cast<void**>(&found))) && found)
            {
                *text = found.Detach();
                return;
            }
            // The sibling is fetched into its own pointer while child still holds the current
            // node; the move then releases that node.
            CComPtr<IXMLDOMNode> next;
            check(child->get_nextSibling(&next), child, IID_IXMLDOMNode);
            child = std::move(next);
        }
    });
}

// Takes the first CDATA section among the direct children and ignores later ones. The caller
// should pass a null *text; without a section it is left untouched.
void ReadCDATAText(IXMLDOMElement* element, BSTR* text)
{
    requirePointer(element, "pEl != NULL");
    requirePointer(text, "pText");
    checkAssertion(*text == nullptr, kXmlUtilSource, __LINE__, "bstr == NULL");
    guarded([&] {
        CComPtr<IXMLDOMNodeList> children;
        check(element->get_childNodes(&children), element, IID_IXMLDOMNode);
        requirePointer(children.p, "pNodeList");
        LONG count = 0;
        check(children->get_length(&count), children, IID_IXMLDOMNodeList);
        for (LONG index = 0; index < count; ++index)
        {
            CComPtr<IXMLDOMNode> child;
            check(children->get_item(index, &child), children, IID_IXMLDOMNodeList);
            CComPtr<IXMLDOMCDATASection> section;
            // Plain text nodes, such as the white space around a section, do not answer this
            // interface and are passed over.
            if (child && SUCCEEDED(child->QueryInterface(IID_IXMLDOMCDATASection, reinterpret_cast<void**>(&section))))
            {
                CComBSTR data;
                check(section->get_data(&data), section, IID_IXMLDOMCDATASection);
                SysFreeString(*text);
                *text = data.Detach();
                return;
            }
        }
    });
}

// Null text adds no section, while an empty string adds an empty one.
void WriteCDATA(IXMLDOMElement* element, const OLECHAR* text)
{
    requirePointer(element, "pEl != NULL");
    if (!text)
        return;
    guarded([&] {
        CComPtr<IXMLDOMDocument> document = ownerDocument(element);
        CComBSTR data(text);
        CComPtr<IXMLDOMCDATASection> section;
        check(document->createCDATASection(data, &section), document, IID_IXMLDOMDocument);
        appendChild(element, section);
    });
}

// A null name puts the section directly into the parent. With a name the child element is created
// even for null text, and then has no section.
void WriteCDATAElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* text)
{
    requirePointer(parent, "pEl != NULL");
    if (!name)
    {
        WriteCDATA(parent, text);
        return;
    }
    guarded([&] {
        CComPtr<IXMLDOMElement> child = createElement(ownerDocument(parent), name);
        WriteCDATA(child, text);
        appendChild(parent, child);
    });
}

// Sets *text to null without freeing it, so a caller must release an old string beforehand. This
// also meets the expectation of ReadCDATAText.
void ReadCDATAElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text)
{
    requirePointer(text, "pText");
    *text = nullptr;
    requirePointer(parent, "pEl != NULL");
    if (!name)
    {
        ReadCDATAText(parent, text);
        return;
    }
    guarded([&] {
        CComPtr<IXMLDOMNode> child;
        check(parent->get_firstChild(&child), parent, IID_IXMLDOMNode);
        while (child)
        {
            CComPtr<IXMLDOMElement> element;
            if (SUCCEEDED(child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) && element)
            {
                CComBSTR localName;
                check(element->get_baseName(&localName), element, IID_IXMLDOMNode);
                // The base name has no namespace prefix, so "p:Note" matches "Note". The first
                // match ends the search, even if it holds no CDATA section.
                if (localName && wcscmp(localName, name) == 0)
                {
                    ReadCDATAText(element, text);
                    return;
                }
            }
            CComPtr<IXMLDOMNode> next;
            check(child->get_nextSibling(&next), child, IID_IXMLDOMNode);
            child = std::move(next);
        }
    });
}

void WriteItemElements(IXMLDOMElement* container, const OLECHAR* itemName, CXmlItemList* list, void* parameter)
{
    requirePointer(container, "pEl");
    requirePointer(itemName, "pwzItemName");
    requirePointer(list, "pList");
    guarded([&] {
        CComPtr<IXMLDOMDocument> document = ownerDocument(container);
        // The count is taken once, so the list must not shrink while its items are being written.
        const LONG count = list->GetCount();
        for (LONG index = 0; index < count; ++index)
        {
            CComPtr<IXMLDOMElement> item = createElement(document, itemName);
            // The item receives its content while still detached and joins the container
            // afterwards, in index order.
            list->WriteItem(item, parameter, static_cast<ULONG>(index));
            appendChild(container, item);
        }
    });
}

// Without a container name the items become direct children of the parent. With one, the container
// is attached first, so even an empty list leaves its container element.
void WriteItemList(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName, CXmlItemList* list,
                   void* parameter)
{
    requirePointer(parent, "pEl");
    if (IsNullOrEmpty(containerName))
    {
        WriteItemElements(parent, itemName, list, parameter);
        return;
    }
    guarded([&] {
        CComPtr<IXMLDOMElement> container = createElement(ownerDocument(parent), containerName);
        appendChild(parent, container);
        WriteItemElements(container, itemName, list, parameter);
    });
}

// Replaces the list's content: it is cleared, then given the matching direct children in document
// order.
void ReadItemElements(IXMLDOMElement* container, const OLECHAR* itemName, CXmlItemList* list, void* parameter)
{
    requirePointer(container, "pEl");
    requirePointer(itemName, "pwzItemName");
    requirePointer(list, "pList");
    guarded([&] {
        list->Clear();
        CComPtr<IXMLDOMNodeList> children;
        check(container->get_childNodes(&children), container, IID_IXMLDOMNode);
        requirePointer(children.p, "pNodeList");
        LONG count = 0;
        check(children->get_length(&count), children, IID_IXMLDOMNodeList);
        for (LONG index = 0; index < count; ++index)
        {
            CComPtr<IXMLDOMNode> child;
            check(children->get_item(index, &child), children, IID_IXMLDOMNodeList);
            if (!child)
                continue;
            CComPtr<IXMLDOMElement> element;
            const HRESULT hr = child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
            // Comments and text between the items are not elements and are skipped; other failures
            // of the query are thrown.
            if (hr == E_NOINTERFACE)
                continue;
            check(hr);
            CComBSTR tag;
            check(element->get_tagName(&tag), element, IID_IXMLDOMElement);
            // The tag name includes any prefix, unlike the base name used for CDATA elements:
            // "p:Item" does not match "Item".
            if (tag && wcscmp(tag, itemName) == 0)
                list->ReadItem(element, parameter);
        }
    });
}

// Clears here so that a missing container gives an empty list and not the old content.
// ReadItemElements clears again, so Clear must accept being called on an empty list.
void ReadItemList(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName, CXmlItemList* list,
                  void* parameter)
{
    requirePointer(list, "pList");
    guarded([&] { list->Clear(); });
    if (IsNullOrEmpty(containerName))
    {
        ReadItemElements(parent, itemName, list, parameter);
        return;
    }
    CComPtr<IXMLDOMElement> container;
    FindChildElement(parent, containerName, &container);
    if (container)
        ReadItemElements(container, itemName, list, parameter);
}

// Records the algorithm first, then turns the text into ANSI bytes, scrambles these and stores the
// resulting characters. ReadEncryptedText takes the last steps in reverse.
void WriteEncryptedText(IXMLDOMElement* element, const OLECHAR* text)
{
    requirePointer(element, "pEl");
    guarded([&] {
        setAttribute(element, EncrAlgoName().bstr(), CComVariant(PasswordEncryptionAlgorithmId().bstr()));
        if (!text)
        {
            // A null text still gets a text node without data, which ReadEncryptedText reads as
            // nothing.
            appendText(element, nullptr);
            return;
        }
        const std::string bytes = toAnsi(text, static_cast<UINT>(wcslen(text)));
        // The first call gets room for one character only; when that is too little, it fails and
        // leaves the needed size in capacity.
        char probe[1] = {};
        UINT capacity = 1;
        if (scrambleToText(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()), probe, &capacity))
            return;
        // A failure without a size is no lack of room, so a second attempt would not help.
        if (capacity == 0)
            _com_issue_error(E_OUTOFMEMORY);
        std::vector<char> scrambled(capacity + 1, '\0');
        if (!scrambleToText(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()),
                            scrambled.data(), &capacity))
            _com_issue_error(E_OUTOFMEMORY);
        // The length comes from capacity as the second call left it, so the spare zero byte of the
        // buffer is not converted.
        CComBSTR armoured = fromAnsi(scrambled.data(), static_cast<int>(capacity));
        appendText(element, armoured);
    });
}

// Assigns *text only when a value was read, and does not free what it held; its callers with a
// local string pass null for that reason.
void ReadEncryptedText(IXMLDOMElement* element, BSTR* text)
{
    requirePointer(element, "pEl");
    requirePointer(text, "pText");
    guarded([&] {
        CComPtr<IXMLDOMText> node = firstTextChild(element);
        if (!node)
            return;
        CComBSTR data;
        check(node->get_data(&data), node, IID_IXMLDOMText);
        // The empty text node of a null secret reads as nothing, as an element without text does.
        if (!data)
            return;
        const std::string armoured = toAnsi(data, data.Length());
        // Works like the writer's probe: a false result means that one byte was too little and
        // that capacity now tells how many are needed.
        BYTE probe[1] = {};
        UINT capacity = 1;
        if (unscrambleFromText(armoured.data(), static_cast<UINT>(armoured.size()), probe, &capacity))
        {
            // An empty text, or a one-byte secret in the raw form; the latter is a value, not nothing.
            if (capacity == 0)
                return;
            CComBSTR plain = fromAnsi(reinterpret_cast<const char*>(probe), static_cast<int>(capacity));
            *text = plain.Detach();
            return;
        }
        // The extra byte keeps the buffer from being empty whatever capacity says, so data()
        // points to real storage.
        std::vector<BYTE> plainBytes(capacity + 1, 0);
        if (!unscrambleFromText(armoured.data(), static_cast<UINT>(armoured.size()), plainBytes.data(), &capacity))
            _com_issue_error(E_FAIL);
        CComBSTR plain = fromAnsi(reinterpret_cast<const char*>(plainBytes.data()), static_cast<int>(capacity));
        *text = plain.Detach();
    });
}

// Null text is left out only if the context skips empty values; otherwise the element is written
// with its algorithm attribute and an empty text node.
void WriteEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, const OLECHAR* text, IUnknown* context)
{
    requirePointer(parent, "pEl");
    requirePointer(name, "pwzName");
    if (!text && ContextSkipsEmptyValues(context))
        return;
    guarded([&] {
        CComPtr<IXMLDOMElement> child = createElement(ownerDocument(parent), name);
        WriteEncryptedText(child, text);
        appendChild(parent, child);
    });
}

// If the child is missing or holds nothing, *text keeps its earlier value, so a caller can preset
// a default.
void ReadEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text)
{
    requirePointer(parent, "pParentEl");
    requirePointer(text, "pText");
    CComPtr<IXMLDOMElement> child;
    FindChildElement(parent, name, &child);
    if (child)
        ReadEncryptedText(child, text);
}

void ReadEncryptedStringElement(IXMLDOMElement* parent, const OLECHAR* name, SharedBSTR* text)
{
    requirePointer(text, "pText");
    // Starting from null means that a missing element passes null to Attach, and the old value
    // does not remain.
    BSTR read = nullptr;
    ReadEncryptedStringElement(parent, name, &read);
    text->Attach(read);
}

// Reads into a local first, so an exception leaves the caller's string intact. *text must be null
// or a valid BSTR, because it is freed on success.
void ReadEncryptedStringElementInPlace(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text)
{
    requirePointer(text, "pText");
    BSTR read = nullptr;
    ReadEncryptedStringElement(parent, name, &read);
    // A newly allocated string cannot share its address with one still held, so the two are equal
    // only when both are null.
    if (read != *text)
        SysFreeString(*text);
    *text = read;
}
} // namespace _xml_util
