// The serializer's reader: Xerces-C's SAX parser walks the document once and every element becomes
// an event of the object it belongs to, as the host's framework delivers them: the member's type is
// asked (with the path "Container/Item" inside containers), then its value is delivered and its end
// reported. Nested objects are created through the creator, loaded, completed and then delivered.
// Nothing but the objects and one frame per open element is held, so a load costs what its size does.
#include "xmlformat.h"

#include "objects.h"

#include "win/codepage.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <charconv>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace xc = XERCES_CPP_NAMESPACE;

namespace reportengine
{
namespace
{
// Xerces counts its initialisations; it is initialised once and never terminated here, since other
// users in the process may still need it.
bool initialiseXerces()
{
    // The lambda swallows its exception, so call_once counts a failed attempt as done: there is no
    // retry, and every later load in the process is turned down as well.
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
    // A failure code, which readXmlDocument returns to its caller unchanged.
    HRESULT hr;
    std::u16string reason;
};

// Makes text fit for std::from_chars, which reads char only. A non-ASCII unit becomes '?', which
// no number contains, so such text fails to parse instead of being misread.
std::string narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The whole text must be the number: "12 " and "12x" fail, as do empty text and values outside T's
// range. No locale is involved, so the decimal point is '.' on every thread.
template <class T>
bool parseNumber(std::u16string_view text, T& value)
{
    std::string digits = narrow(text);
    const char* first = digits.data();
    const char* last = first + digits.size();
    if constexpr (std::is_floating_point_v<T>)
    {
        auto result = std::from_chars(first, last, value);
        return result.ec == std::errc() && result.ptr == last;
    }
    else
    {
        // from_chars takes no leading '+', so it is stepped over for integers: "+7" reads as 7.
        // The floating-point branch does not do this and refuses it.
        if (first != last && *first == '+')
            ++first;
        auto result = std::from_chars(first, last, value);
        return result.ec == std::errc() && result.ptr == last && first != last;
    }
}

// Reads a decimal into the integer of ten-thousandths that CY holds, without passing through
// double, so no digit is rounded. "-12.5" gives whole "12" and fraction "5", padded to "5000"; 12
// * 10000 + 5000 is 125000, and the result is -125000.
bool parseCurrency(std::u16string_view text, int64_t& scaled)
{
    std::string digits = narrow(text);
    bool negative = !digits.empty() && digits[0] == '-';
    std::string_view body(digits);
    if (negative)
        body.remove_prefix(1);
    size_t point = body.find('.');
    std::string whole(body.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view() : body.substr(point + 1));
    // Digits are required before the point, so ".5" fails while "12." passes with a fraction of
    // zero. A fifth decimal is refused rather than rounded away.
    if (whole.empty() || fraction.size() > 4)
        return false;
    fraction.append(4 - fraction.size(), '0');
    uint64_t w = 0, f = 0;
    if (!parseNumber(std::u16string(whole.begin(), whole.end()), w) ||
        !parseNumber(std::u16string(fraction.begin(), fraction.end()), f))
        return false;
    // Keeps the multiplication below from wrapping: the largest whole part let through is
    // 922337203685477, and the product plus 9999 still fits in 64 unsigned bits. The exact limit
    // is checked afterwards on the magnitude.
    if (w > (static_cast<uint64_t>(INT64_MAX) + 1) / 10000)
        return false;
    uint64_t magnitude = w * 10000 + f;
    // The negative side reaches one further, so -922337203685477.5808, the lowest CY value, is
    // accepted while the same number without its sign is not.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        return false;
    // The negation is done unsigned because the magnitude of the lowest value has no positive
    // int64_t counterpart.
    scaled = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Four upper-case digits make one UTF-16 unit, high digit first: "00410042" becomes "AB".
// Lower-case digits are refused and empty text is a valid empty string. On failure, out may hold
// the units decoded so far.
bool parseHex(std::u16string_view text, std::u16string& out)
{
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    out.reserve(text.size() / 4);
    for (size_t i = 0; i < text.size(); i += 4)
    {
        char16_t unit = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            char16_t c = text[i + k];
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (digit < 0)
                return false;
            unit = static_cast<char16_t>(unit << 4 | digit);
        }
        out += unit;
    }
    return true;
}

// Turns parser callbacks into calls on the objects being loaded, by way of a stack of frames. An
// accepted startElement pushes exactly one frame, characters fills the top one, and endElement
// pops it and delivers what it gathered. Any refusal leaves by exception, with the stack as it
// stands, so a Loader serves one parse only.
class Loader : public xc::DefaultHandler
{
public:
    explicit Loader(IVELObjectCreator* creator) : m_creator(creator) {}

