// Tree helpers and the XML writer. The writer escapes what XML requires and keeps everything else as
// it is, so that what is read back is the tree that was written.
#include "tree.h"

namespace msxml
{
Text prefixOf(const Text& qualifiedName)
{
    size_t colon = qualifiedName.find(u':');
    return colon == Text::npos ? Text() : qualifiedName.substr(0, colon);
}

Text localNameOf(const Text& qualifiedName)
{
    size_t colon = qualifiedName.find(u':');
    return colon == Text::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

bool holdsChildren(DOMNodeType type)
{
    return type == NODE_ELEMENT || type == NODE_DOCUMENT;
}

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
        return node.value;
    default:
    {
        Text out;
        appendText(node, out);
        return out;
    }
    }
}

Node* findAttribute(const Node& element, std::u16string_view name)
{
    for (const auto& attribute : element.attributes)
        if (attribute->name == name)
            return attribute.get();
    return nullptr;
}

size_t indexInParent(const Node& node)
{
    const auto& siblings = node.type == NODE_ATTRIBUTE ? node.parent->attributes : node.parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == &node)
            return i;
    return siblings.size();
}

std::unique_ptr<Node> cloneTree(const Node& node, bool deep)
{
    auto copy = std::make_unique<Node>(node.type);
    copy->name = node.name;
    copy->namespaceUri = node.namespaceUri;
    copy->value = node.value;
    for (const auto& attribute : node.attributes)
    {
        copy->attributes.push_back(cloneTree(*attribute, true));
        copy->attributes.back()->parent = copy.get();
    }
    if (deep)
        for (const auto& child : node.children)
        {
            copy->children.push_back(cloneTree(*child, true));
            copy->children.back()->parent = copy.get();
        }
    return copy;
}

namespace
{
void escape(const Text& text, bool inAttribute, Text& out)
{
    for (char16_t c : text)
    {
        switch (c)
        {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            if (inAttribute)
                out += u"&quot;";
            else
                out += c;
            break;
        // Line ends and tabs in an attribute would be normalised to blanks by the next parser, and a
        // carriage return in text to a line feed; character references keep them.
        case u'\r':
            out += u"&#xD;";
            break;
        case u'\n':
            if (inAttribute)
                out += u"&#xA;";
            else
                out += c;
            break;
        case u'\t':
            if (inAttribute)
                out += u"&#x9;";
            else
                out += c;
            break;
        default:
            out += c;
            break;
        }
    }
}

// A CDATA section cannot hold "]]>": the writer splits it into two sections around the ">".
void writeCData(const Text& data, Text& out)
{
    out += u"<![CDATA[";
    size_t start = 0;
    for (size_t end; (end = data.find(u"]]>", start)) != Text::npos; start = end + 2)
    {
        out.append(data, start, end + 2 - start);
        out += u"]]><![CDATA[";
    }
    out.append(data, start, Text::npos);
    out += u"]]>";
}

void write(const Node& node, Text& out)
{
    switch (node.type)
    {
    case NODE_ELEMENT:
        out += u'<';
        out += node.name;
        for (const auto& attribute : node.attributes)
        {
            out += u' ';
            out += attribute->name;
            out += u"=\"";
            escape(attribute->value, true, out);
            out += u'"';
        }
        if (node.children.empty())
        {
            out += u"/>";
            break;
        }
        out += u'>';
        for (const auto& child : node.children)
            write(*child, out);
        out += u"</";
        out += node.name;
        out += u'>';
        break;
    case NODE_ATTRIBUTE:
        out += node.name;
        out += u"=\"";
        escape(node.value, true, out);
        out += u'"';
        break;
    case NODE_TEXT:
        escape(node.value, false, out);
        break;
    case NODE_CDATA_SECTION:
        writeCData(node.value, out);
        break;
    case NODE_COMMENT:
        out += u"<!--";
        out += node.value;
        out += u"-->";
        break;
    case NODE_PROCESSING_INSTRUCTION:
        out += u"<?";
        out += node.name;
        if (!node.value.empty())
        {
            out += u' ';
            out += node.value;
        }
        out += u"?>";
        break;
    case NODE_DOCUMENT:
        // Top-level nodes each end with a line break, as the platform's documents write them.
        for (const auto& child : node.children)
        {
            write(*child, out);
            out += u"\r\n";
        }
        break;
    default:
        break;
    }
}

// The value of a pseudo-attribute of an XML declaration's data ("version=\"1.0\" encoding=\"UTF-8\"").
Text pseudoAttribute(const Text& data, const Text& name)
{
    size_t at = data.find(name);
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
                    return data.substr(p + 1, close - p - 1);
            }
        }
        at = data.find(name, at + 1);
    }
    return Text();
}
} // namespace

Text toXml(const Node& node)
{
    Text out;
    write(node, out);
    return out;
}

Text declaredEncoding(const Node& document)
{
    for (const auto& child : document.children)
        if (child->type == NODE_PROCESSING_INSTRUCTION && child->name == u"xml")
        {
            Text encoding = pseudoAttribute(child->value, u"encoding");
            if (!encoding.empty())
                return encoding;
        }
    return u"UTF-8";
}
} // namespace msxml
