// The .reg text format of a hive. Reading accepts what the registry editor writes (UTF-16LE with a
// byte-order mark, or UTF-8; sections, "name"="text" with \\ and \" escapes, @= for the default value,
// dword:, hex:, hex(N):, values continued over lines with a trailing backslash, ';' comments, [-key] and
// "name"=- deletions). Writing gives UTF-8 without a byte-order mark, so the files diff as text; strings
// that hold a control character or are not cleanly terminated are written as hex(1): to survive the line
// format unchanged.
#include "registry_tree.h"

#include "win/codepage.h"
#include "win/registry.h"
#include "win/wide.h"

#include <cstdio>
#include <cstring>

namespace win::registry
{
std::u16string fold(std::u16string_view name)
{
    std::u16string f(name);
    for (char16_t& c : f)
        c = towlower(c);
    return f;
}

namespace
{
bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i]))
            return false;
    return true;
}
} // namespace

Key* Key::findSubkey(std::u16string_view n)
{
    for (auto& k : subkeys)
        if (sameName(k->name, n))
            return k.get();
    return nullptr;
}

Key& Key::subkey(std::u16string_view n)
{
    if (Key* k = findSubkey(n))
        return *k;
    subkeys.push_back(std::make_unique<Key>());
    subkeys.back()->name = std::u16string(n);
    return *subkeys.back();
}

Value* Key::findValue(std::u16string_view n)
{
    for (Value& v : values)
        if (sameName(v.name, n))
            return &v;
    return nullptr;
}

bool Key::removeSubkey(std::u16string_view n)
{
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
        if (sameName((*it)->name, n))
        {
            subkeys.erase(it);
            return true;
        }
    return false;
}

bool Key::removeValue(std::u16string_view n)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (sameName(it->name, n))
        {
            values.erase(it);
            return true;
        }
    return false;
}

namespace
{
const std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

std::u16string decodeFile(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return fromUtf8(bytes);
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == u'\r'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == u'\r'))
        s.remove_suffix(1);
    return s;
}

struct ParseError
{
    std::string message;
};

// A quoted text at s[pos] (pos at the opening quote); returns the text and moves pos past the close.
std::u16string readQuoted(std::u16string_view s, size_t& pos)
{
    std::u16string out;
    ++pos;
    while (pos < s.size())
    {
        char16_t c = s[pos++];
        if (c == u'"')
            return out;
        if (c == u'\\' && pos < s.size() && (s[pos] == u'\\' || s[pos] == u'"'))
            c = s[pos++];
        out.push_back(c);
    }
    throw ParseError{"unterminated quoted text"};
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::vector<BYTE> readHexBytes(std::u16string_view s)
{
    std::vector<BYTE> out;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && isBlank(s[i]))
            ++i;
    };
    skipBlanks();
    if (i == s.size())
        return out;
    for (;;)
    {
        skipBlanks();
        int hi = i < s.size() ? hexValue(s[i]) : -1;
        int lo = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw ParseError{"bad hex byte"};
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        skipBlanks();
        if (i == s.size())
            return out;
        if (s[i] != u',')
            throw ParseError{"expected ',' between hex bytes"};
        ++i;
        skipBlanks();
        if (i == s.size()) // a trailing comma, as some writers leave before a continuation
            return out;
    }
}