    CComPtr<IUnknown> root() const { return m_root; }
    bool sawDocument() const { return m_sawDocument; }

    void setDocumentLocator(const xc::Locator* const locator) override { m_locator = locator; }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attributes) override
    {
        std::u16string_view name(qname);
        // The first element is checked for name and format before any object is created, so a
        // foreign document has no effects.
        if (!m_sawDocument)
        {
            if (name != xmlformat::kDocumentElementU)
                refuse(E_INVALIDARG, u"The document is not an engine object document (its root is not ktxml)");
            std::u16string_view format = attribute(attributes, xmlformat::kFormatAttribute);
            if (format != u"1")
                refuse(E_INVALIDARG, u"The document's format version is not one this reader knows");
            m_sawDocument = true;
            m_frames.push_back(Frame(Frame::Document));
            return;
        }
        if (m_frames.empty())
            refuse(E_INVALIDARG, u"Content after the document element");
        Frame& parent = m_frames.back();
        switch (parent.kind)
        {
        case Frame::Document:
            // m_root alone would not catch a second "object": after a root with nil="true" it is
            // still null. m_rootStarted is set as soon as the first one opens.
            if (name != xmlformat::kRootElementU || m_root || m_rootStarted)
                refuse(E_INVALIDARG, u"The document must hold exactly one element \"object\"");
            m_rootStarted = true;
            startObject(attributes, nullptr, std::u16string(), false);
            return;
        // These kinds take no child elements, yet each child still gets a frame so that its end
        // tag pops its own and not the parent's. Ids inside a skipped element are not registered,
        // so a later ref= to one of them is refused.
        case Frame::Skip:
        case Frame::Reference:
        case Frame::Variant:
            m_frames.push_back(Frame(Frame::Skip));
            return;
        case Frame::Value:
            // Whether a member is a container may show only when its first child opens. Text
            // gathered until then, such as indentation, stays in the frame and is never delivered.
            parent.kind = Frame::Container; // an element with elements inside: a container
            break;
        case Frame::Object:
        case Frame::Container:
            break;
        }
        startMember(name, attributes);
    }

    // The parser may hand over one run of text in several pieces, so it is appended and parsed
    // only at the end tag. Text directly inside objects and containers is dropped, which lets
    // documents be indented.
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_frames.empty())
            return;
        Frame& top = m_frames.back();
        if (top.kind == Frame::Value || top.kind == Frame::Variant)
            top.text.append(chars, length);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        // The frame is taken off before anything is delivered. Its owner pointer stays valid
        // because the owning object's frame is still on the stack below and holds a reference.
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        switch (frame.kind)
        {
        case Frame::Document:
        case Frame::Skip:
            return;
        case Frame::Container:
            // The container's members have already been delivered one by one, so only its end is
            // left to report.
            check(frame.owner->OnEndElement(frame.path.c_str()));
            return;
        case Frame::Reference:
            deliverObject(frame, frame.object);
            return;
        case Frame::Object:
        {
            // Completion comes before delivery, so the owner receives an object that is already
            // whole. An object without IKTXmlSerialize has no completer and is delivered as it is.
            if (frame.completer)
                check(frame.completer->LoadCompleted());
            --m_objectDepth;
            // From here on, a ref= to this object is allowed. For an object without an id this
            // erases 0, which is never in the set, since ids must be positive.
            m_open.erase(frame.id);
            if (!frame.owner)
            {
                m_root = frame.object;
                return;
            }
            deliverObject(frame, frame.object);
            return;
        }
        case Frame::Variant:
            deliverVariant(frame);
            return;
        case Frame::Value:
            deliverValue(frame);
            return;
        }
    }

    // Documents carry no DTD: nothing is expanded or read on a document's behalf.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        refuse(E_INVALIDARG, u"The document has a document type declaration, which this format never holds");
    }

    // The default handler ignores plain errors; throwing makes them end the load just as fatal
    // ones do. readXmlDocument catches the exception and adds the position.
    void error(const xc::SAXParseException& e) override { throw e; }
    void fatalError(const xc::SAXParseException& e) override { throw e; }

    [[noreturn]] void refuse(HRESULT hr, std::u16string reason) const
    {
        if (m_locator)
        {
            reason += u" (line ";
            reason += win::fromUtf8(std::to_string(m_locator->getLineNumber()));
            reason += u", column ";
            reason += win::fromUtf8(std::to_string(m_locator->getColumnNumber()));
            reason += u")";
        }
        throw Refusal{hr, std::move(reason)};
    }

