// Tree helpers and the XML writer. The writer escapes what XML requires and keeps everything else as
// it is, so that what is read back is the tree that was written.
#include "tree.h"

namespace msxml
{
// The store is read before the destructor runs, because the node knows it only through the
// allocator of its `children`. Destroying the node destroys the NodePtrs in both lists, which come
// back here, so the stack grows with the depth of the subtree.
void NodeDeleter::operator()(Node* node) const noexcept
{
    NodeStore* store = node->store();
    node->~Node();
    store->deallocate(node, sizeof(Node), alignof(Node));
}

// NodeDeleter gives the memory back with the same size and alignment. The node also receives the
// store, so its strings and lists allocate there too.
NodePtr newNode(NodeStore* store, DOMNodeType type)
{
    void* memory = store->allocate(sizeof(Node), alignof(Node));
    return NodePtr(new (memory) Node(type, store));
}

// Splits at the first colon, as localNameOf does: "a:b:c" gives "a" here and "b:c" there.
Text prefixOf(std::u16string_view qualifiedName)
{
    size_t colon = qualifiedName.find(u':');
    return colon == Text::npos ? Text() : Text(qualifiedName.substr(0, colon));
}

Text localNameOf(std::u16string_view qualifiedName)
{
    size_t colon = qualifiedName.find(u':');
    return Text(colon == Text::npos ? qualifiedName : qualifiedName.substr(colon + 1));
}

bool holdsChildren(DOMNodeType type)
{
    return type == NODE_ELEMENT || type == NODE_DOCUMENT;
}

// Comments and processing instructions below the node add nothing: an element holding the text
// "x", a comment and a child element with the text "y" yields "xy". textOf gives their value only
// when called on them directly.
static void appendText(const Node& node, Text& out)
{
    switch (node.type)
    {
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
        out += node.value;
        break;
    case NODE_ELEMENT:
    case NODE_DOCUMENT:
        for (const auto& child : node.children)
            appendText(*child, out);
        break;
    default:
        break;
    }
}

Text textOf(const Node& node)
{
    switch (node.type)
    {
    case NODE_ATTRIBUTE:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
        return Text(node.value);
    default:
    {
        Text out;
        appendText(node, out);
        return out;
    }
    }
}

// Compares the whole qualified name, prefix included; namespaceUri plays no part.
Node* findAttribute(const Node& element, std::u16string_view name)
{
    for (const auto& attribute : element.attributes)
        if (attribute->name == name)
            return attribute.get();
    return nullptr;
}

// The node must have a parent. The stored siblingIndex is only a guess until the slot it names
// proves to hold this very node.
size_t indexInParent(const Node& node)
{
    const auto& siblings = node.type == NODE_ATTRIBUTE ? node.parent->attributes : node.parent->children;
    if (node.siblingIndex < siblings.size() && siblings[node.siblingIndex].get() == &node)
        return node.siblingIndex;
    // With A, B, C at 0, 1, 2 and A removed, B still says 1, where C now stands. One pass numbers
    // the whole list, so the next calls for its siblings succeed at once.
    for (size_t i = 0; i < siblings.size(); ++i)
        siblings[i]->siblingIndex = i;
    // A node missing from its parent's list was not renumbered, so the slot is tested again; such
    // a node gets siblings.size(), one past the last index.
    return node.siblingIndex < siblings.size() && siblings[node.siblingIndex].get() == &node ? node.siblingIndex
                                                                                            : siblings.size();
}

// Attributes are copied even when `deep` is false; only children depend on it. The top copy has no
// parent, and if an allocation throws, `copy` frees what was built so far.
NodePtr cloneTree(const Node& node, bool deep, NodeStore* store)
{
    NodePtr copy = newNode(store, node.type);
    // Assigning a pmr string copies the characters but keeps the target's allocator, so the text
    // lands in `store` even when the source lives in another one.
    copy->name = node.name;
    copy->namespaceUri = node.namespaceUri;
    copy->value = node.value;
    for (const auto& attribute : node.attributes)
    {
        copy->attributes.push_back(cloneTree(*attribute, true, store));
        copy->attributes.back()->parent = copy.get();
        copy->attributes.back()->siblingIndex = copy->attributes.size() - 1;
    }
    if (deep)
        for (const auto& child : node.children)
        {
            copy->children.push_back(cloneTree(*child, true, store));
            copy->children.back()->parent = copy.get();
            copy->children.back()->siblingIndex = copy->children.size() - 1;
        }
    return copy;
}

namespace
{
// Writes a tree in one XML version. Text the version can hold only as a character reference is
// written as one; text it cannot hold at all fails the whole write, so that a document that would
// not load again is never produced.
class Writer
{
public:
    Writer(XmlVersion version, Text& out) : m_version11(version == XmlVersion::V1_1), m_out(out) {}