std::vector<BYTE> stringBytes(std::u16string_view text)
{
    std::vector<BYTE> out((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i)
    {
        out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return out;
}

// The value part of a value line.
std::optional<Value> readValueData(std::u16string_view s)
{
    Value v;
    if (s == u"-")
        return std::nullopt;
    if (!s.empty() && s[0] == u'"')
    {
        size_t pos = 0;
        std::u16string text = readQuoted(s, pos);
        if (!trim(s.substr(pos)).empty())
            throw ParseError{"text after a quoted value"};
        v.type = REG_SZ;
        v.data = stringBytes(text);
        return v;
    }
    if (s.substr(0, 6) == u"dword:")
    {
        std::u16string_view digits = trim(s.substr(6));
        if (digits.empty() || digits.size() > 8)
            throw ParseError{"bad dword"};
        DWORD d = 0;
        for (char16_t c : digits)
        {
            int h = hexValue(c);
            if (h < 0)
                throw ParseError{"bad dword"};
            d = d * 16 + static_cast<DWORD>(h);
        }
        v.type = REG_DWORD;
        v.data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16), static_cast<BYTE>(d >> 24)};
        return v;
    }
    if (s.substr(0, 4) == u"hex:")
    {
        v.type = REG_BINARY;
        v.data = readHexBytes(s.substr(4));
        return v;
    }
    if (s.substr(0, 4) == u"hex(")
    {
        size_t close = s.find(u')');
        if (close == std::u16string_view::npos || close == 4 || close > 12 || close + 1 >= s.size() || s[close + 1] != u':')
            throw ParseError{"bad hex(type)"};
        DWORD type = 0;
        for (char16_t c : s.substr(4, close - 4))
        {
            int h = hexValue(c);
            if (h < 0)
                throw ParseError{"bad hex(type)"};
            type = type * 16 + static_cast<DWORD>(h);
        }
        v.type = type;
        v.data = readHexBytes(s.substr(close + 2));
        return v;
    }
    throw ParseError{"unknown value form"};
}

std::vector<std::u16string> splitPath(std::u16string_view path)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Key* resolveSection(std::u16string_view path, const std::vector<RootName>& roots, Key& root, bool create)
{
    std::vector<std::u16string> parts = splitPath(path);
    if (parts.empty())
        throw ParseError{"empty key name"};
    const RootName* rootName = nullptr;
    for (const RootName& r : roots)
        if (fold(parts[0]) == fold(r.name))
            rootName = &r;
    if (!rootName)
        throw ParseError{"key outside this hive"};
    if (rootName->prefix.size() + parts.size() - 1 > kMaxKeyDepth)
        throw ParseError{"key nested deeper than 512 levels"};
    Key* k = &root;
    auto step = [&](const std::u16string& part) {
        if (!k)
            return;
        if (fold(part) == u"wow6432node")
            return;
        k = create ? &k->subkey(part) : k->findSubkey(part);
    };
    for (const std::u16string& p : rootName->prefix)
        step(p);
    for (size_t i = 1; i < parts.size(); ++i)
        step(parts[i]);
    return k;
}
} // namespace

std::string parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root)
{
    std::u16string text = decodeFile(bytes);
    size_t lineNumber = 0;
    size_t errorLine = 0;
    size_t pos = 0;
    bool sawHeader = false;
    Key* current = nullptr;
    bool inDeletedSection = false;
    try
    {
        while (pos < text.size())
        {
            // One logical line: physical lines joined where one ends with a backslash.
            std::u16string logical;
            size_t logicalStart = lineNumber + 1;
            for (;;)
            {
                size_t end = text.find(u'\n', pos);
                if (end == std::u16string::npos)
                    end = text.size();
                ++lineNumber;
                std::u16string_view line = trim(std::u16string_view(text).substr(pos, end - pos));
                pos = end + 1;
                bool continued = !line.empty() && line.back() == u'\\' &&
                                 (!logical.empty() || (line.front() != u';' && line.front() != u'['));
                if (continued)
                    line.remove_suffix(1);
                logical += line;
                if (!continued || pos >= text.size())
                    break;
            }
            errorLine = logicalStart;
            std::u16string_view line = trim(logical);
            if (line.empty() || line[0] == u';')
                continue;
            if (!sawHeader)
            {
                if (line != kHeader)
                    throw ParseError{"the file does not start with \"Windows Registry Editor Version 5.00\""};
                sawHeader = true;
                continue;
            }
            if (line[0] == u'[')
            {
                size_t close = line.rfind(u']');
                if (close == std::u16string_view::npos || !trim(line.substr(close + 1)).empty())
                    throw ParseError{"bad key line"};
                std::u16string_view path = line.substr(1, close - 1);
                while (!path.empty() && path.back() == u'\\')
                    path.remove_suffix(1);
                if (!path.empty() && path[0] == u'-')
                {
                    // A deletion: the key and everything below it.
                    std::vector<std::u16string> parts = splitPath(path.substr(1));
                    if (parts.size() < 2)
                        throw ParseError{"cannot delete a hive's root"};
                    Key* parent = resolveSection(path.substr(1, path.rfind(u'\\') - 1), roots, root, false);
                    if (parent)
                        parent->removeSubkey(parts.back());
                    current = nullptr;
                    inDeletedSection = true;
                    continue;
                }
                current = resolveSection(path, roots, root, true);
                inDeletedSection = false;
                continue;
            }
            if (!current && !inDeletedSection)
                throw ParseError{"a value before the first key"};
            std::u16string name;
            size_t p = 0;
            if (line[0] == u'@')
                p = 1;
            else if (line[0] == u'"')
            {
                name = readQuoted(line, p);
                if (name.empty())
                    throw ParseError{"an empty value name (the default value is written @)"};
            }
            else
                throw ParseError{"bad value line"};
            std::u16string_view rest = trim(line.substr(p));
            if (rest.empty() || rest[0] != u'=')
                throw ParseError{"expected '=' after the value name"};
            std::optional<Value> value = readValueData(trim(rest.substr(1)));
            if (inDeletedSection)
                continue;
            if (!value)
            {
                current->removeValue(name);
                continue;
            }
            value->name = name;
            if (Value* existing = current->findValue(name))
            {
                existing->type = value->type;
                existing->data = std::move(value->data);
            }
            else
                current->values.push_back(std::move(*value));
        }
    }
    catch (const ParseError& e)
    {
        return "line " + std::to_string(errorLine) + ": " + e.message;
    }
    if (!sawHeader && !text.empty() && !trim(text).empty())
        return "the file does not start with \"Windows Registry Editor Version 5.00\"";
    return {};
}