private:
    // State of one open element. Which fields count depends on kind; the others keep their
    // defaults. Frames are moved, since they carry text and references.
    struct Frame
    {
        enum Kind
        {
            Document,  // ktxml
            Object,    // an object's element: its members follow
            Container, // a member that holds members
            Value,     // a member with a value of its own, gathering text
            Variant,   // a VARIANT member that is no object, gathering text
            Reference, // an object written before (ref=), or a null object
            Skip,      // an element no object knows, and everything inside it
        };
        explicit Frame(Kind k) : kind(k) {}
        Kind kind;
        // Not counted: the owning object's own frame, further down the stack, keeps it alive.
        IKTSAXEventHandler* owner = nullptr; // the object whose member this is (null for the root)
        std::u16string path;                 // the member's path in its owner
        ULONG type = SAXVT_NONE;
        std::u16string text;
        // Has an effect only for string members and for VARIANTs of type String, where it
        // separates a null string from an empty one. Null objects are settled in startObject
        // without it.
        bool nil = false;
        bool hex = false;
        bool masked = false;
        VARTYPE vt = VT_EMPTY;
        bool asVariant = false;             // an object delivered as a VARIANT
        LONG id = 0;                        // Object: its id, 0 when it has none
        CComPtr<IUnknown> object;           // Object, Reference
        CComPtr<IKTSAXEventHandler> events; // Object: where its members go
        CComPtr<IKTXmlSerialize> completer; // Object: told when its members are in
    };

    // The view points into the parser's attribute storage and holds only during the startElement
    // callback, so whatever outlives it is copied into a string. A missing attribute and an empty
    // one both give an empty view. Names are cut at 31 characters.
    static std::u16string_view attribute(const xc::Attributes& attributes, const char* name)
    {
        char16_t wide[32];
        size_t i = 0;
        for (; name[i] && i + 1 < std::size(wide); ++i)
            wide[i] = static_cast<char16_t>(name[i]);
        wide[i] = 0;
        const XMLCh* value = attributes.getValue(wide);
        return value ? std::u16string_view(value) : std::u16string_view();
    }

    // Tells an empty attribute from a missing one. With it, ref="" is refused as a bad reference
    // instead of being taken for a new object.
    static bool present(const xc::Attributes& attributes, const char* name)
    {
        char16_t wide[32];
        size_t i = 0;
        for (; name[i] && i + 1 < std::size(wide); ++i)
            wide[i] = static_cast<char16_t>(name[i]);
        wide[i] = 0;
        return attributes.getValue(wide) != nullptr;
    }

    // The object frame that a member element belongs to.
    IKTSAXEventHandler* ownerOf(const Frame& parent) const
    {
        return parent.kind == Frame::Object ? parent.events.p : parent.owner;
    }

    // Asks the owner for the member's type and chooses the frame from the answer. In a container
    // "Items", the child "Item" is asked for as "Items/Item"; inside a nested object the path
    // starts afresh.
    void startMember(std::u16string_view name, const xc::Attributes& attributes)
    {
        const Frame& parent = m_frames.back();
        // Fetched before any push: m_frames may reallocate when it grows, and the parent reference
        // is then dead.
        IKTSAXEventHandler* owner = ownerOf(parent);
        std::u16string path;
        if (parent.kind == Frame::Container)
        {
            path = parent.path;
            path += u'/';
        }
        path.append(name);
        ULONG type = SAXVT_NONE;
        HRESULT hr = owner->GetElementType(path.c_str(), nullptr, &type);
        check(hr);
        // S_FALSE means that the object does not know the member. It is skipped with everything
        // inside it, and the load goes on.
        if (hr == S_FALSE)
        {
            m_frames.push_back(Frame(Frame::Skip));
            return;
        }
        if (type == SAXVT_OBJECT)
        {
            startObject(attributes, owner, std::move(path), false);
            return;
        }
        if (type == SAXVT_VARIANT)
        {
            std::u16string_view vtName = attribute(attributes, xmlformat::kVariantTypeAttribute);
            VARTYPE vt = VT_BSTR; // a VARIANT without a type is a string
            if (!vtName.empty() && !xmlformat::variantTypeOf(vtName, vt))
                refuse(E_INVALIDARG, u"Unknown VARIANT type \"" + std::u16string(vtName) + u"\"");
            // An object inside a VARIANT takes the same route as an object member; only the
            // delivering call differs, OnVariant in place of OnObject.
            if (vt == VT_UNKNOWN)
            {
                startObject(attributes, owner, std::move(path), true);
                return;
            }
            Frame frame{Frame::Variant};
            frame.owner = owner;
            frame.path = std::move(path);
            frame.vt = vt;
            readTextAttributes(attributes, frame);
            m_frames.push_back(std::move(frame));
            return;
        }
        // A member the owner gives no type is a container from the start, even when empty; it then
        // gets OnEndElement and no value.
        Frame frame{type == SAXVT_NONE ? Frame::Container : Frame::Value};
        frame.owner = owner;
        frame.path = std::move(path);
        frame.type = type;
        readTextAttributes(attributes, frame);
        m_frames.push_back(std::move(frame));
    }

    // An unknown encoding or protection ends the load, since the raw text would otherwise reach
    // the object as if it were the value. Only the exact text "true" makes a member nil.
    void readTextAttributes(const xc::Attributes& attributes, Frame& frame)
    {
        frame.nil = attribute(attributes, xmlformat::kNilAttribute) == u"true";
        std::u16string_view encoding = attribute(attributes, xmlformat::kEncodingAttribute);
        if (!encoding.empty() && encoding != u"utf16-hex")
            refuse(E_INVALIDARG, u"Unknown text encoding \"" + std::u16string(encoding) + u"\"");
        frame.hex = !encoding.empty();
        std::u16string_view protection = attribute(attributes, xmlformat::kProtectionAttribute);
        if (!protection.empty() && protection != u"masked-1")
            refuse(E_INVALIDARG, u"Unknown string protection \"" + std::u16string(protection) + u"\"");
        frame.masked = !protection.empty();
    }

    // Pushes a frame for one of three things: a null object, an object met before, or a new one.
    // They are tried in that order, so nil="true" wins over ref=, and ref= over type=.
    void startObject(const xc::Attributes& attributes, IKTSAXEventHandler* owner, std::u16string path,
                     bool asVariant)
    {
        Frame frame{Frame::Reference};
        frame.owner = owner;
        frame.path = std::move(path);
        frame.asVariant = asVariant;
        if (attribute(attributes, xmlformat::kNilAttribute) == u"true")
        {
            m_frames.push_back(std::move(frame));
            return;
        }
        if (present(attributes, xmlformat::kRefAttribute))
        {
            LONG id = 0;
            auto known = parseNumber(attribute(attributes, xmlformat::kRefAttribute), id) ? m_ids.find(id)
                                                                                          : m_ids.end();
            if (known == m_ids.end())
                refuse(E_INVALIDARG, u"A reference to an object that was not written before it");
            // An object is open until its end tag. With id 1 still open, ref="1" inside it would
            // deliver an object that has not had its LoadCompleted; after the end tag the same
            // reference is fine.
            if (m_open.count(id))
                refuse(E_INVALIDARG, u"A reference to an object from inside it: the document describes a cycle");
            // The same instance is delivered again, so an object shared by several members stays
            // one object.
            frame.object = known->second;
            m_frames.push_back(std::move(frame));
            return;
        }
        std::u16string type(attribute(attributes, xmlformat::kTypeAttribute));
        if (type.empty())
            refuse(E_INVALIDARG, u"An object element without its type");
        // The root counts as 1, so the 1000th level is accepted and the next refused. Null objects
        // and references do not count; endElement takes the level off again.
        if (++m_objectDepth > xmlformat::kMaxObjectDepth)
            refuse(E_INVALIDARG, u"Objects are nested deeper than this reader accepts");
        std::u16string version(attribute(attributes, xmlformat::kVersionAttribute));
        HRESULT hr = m_creator ? m_creator->CreateObject(type.c_str(), version.c_str(), IID_IKTSAXEventHandler,
                                                          reinterpret_cast<void**>(&frame.events))
                               : CLASS_E_CLASSNOTAVAILABLE;
        // A creator that reports success but hands out nothing is treated as a failure too,
        // because the frame's members need a receiver.
        if (FAILED(hr) || !frame.events)
            refuse(FAILED(hr) ? hr : E_UNEXPECTED, u"No engine class of type \"" + type + u"\"");
        // Only now does the frame stop being a Reference. IKTXmlSerialize is optional: without it
        // completer stays null and endElement skips LoadCompleted.
        frame.kind = Frame::Object;
        frame.events->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&frame.object));
        frame.events->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&frame.completer));
        if (present(attributes, xmlformat::kIdAttribute))
        {
            LONG id = 0;
            // 0 is refused because a frame uses it for "no id".
            if (!parseNumber(attribute(attributes, xmlformat::kIdAttribute), id) || id <= 0 || m_ids.count(id))
                refuse(E_INVALIDARG, u"An object id that is not a positive number or is used twice");
            // Registered before the members are read, so that a reference from inside the object
            // is recognised as a cycle and not reported as unknown.
            m_ids.emplace(id, frame.object);
            m_open.insert(id);
            frame.id = id;
        }
        ULONG ignored = 0;
        check(frame.events->GetElementType(u"", nullptr, &ignored)); // the object clears its members
        m_frames.push_back(std::move(frame));
    }

    void deliverObject(const Frame& frame, IUnknown* object)
    {
        // Reached for a root that is null; a real root is stored by endElement itself. m_root then
        // stays null and readXmlDocument reports that there is no object.
        if (!frame.owner)
        {
            m_root = object;
            return;
        }
        if (frame.asVariant)
        {
            // A null object leaves the VARIANT at VT_EMPTY.
            CComVariant value;
            if (object)
                value = object;
            check(frame.owner->OnVariant(frame.path.c_str(), &value));
        }
        else
            check(frame.owner->OnObject(frame.path.c_str(), object));
        check(frame.owner->OnEndElement(frame.path.c_str()));
    }

    // The text as written, or its units when it is marked as hex. Hex carries units that XML text
    // cannot, such as a NUL or half of a surrogate pair.
    std::u16string textOf(const Frame& frame) const
    {
        if (!frame.hex)
            return frame.text;
        std::u16string decoded;
        if (!parseHex(frame.text, decoded))
            refuse(E_INVALIDARG, u"Text marked utf16-hex that is not");
        return decoded;
    }

    [[noreturn]] void mismatch(const Frame& frame) const
    {
        refuse(DISP_E_TYPEMISMATCH, u"The value of \"" + frame.path + u"\" is not of its type");
    }

    // Parses the gathered text by the type the owner named, then makes two calls: the value and
    // its end. Parsing comes first, so text of the wrong form never reaches the object.
    void deliverValue(const Frame& frame)
    {
        const char16_t* name = frame.path.c_str();
        HRESULT hr = S_OK;
        switch (frame.type)
        {
        case SAXVT_STRING:
        case SAXVT_ENCRYPTED_STRING:
        {
            // nil="true" delivers a null string; an empty element without it delivers a string of
            // length zero.
            if (frame.nil)
            {
                hr = frame.owner->OnString(name, nullptr);
                break;
            }
            std::u16string text;
            // Masked text is read as hex whatever the encoding attribute says, since masking can
            // produce any 16-bit unit.
            if (frame.masked)
            {
                std::u16string stored;
                if (!parseHex(frame.text, stored))
                    mismatch(frame);
                text = xmlformat::mask(stored);
            }
            else
                text = textOf(frame);
            // Built with an explicit length, so embedded NULs survive. A null BSTR here means the
            // allocation failed, which readXmlDocument turns into E_OUTOFMEMORY.
            CComBSTR value(static_cast<int>(text.size()), text.data());
            if (!value)
                throw std::bad_alloc();
            hr = frame.owner->OnString(name, value);
            break;
        }
        case SAXVT_LONG:
        {
            LONG value = 0;
            if (!parseNumber(frame.text, value))
                mismatch(frame);
            hr = frame.owner->OnLong(name, value);
            break;
        }
        case SAXVT_ULONG:
        {
            ULONG value = 0;
            // A minus sign fails here: "-1" is a mismatch and does not wrap to a large number.
            if (!parseNumber(frame.text, value))
                mismatch(frame);
            hr = frame.owner->OnULong(name, value);
            break;
        }
        case SAXVT_DOUBLE:
        {
            double value = 0;
            if (!parseNumber(frame.text, value))
                mismatch(frame);
            hr = frame.owner->OnDouble(name, value);
            break;
        }
        case SAXVT_BOOL:
        {
            // Only these two spellings count; "1" or "True" is a mismatch.
            if (frame.text != u"true" && frame.text != u"false")
                mismatch(frame);
            hr = frame.owner->OnBool(name, frame.text == u"true" ? VARIANT_TRUE : VARIANT_FALSE);
            break;
        }
        default:
            // An unexpected type is noticed only here, at the member's end tag, because
            // startMember gives every type it does not single out a Value frame.
            refuse(E_UNEXPECTED, u"A member type outside the protocol");
        }
        check(hr);
        check(frame.owner->OnEndElement(name));
    }

    // The type comes from the document's vt attribute, not from the owner, which only said that it
    // takes a VARIANT. Numbers are parsed straight into the union member that goes with vt; if
    // that fails, mismatch throws before the owner is called.
    void deliverVariant(const Frame& frame)
    {
        CComVariant value;
        const std::u16string& text = frame.text;
        bool ok = true;
        switch (frame.vt)
        {
        case VT_EMPTY:
            // Empty and Null carry their meaning in the type alone, so any text is ignored.
            break;
        case VT_NULL:
            value.vt = VT_NULL;
            break;
        case VT_BSTR:
            if (frame.nil)
            {
                value.vt = VT_BSTR;
                value.bstrVal = nullptr;
            }
            else
            {
                std::u16string decoded = textOf(frame);
                value = CComBSTR(static_cast<int>(decoded.size()), decoded.data());
                if (!value.bstrVal)
                    throw std::bad_alloc();
            }
            break;
        case VT_BOOL:
            ok = text == u"true" || text == u"false";
            value.vt = VT_BOOL;
            value.boolVal = text == u"true" ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_I1:
        {
            // Parsed as int because the signedness of char varies between compilers. "200" is
            // refused instead of turning into -56.
            int v = 0;
            ok = parseNumber(text, v) && v >= -128 && v <= 127;
            value.vt = VT_I1;
            value.cVal = static_cast<char>(v);
            break;
        }
        case VT_UI1:
            value.vt = VT_UI1;
            ok = parseNumber(text, value.bVal);
            break;
        case VT_I2:
            value.vt = VT_I2;
            ok = parseNumber(text, value.iVal);
            break;
        case VT_UI2:
            value.vt = VT_UI2;
            ok = parseNumber(text, value.uiVal);
            break;
        case VT_I4:
            value.vt = VT_I4;
            ok = parseNumber(text, value.lVal);
            break;
        case VT_UI4:
            value.vt = VT_UI4;
            ok = parseNumber(text, value.ulVal);
            break;
        case VT_I8:
            value.vt = VT_I8;
            ok = parseNumber(text, value.llVal);
            break;
        case VT_UI8:
            value.vt = VT_UI8;
            ok = parseNumber(text, value.ullVal);
            break;
        case VT_R4:
            value.vt = VT_R4;
            ok = parseNumber(text, value.fltVal);
            break;
        case VT_R8:
            value.vt = VT_R8;
            ok = parseNumber(text, value.dblVal);
            break;
        case VT_DATE:
            // A DATE is a double counting days, with the time of day as its fraction, so it is
            // read like any other double.
            value.vt = VT_DATE;
            ok = parseNumber(text, value.date);
            break;
        case VT_CY:
            value.vt = VT_CY;
            ok = parseCurrency(text, value.cyVal.int64);
            break;
        case VT_DECIMAL:
        {
            // Automation does this conversion, as from_chars has no DECIMAL. The fixed locale
            // keeps "1.5" from being read by the thread's own decimal separator.
            CComVariant source(CComBSTR(static_cast<int>(text.size()), text.data()));
            ok = SUCCEEDED(VariantChangeTypeEx(&value, &source, xmlformat::kNumberLocale, 0, VT_DECIMAL));
            break;
        }
        default:
            // An object VARIANT never gets here, since startMember sends it to startObject. A name
            // added to the table in xmlformat.cpp needs a case above, or its values end as
            // mismatches.
            ok = false;
        }
        if (!ok)
            mismatch(frame);
        check(frame.owner->OnVariant(frame.path.c_str(), &value));
        check(frame.owner->OnEndElement(frame.path.c_str()));
    }

    // Passes every success code, S_FALSE included, so startMember tests for that itself. A failure
    // from an object becomes the result of the whole load.
    void check(HRESULT hr) const
    {
        if (FAILED(hr))
            refuse(hr, u"An object refused a member of the document");
    }

    // Not counted, so it must outlive the parse. It may be null: the first object to be created is
    // then refused with CLASS_E_CLASSNOTAVAILABLE.
    IVELObjectCreator* m_creator;
    const xc::Locator* m_locator = nullptr;
    std::vector<Frame> m_frames;
    // Holds a reference to each object with an id until the Loader goes, so a later ref= finds it
    // alive whatever its owner did with it.
    std::unordered_map<LONG, CComPtr<IUnknown>> m_ids;
    std::unordered_set<LONG> m_open; // ids of the objects whose elements are not yet closed
    CComPtr<IUnknown> m_root;
    // Counted apart from m_frames, which also holds containers, values and skipped elements.
    size_t m_objectDepth = 0;
    bool m_sawDocument = false;
    bool m_rootStarted = false;
};