    // On false, m_out may hold part of the node, which the caller must drop.
    bool write(const Node& node);

private:
    enum class Form
    {
        Raw,       // as it stands
        Reference, // only as a character reference
        Refused,   // not at all
    };

    // How the character starting at text[i] may be written; `units` receives its length.
    Form formAt(std::u16string_view text, size_t i, size_t& units) const
    {
        char16_t c = text[i];
        units = 1;
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            // A high surrogate counts only with a low one right behind it: D83D DE00 is one
            // character of two units, while D83D at the end of the text is refused.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            {
                units = 2;
                return Form::Raw;
            }
            return Form::Refused;
        }
        // A low surrogate seen here has no partner, since callers step over a whole pair by
        // `units`. Neither version admits U+0000, U+FFFE or U+FFFF, even as a reference.
        if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c == 0)
            return Form::Refused;
        // U+0001 becomes a reference in 1.1 but fails the write in 1.0.
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return m_version11 ? Form::Reference : Form::Refused;
        // XML 1.1 reads U+0085 and U+2028 as line ends, and holds the other C1 controls only as
        // references.
        if (m_version11 && ((c >= 0x7F && c <= 0x9F) || c == 0x2028))
            return Form::Reference;
        return Form::Raw;
    }

    // Text that must stand as it is (a name, CDATA, a comment, a processing instruction).
    bool rawOnly(std::u16string_view text) const
    {
        for (size_t i = 0, units; i < text.size(); i += units)
            if (formAt(text, i, units) != Form::Raw)
                return false;
        return true;
    }

    bool appendRaw(std::u16string_view text)
    {
        if (!rawOnly(text))
            return false;
        m_out += text;
        return true;
    }

    // Hexadecimal without leading zeros: U+0085 has the digits 0, 0, 8, 5 and is written as "85".
    // One unit is enough, because formAt never answers Reference for a surrogate.
    void appendReference(char16_t c)
    {
        static const char16_t digits[] = u"0123456789ABCDEF";
        m_out += u"&#x";
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4)
        {
            unsigned digit = (c >> shift) & 0xF;
            if (digit || started || shift == 0)
            {
                m_out += digits[digit];
                started = true;
            }
        }
        m_out += u';';
    }

    bool escape(std::u16string_view text, bool inAttribute);
    bool writeCData(std::u16string_view data);

    const bool m_version11;
    Text& m_out;
};

bool Writer::escape(std::u16string_view text, bool inAttribute)
{
    for (size_t i = 0, units; i < text.size(); i += units)
    {
        const char16_t c = text[i];
        switch (formAt(text, i, units))
        {
        case Form::Refused:
            return false;
        case Form::Reference:
            appendReference(c);
            continue;
        case Form::Raw:
            break;
        }
        switch (c)
        {
        case u'&':
            m_out += u"&amp;";
            break;
        case u'<':
            m_out += u"&lt;";
            break;
        // Keeps "]]>", which XML forbids in character data, out of the text.
        case u'>':
            m_out += u"&gt;";
            break;
        case u'"':
            if (inAttribute)
                m_out += u"&quot;";
            else
                m_out += c;
            break;
        // Line ends and tabs in an attribute would be normalised to blanks by the next parser, and a
        // carriage return in text to a line feed; character references keep them.
        case u'\r':
            m_out += u"&#xD;";
            break;
        case u'\n':
            if (inAttribute)
                m_out += u"&#xA;";
            else
                m_out += c;
            break;
        case u'\t':
            if (inAttribute)
                m_out += u"&#x9;";
            else
                m_out += c;
            break;
        default:
            // Copies both units of a surrogate pair; `c` alone would be half of it.
            m_out.append(text, i, units);
            break;
        }
    }
    return true;
}

// A CDATA section cannot hold "]]>": the writer splits it into two sections around the ">".
bool Writer::writeCData(std::u16string_view data)
{
    // References are not recognised inside CDATA, so a character that needs one fails the write.
    if (!rawOnly(data))
        return false;
    m_out += u"<![CDATA[";
    size_t start = 0;
    // For "a]]>b" the first section takes "a]]" and the second starts at ">", because `start`
    // moves only two units past the match.
    for (size_t end; (end = data.find(u"]]>", start)) != Text::npos; start = end + 2)
    {
        m_out.append(data, start, end + 2 - start);
        m_out += u"]]><![CDATA[";
    }
    m_out.append(data, start, Text::npos);
    m_out += u"]]>";
    return true;
}

