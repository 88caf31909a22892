// The .reg text of a hive, read and written in the registry editor's forms. What it reads: a header
// ("Windows Registry Editor Version 5.00", or "REGEDIT4"), sections ("[HKEY_...\path]", "[-...]" deleting a
// key with its subtree), values ("name"= or @= followed by "text" with \\, \", \n and \r escapes, dword:,
// hex:, hex(N):, or - deleting the value), hex data continued over lines with a trailing backslash (blank
// lines and comments in between are skipped, as the editor skips them), and ';' comments on lines of their
// own or after a value. hex(1), hex(2) and hex(7) data are the string's UTF-16LE bytes, except in a REGEDIT4
// file, where they are ANSI bytes (UTF-8 here) and are widened.
// What it writes: strings that hold a control character, an unpaired surrogate or no clean terminator as
// hex(1), so that every byte survives the line format; every other type in its own form.
#include "registry_tree.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/registry.h"
#include "win/wide.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace win::registry
{
std::string ParseFault::text() const
{
    return line ? "line " + std::to_string(line) + ": " + reason : reason;
}

bool isWritableName(std::u16string_view name)
{
    for (size_t i = 0; i < name.size(); ++i)
    {
        char16_t c = name[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
    }
    return true;
}

namespace
{
const std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
const std::u16string_view kHeader4 = u"REGEDIT4";

struct Fault
{
    std::string reason;
};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == u'\r'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == u'\r'))
        s.remove_suffix(1);
    return s;
}

// Text after a value's data: nothing, or a comment.
bool onlyComment(std::u16string_view rest)
{
    rest = trim(rest);
    return rest.empty() || rest[0] == u';';
}

// The bytes as text: UTF-16LE after its byte-order mark, else UTF-8 (a byte-order mark skipped). Bytes
// that are not UTF-8 are refused with their line rather than turned into U+FFFD, which a write would then
// keep for ever.
std::u16string decodeFile(std::string_view bytes, Encoding& encoding, ParseFault& fault)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        encoding = Encoding::Utf16Le;
        std::u16string text;
        text.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    encoding = Encoding::Utf8;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    {
        encoding = Encoding::Utf8Bom;
        bytes.remove_prefix(3);
    }
    if (bytes.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
    {
        size_t line = 1, start = 0;
        for (;;)
        {
            size_t end = bytes.find('\n', start);
            std::string_view l = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!l.empty() &&
                MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, l.data(), static_cast<int>(l.size()), nullptr, 0) <= 0)
                break;
            if (end == std::string_view::npos)
                break;
            start = end + 1;
            ++line;
        }
        fault = ParseFault{line, "bytes that are not UTF-8"};
        return {};
    }
    std::u16string text(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

// A quoted text at s[pos] (pos at the opening quote) into out; moves pos past the close.
void readQuoted(std::u16string_view s, size_t& pos, std::u16string& out)
{
    out.clear();
    ++pos;
    while (pos < s.size())
    {
        char16_t c = s[pos++];
        if (c == u'"')
            return;
        if (c == u'\\' && pos < s.size())
        {
            switch (s[pos])
            {
            case u'\\':
            case u'"':
                c = s[pos++];
                break;
            case u'n':
                c = u'\n', ++pos;
                break;
            case u'r':
                c = u'\r', ++pos;
                break;
            default:
                break; // any other backslash is itself
            }
        }
        out.push_back(c);
    }
    throw Fault{"unterminated quoted text"};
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

// Comma-separated hex bytes, a comment after them allowed.
std::vector<BYTE> readHexBytes(std::u16string_view s)
{
    std::vector<BYTE> out;
    out.reserve(s.size() / 3 + 1);
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && isBlank(s[i]))
            ++i;
    };
    auto atEnd = [&] { return i == s.size() || s[i] == u';'; };
    skipBlanks();
    if (atEnd())
        return out;
    for (;;)
    {
        skipBlanks();
        int hi = i < s.size() ? hexValue(s[i]) : -1;
        int lo = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw Fault{"bad hex byte"};
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        skipBlanks();
        if (atEnd())
            return out;
        if (s[i] != u',')
            throw Fault{"expected ',' between hex bytes"};
        ++i;
        skipBlanks();
        if (atEnd()) // a trailing comma, as some writers leave before a continuation
            return out;
    }
}