namespace
{
void appendEscaped(std::u16string& out, std::u16string_view text)
{
    out.push_back(u'"');
    for (char16_t c : text)
    {
        if (c == u'\\' || c == u'"')
            out.push_back(u'\\');
        out.push_back(c);
    }
    out.push_back(u'"');
}

// A string that reads back the same from "..." form: whole UTF-16 units, one terminator at the end,
// nothing that would break the line.
std::optional<std::u16string> plainString(const std::vector<BYTE>& data)
{
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 2 < data.size(); i += 2)
    {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        text.push_back(c);
    }
    return text;
}

void appendHex(std::u16string& out, const std::vector<BYTE>& data, size_t column)
{
    static const char16_t digits[] = u"0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i)
    {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
        column += 2;
        if (i + 1 < data.size())
        {
            out.push_back(u',');
            ++column;
            if (column > 76)
            {
                out += u"\\\n  ";
                column = 2;
            }
        }
    }
}

void appendValue(std::u16string& out, const Value& v)
{
    size_t lineStart = out.size();
    if (v.name.empty())
        out.push_back(u'@');
    else
        appendEscaped(out, v.name);
    out.push_back(u'=');
    if (v.type == REG_SZ)
    {
        if (std::optional<std::u16string> text = plainString(v.data))
        {
            appendEscaped(out, *text);
            out.push_back(u'\n');
            return;
        }
    }
    if (v.type == REG_DWORD && v.data.size() == 4)
    {
        DWORD d = static_cast<DWORD>(v.data[0]) | (static_cast<DWORD>(v.data[1]) << 8) |
                  (static_cast<DWORD>(v.data[2]) << 16) | (static_cast<DWORD>(v.data[3]) << 24);
        out += fromUtf8(std::string("dword:") + [&] {
            char buf[9];
            std::snprintf(buf, sizeof buf, "%08x", d);
            return std::string(buf);
        }());
        out.push_back(u'\n');
        return;
    }
    if (v.type == REG_BINARY)
        out += u"hex:";
    else
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += fromUtf8(buf);
    }
    appendHex(out, v.data, out.size() - lineStart);
    out.push_back(u'\n');
}

void appendKey(std::u16string& out, const Key& key, const std::u16string& path, bool isRoot)
{
    if (!isRoot || !key.values.empty())
    {
        out += u"[" + path + u"]\n";
        for (const Value& v : key.values)
            appendValue(out, v);
        out.push_back(u'\n');
    }
    for (const auto& sub : key.subkeys)
        appendKey(out, *sub, path + u"\\" + sub->name, false);
}
} // namespace

std::string formatRegFile(const Key& root, std::u16string_view rootName)
{
    std::u16string out(kHeader);
    out += u"\n\n";
    appendKey(out, root, std::u16string(rootName), true);
    return toUtf8(out);
}
} // namespace win::registry