bool Writer::write(const Node& node)
{
    switch (node.type)
    {
    case NODE_ELEMENT:
        m_out += u'<';
        if (!appendRaw(node.name))
            return false;
        for (const auto& attribute : node.attributes)
        {
            m_out += u' ';
            if (!write(*attribute))
                return false;
        }
        // Only an element with no child at all takes the short form; an empty text child still
        // gives a start and an end tag.
        if (node.children.empty())
        {
            m_out += u"/>";
            return true;
        }
        m_out += u'>';
        for (const auto& child : node.children)
            if (!write(*child))
                return false;
        m_out += u"</";
        m_out += node.name;
        m_out += u'>';
        return true;
    case NODE_ATTRIBUTE:
        if (!appendRaw(node.name))
            return false;
        m_out += u"=\"";
        if (!escape(node.value, true))
            return false;
        m_out += u'"';
        return true;
    case NODE_TEXT:
        return escape(node.value, false);
    case NODE_CDATA_SECTION:
        return writeCData(node.value);
    case NODE_COMMENT:
        // XML allows no "--" inside a comment, and a final "-" would run into the closing mark.
        // Comments have no escapes, so the write fails.
        if (node.value.find(u"--") != Text::npos || (!node.value.empty() && node.value.back() == u'-'))
            return false;
        m_out += u"<!--";
        if (!appendRaw(node.value))
            return false;
        m_out += u"-->";
        return true;
    case NODE_PROCESSING_INSTRUCTION:
        // The first "?>" ends the instruction, so a reader would take the rest of the data as
        // content.
        if (node.value.find(u"?>") != Text::npos)
            return false;
        m_out += u"<?";
        if (!appendRaw(node.name))
            return false;
        if (!node.value.empty())
        {
            m_out += u' ';
            if (!appendRaw(node.value))
                return false;
        }
        m_out += u"?>";
        return true;
    case NODE_DOCUMENT:
        // Top-level nodes each end with a line break, as the platform's documents write them.
        for (const auto& child : node.children)
        {
            if (!write(*child))
                return false;
            m_out += u"\r\n";
        }
        return true;
    // Types without a case above write nothing and count as success.
    default:
        return true;
    }
}

// The value of a pseudo-attribute of an XML declaration's data ("version=\"1.0\" encoding=\"UTF-8\"").
Text pseudoAttribute(std::u16string_view data, std::u16string_view name)
{
    size_t at = data.find(name);
    // Tries each occurrence of the name until one is followed by "=" and a quoted value, with
    // blanks or tabs allowed around the "=". From version = '1.1' it takes 1.1; when nothing fits,
    // the result is empty.
    while (at != Text::npos)
    {
        size_t p = at + name.size();
        while (p < data.size() && (data[p] == u' ' || data[p] == u'\t'))
            ++p;
        if (p < data.size() && data[p] == u'=')
        {
            ++p;
            while (p < data.size() && (data[p] == u' ' || data[p] == u'\t'))
                ++p;
            if (p < data.size() && (data[p] == u'"' || data[p] == u'\''))
            {
                size_t close = data.find(data[p], p + 1);
                if (close != Text::npos)
                    return Text(data.substr(p + 1, close - p - 1));
            }
        }
        at = data.find(name, at + 1);
    }
    return Text();
}
} // namespace

HRESULT toXml(const Node& node, XmlVersion version, Text& out)
{
    // The writer can fail midway, so it fills a local text that replaces `out` only after success.
    Text written;
    if (!Writer(version, written).write(node))
        return XML_E_UNWRITABLE_TEXT;
    out = std::move(written);
    return S_OK;
}

// The declaration is looked up as a top-level processing instruction named "xml", and the first
// one decides. An empty result means no declaration, no such entry or an empty value; the callers
// turn it into their default.
static Text declared(const Node& document, const Text& name)
{
    for (const auto& child : document.children)
        if (child->type == NODE_PROCESSING_INSTRUCTION && child->name == u"xml")
            return pseudoAttribute(child->value, name);
    return Text();
}

Text declaredEncoding(const Node& document)
{
    Text encoding = declared(document, u"encoding");
    return encoding.empty() ? Text(u"UTF-8") : encoding;
}

XmlVersion declaredVersion(const Node& document)
{
    // Only the exact text "1.1" selects 1.1; "1.2", for example, is treated as 1.0.
    return declared(document, u"version") == u"1.1" ? XmlVersion::V1_1 : XmlVersion::V1_0;
}
} // namespace msxml