// Every external entity a document names is refused: nothing is read on a document's behalf.
class RefusingResolver : public xc::EntityResolver
{
public:
    explicit RefusingResolver(const Loader& loader) : m_loader(loader) {}

    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        // Raised through the loader so that the message carries the position. refuse does not
        // return, hence no return value.
        m_loader.refuse(E_INVALIDARG, u"The document refers to an external resource, which is not read");
    }

private:
    const Loader& m_loader;
};
} // namespace

// Runs one parse and maps each way it can end to an HRESULT and a reason. *root is null until the
// very end, so a failed load hands out nothing, and the objects built so far are released with the
// loader.
HRESULT readXmlDocument(const void* data, size_t size, IVELObjectCreator* creator, IUnknown** root,
                        std::u16string& reason)
{
    *root = nullptr;
    if (size == 0)
    {
        reason = u"The stream holds no document";
        return E_INVALIDARG;
    }
    if (!initialiseXerces())
    {
        reason = u"The XML parser could not be initialised";
        return E_FAIL;
    }
    try
    {
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        Loader loader(creator);
        RefusingResolver resolver(loader);
        xc::SecurityManager security;
        security.setEntityExpansionLimit(100);
        // With namespaces off, names are plain qualified names, the only form that startElement
        // looks at.
        reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        // The reader keeps plain pointers to the security manager and the handlers, which
        // therefore live in this scope until parse() is over.
        reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
        reader->setContentHandler(&loader);
        // startDTD is a lexical event: without this registration the refusal of document types
        // would never run.
        reader->setLexicalHandler(&loader);
        reader->setErrorHandler(&loader);
        reader->setEntityResolver(&resolver);
        // The source reads the caller's buffer in place, so data must stay unchanged until parse()
        // returns.
        xc::MemBufInputSource source(static_cast<const XMLByte*>(data), size, u"");
        try
        {
            reader->parse(source);
        }
        catch (const Refusal& refusal)
        {
            reason = refusal.reason;
            return refusal.hr;
        }
        catch (const xc::SAXParseException& e)
        {
            // Xerces reports malformed text as a SAXParseException, which carries a position, and
            // its other failures as an XMLException, which is unrelated by type; hence the two
            // handlers.
            reason = u"The document does not parse: ";
            reason += e.getMessage() ? e.getMessage() : u"";
            reason += u" (line " + win::fromUtf8(std::to_string(e.getLineNumber())) + u", column " +
                      win::fromUtf8(std::to_string(e.getColumnNumber())) + u")";
            return E_INVALIDARG;
        }
        catch (const xc::XMLException& e)
        {
            reason = u"The document does not parse: ";
            reason += e.getMessage() ? e.getMessage() : u"";
            return E_INVALIDARG;
        }
        // Null after a complete parse when the document element is empty or its object is nil.
        // Otherwise Detach passes this reference on to the caller, who must release it.
        CComPtr<IUnknown> result = loader.root();
        if (!result)
        {
            reason = u"The document holds no object";
            return E_INVALIDARG;
        }
        *root = result.Detach();
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        reason = u"Out of memory while loading the document";
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        reason = u"The XML parser failed";
        return E_FAIL;
    }
}
} // namespace reportengine