std::vector<BYTE> utf16Bytes(std::u16string_view text, bool terminated)
{
    std::vector<BYTE> out((text.size() + (terminated ? 1 : 0)) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i)
    {
        out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return out;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

struct ValueData
{
    bool remove = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The value part of a value line.
ValueData readValueData(std::u16string_view s, bool regedit4)
{
    ValueData v;
    if (s.size() >= 1 && s[0] == u'-' && onlyComment(s.substr(1)))
    {
        v.remove = true;
        return v;
    }
    if (!s.empty() && s[0] == u'"')
    {
        size_t pos = 0;
        thread_local std::u16string text;
        readQuoted(s, pos, text);
        if (!onlyComment(s.substr(pos)))
            throw Fault{"text after a quoted value"};
        v.type = REG_SZ;
        v.data = utf16Bytes(text, true);
        return v;
    }
    if (s.substr(0, 6) == u"dword:")
    {
        std::u16string_view digits = s.substr(6);
        size_t end = digits.find(u';');
        digits = trim(digits.substr(0, end));
        if (digits.empty() || digits.size() > 8)
            throw Fault{"bad dword"};
        DWORD d = 0;
        for (char16_t c : digits)
        {
            int h = hexValue(c);
            if (h < 0)
                throw Fault{"bad dword"};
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
            throw Fault{"bad hex(type)"};
        DWORD type = 0;
        for (char16_t c : s.substr(4, close - 4))
        {
            int h = hexValue(c);
            if (h < 0)
                throw Fault{"bad hex(type)"};
            type = type * 16 + static_cast<DWORD>(h);
        }
        v.type = type;
        v.data = readHexBytes(s.substr(close + 2));
        if (regedit4 && isStringType(type))
        {
            std::string_view ansi(reinterpret_cast<const char*>(v.data.data()), v.data.size());
            if (!ansi.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ansi.data(),
                                                     static_cast<int>(ansi.size()), nullptr, 0) <= 0)
                throw Fault{"text data in bytes that are not UTF-8"};
            v.data = utf16Bytes(fromUtf8(ansi), false);
        }
        return v;
    }
    throw Fault{"unknown value form"};
}

void splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// The key a section names, created when create is set; null when it is absent. The view alias names the
// key it stands in.
Key* resolveSection(const std::vector<std::u16string_view>& parts, const std::vector<RootName>& roots, Key& root,
                    bool create)
{
    if (parts.empty())
        throw Fault{"empty key name"};
    const RootName* rootName = nullptr;
    for (const RootName& r : roots)
        if (sameName(parts[0], r.name))
            rootName = &r;
    if (!rootName)
        throw Fault{"key outside this hive"};
    if (rootName->prefix.size() + parts.size() - 1 > kMaxKeyDepth)
        throw Fault{"key nested deeper than 512 levels"};
    Key* k = &root;
    auto step = [&](std::u16string_view part) {
        if (!k || isViewAlias(part))
            return;
        if (create && !isWritableName(part))
            throw Fault{"a key name with a control character or an unpaired surrogate"};
        k = create ? &k->subkey(part) : k->findSubkey(part);
    };
    for (const std::u16string& p : rootName->prefix)
        step(p);
    for (size_t i = 1; i < parts.size(); ++i)
        step(parts[i]);
    return k;
}

// The lines of a decoded file, one logical line at a time: hex data continued with a trailing backslash is
// joined, with blank and comment lines inside the continuation skipped.
class LineReader
{
public:
    explicit LineReader(std::u16string_view text) : m_text(text) {}

    bool next(std::u16string& logical)
    {
        logical.clear();
        if (m_pos >= m_text.size())
            return false;
        m_start = 0;
        for (;;)
        {
            std::u16string_view line = physical();
            if (m_start == 0)
                m_start = m_line;
            else if (line.empty() || line[0] == u';')
            {
                if (m_pos >= m_text.size())
                    return true;
                continue; // the editor reads on to the next line of data
            }
            bool continued = !line.empty() && line.back() == u'\\' && line.front() != u';' && line.front() != u'[';
            if (continued)
                line.remove_suffix(1);
            logical += line;
            if (!continued || m_pos >= m_text.size())
                return true;
        }
    }
    size_t start() const { return m_start; }
    size_t line() const { return m_line; }

private:
    std::u16string_view physical()
    {
        size_t end = m_text.find(u'\n', m_pos);
        if (end == std::u16string_view::npos)
            end = m_text.size();
        ++m_line;
        std::u16string_view line = trim(m_text.substr(m_pos, end - m_pos));
        m_pos = end + 1;
        return line;
    }

    std::u16string_view m_text;
    size_t m_pos = 0;
    size_t m_line = 0;
    size_t m_start = 0;
};
} // namespace

ParseFault parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root, FileForm& form)
{
    ParseFault fault;
    form = FileForm{};
    std::u16string text = decodeFile(bytes, form.encoding, fault);
    if (!fault.empty())
        return fault;
    if (text.empty())
        form = kNewFileForm; // an empty file has no form of its own to keep
    size_t firstEnd = text.find(u'\n');
    form.crlf = firstEnd == std::u16string::npos || (firstEnd > 0 && text[firstEnd - 1] == u'\r');
    LineReader lines(text);
    std::u16string logical;
    std::u16string name;
    std::vector<std::u16string_view> parts;
    bool sawHeader = false;
    Key* current = nullptr;
    bool inDeletedSection = false;
    try
    {
        while (lines.next(logical))
        {
            std::u16string_view line = trim(logical);
            if (line.empty() || line[0] == u';')
                continue;
            if (!sawHeader)
            {
                if (line == kHeader4)
                    form.regedit4 = true;
                else if (line != kHeader5)
                    throw Fault{"the file does not start with \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""};
                sawHeader = true;
                continue;
            }
            if (line[0] == u'[')
            {
                size_t close = line.rfind(u']');
                if (close == std::u16string_view::npos || !onlyComment(line.substr(close + 1)))
                    throw Fault{"bad key line"};
                std::u16string_view path = line.substr(1, close - 1);
                current = nullptr;
                inDeletedSection = !path.empty() && path[0] == u'-';
                if (inDeletedSection)
                {
                    // A deletion: the key and everything below it. The view alias is not a key of its own, so
                    // deleting it deletes nothing.
                    splitPath(path.substr(1), parts);
                    if (parts.size() < 2)
                        throw Fault{"cannot delete a hive's root"};
                    std::u16string_view last = parts.back();
                    parts.pop_back();
                    if (isViewAlias(last))
                        continue;
                    if (Key* parent = resolveSection(parts, roots, root, false))
                        parent->removeSubkey(last);
                    continue;
                }
                splitPath(path, parts);
                current = resolveSection(parts, roots, root, true);
                continue;
            }
            if (!current && !inDeletedSection)
                throw Fault{"a value before the first key"};
            name.clear();
            size_t p = 0;
            if (line[0] == u'@')
                p = 1;
            else if (line[0] == u'"')
            {
                readQuoted(line, p, name);
                if (name.empty())
                    throw Fault{"an empty value name (the default value is written @)"};
                if (!isWritableName(name))
                    throw Fault{"a value name with a control character or an unpaired surrogate"};
            }
            else
                throw Fault{"bad value line"};
            std::u16string_view rest = trim(line.substr(p));
            if (rest.empty() || rest[0] != u'=')
                throw Fault{"expected '=' after the value name"};
            ValueData value = readValueData(trim(rest.substr(1)), form.regedit4);
            if (inDeletedSection)
                continue;
            if (value.remove)
                current->removeValue(name);
            else
                current->setValue(name, value.type, std::move(value.data));
        }
    }
    catch (const Fault& e)
    {
        return ParseFault{lines.start(), e.reason};
    }
    if (!sawHeader && !trim(text).empty())
        return ParseFault{0, "the file holds no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header"};
    return {};
}

namespace
{
struct CannotHold
{
};

// The file's bytes, appended in the file's encoding and line ends.
class Output
{
public:
    Output(const FileForm& form, std::string& bytes)
        : m_utf16(form.encoding == Encoding::Utf16Le), m_crlf(form.crlf), m_bytes(bytes)
    {
        m_bytes.clear();
        if (form.encoding == Encoding::Utf16Le)
            m_bytes = "\xFF\xFE";
        else if (form.encoding == Encoding::Utf8Bom)
            m_bytes = "\xEF\xBB\xBF";
    }

    void ascii(std::string_view s)
    {
        if (!m_utf16)
        {
            m_bytes += s;
            return;
        }
        size_t at = m_bytes.size();
        m_bytes.resize(at + 2 * s.size());
        for (size_t i = 0; i < s.size(); ++i)
        {
            m_bytes[at + 2 * i] = s[i];
            m_bytes[at + 2 * i + 1] = '\0';
        }
    }
    void ascii(char c) { ascii(std::string_view(&c, 1)); }
    // Text that is whole UTF-16 (names and the texts written quoted).
    void text(std::u16string_view s)
    {
        size_t at = m_bytes.size();
        if (m_utf16)
        {
            m_bytes.resize(at + 2 * s.size());
            char* out = m_bytes.data() + at;
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(out, s.data(), 2 * s.size());
            else
                for (size_t i = 0; i < s.size(); ++i)
                {
                    out[2 * i] = static_cast<char>(s[i] & 0xFF);
                    out[2 * i + 1] = static_cast<char>(s[i] >> 8);
                }
            return;
        }
        for (char16_t c : s)
            if (c >= 0x80)
            {
                m_bytes += toUtf8(s);
                return;
            }
        m_bytes.resize(at + s.size());
        for (size_t i = 0; i < s.size(); ++i)
            m_bytes[at + i] = static_cast<char>(s[i]);
    }
    void quoted(std::u16string_view s)
    {
        ascii('"');
        size_t from = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == u'\\' || s[i] == u'"')
            {
                text(s.substr(from, i - from));
                ascii('\\');
                from = i;
            }
        text(s.substr(from));
        ascii('"');
    }
    void endLine() { ascii(m_crlf ? std::string_view("\r\n") : std::string_view("\n")); }
    void hex(BYTE b)
    {
        static const char digits[] = "0123456789abcdef";
        char two[2] = {digits[b >> 4], digits[b & 15]};
        ascii(std::string_view(two, 2));
    }
private:
    bool m_utf16;
    bool m_crlf;
    std::string& m_bytes;
};

bool isSurrogatePairAt(std::u16string_view s, size_t i)
{
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
}

// The UTF-16 units of a string value's data into units, when the data is whole units.
bool unitsOf(const std::vector<BYTE>& data, std::u16string& units)
{
    if (data.size() % 2 != 0)
        return false;
    units.resize(data.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return true;
}

bool isWholeUtf16(std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (isSurrogatePairAt(s, i))
            ++i;
        else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return false;
    }
    return true;
}

// Whether a string reads back the same from "..." form: whole UTF-16, one terminator at the end, nothing
// that would break the line. text is then the string without its terminator.
bool plainString(const std::vector<BYTE>& data, std::u16string& text)
{
    if (!unitsOf(data, text) || text.empty() || text.back() != 0)
        return false;
    text.pop_back();
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return isWholeUtf16(text);
}

void appendHex(Output& out, const std::vector<BYTE>& data, size_t column)
{
    for (size_t i = 0; i < data.size(); ++i)
    {
        out.hex(data[i]);
        column += 2;
        if (i + 1 < data.size())
        {
            out.ascii(',');
            ++column;
            if (column > 76)
            {
                out.ascii('\\');
                out.endLine();
                out.ascii("  ");
                column = 2;
            }
        }
    }
}

// The bytes a REGEDIT4 file holds for a text type's data: its ANSI (UTF-8) form.
std::vector<BYTE> ansiBytes(const std::vector<BYTE>& data)
{
    std::u16string units;
    if (!unitsOf(data, units) || !isWholeUtf16(units))
        throw CannotHold{};
    std::string narrow = toUtf8(units);
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

void appendValue(Output& out, const Value& v, const FileForm& form)
{
    size_t column;
    if (v.name.empty())
    {
        out.ascii("@=");
        column = 2;
    }
    else
    {
        out.quoted(v.name);
        out.ascii('=');
        column = v.name.size() + 3;
    }
    thread_local std::u16string text; // kept, so that formatting a hive allocates no text per value
    if (v.type == REG_SZ && plainString(v.data, text))
    {
        out.quoted(text);
        out.endLine();
        return;
    }
    if (v.type == REG_DWORD && v.data.size() == 4)
    {
        out.ascii("dword:");
        for (int i = 3; i >= 0; --i)
            out.hex(v.data[static_cast<size_t>(i)]);
        out.endLine();
        return;
    }
    std::string prefix = "hex:";
    if (v.type != REG_BINARY)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        prefix = buf;
    }
    out.ascii(prefix);
    column += prefix.size();
    if (form.regedit4 && isStringType(v.type))
        appendHex(out, ansiBytes(v.data), column);
    else
        appendHex(out, v.data, column);
    out.endLine();
}

void appendKey(Output& out, const Key& key, std::u16string& path, bool isRoot, const FileForm& form)
{
    if (!isRoot || !key.values().empty())
    {
        out.ascii('[');
        out.text(path);
        out.ascii(']');
        out.endLine();
        for (const Value& v : key.values())
            appendValue(out, v, form);
        out.endLine();
    }
    for (const auto& sub : key.subkeys())
    {
        size_t length = path.size();
        path += u'\\';
        path += sub->name();
        appendKey(out, *sub, path, false, form);
        path.resize(length);
    }
}

void format(const Key& root, std::u16string_view rootName, const FileForm& form, std::string& bytes)
{
    Output out(form, bytes);
    out.ascii(form.regedit4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00");
    out.endLine();
    out.endLine();
    std::u16string path(rootName);
    appendKey(out, root, path, true, form);
}
} // namespace

void formatRegFile(const Key& root, std::u16string_view rootName, FileForm& form, std::string& bytes)
{
    if (form.regedit4)
    {
        try
        {
            format(root, rootName, form, bytes);
            return;
        }
        catch (const CannotHold&)
        {
            form = kNewFileForm;
        }
    }
    format(root, rootName, form, bytes);
}

std::string parseRegFile(std::string_view bytes, const std::vector<RootName>& roots, Key& root)
{
    FileForm form;
    return parseRegFile(bytes, roots, root, form).text();
}

std::string formatRegFile(const Key& root, std::u16string_view rootName)
{
    FileForm form = kNewFileForm;
    std::string bytes;
    formatRegFile(root, rootName, form, bytes);
    return bytes;
}
} // namespace win::registry
