// The registration script language:
//
//   script  := { [NoRemove] root '{' body '}' }          root: HKCR HKCU HKLM HKU or their long names
//   body    := { 'val' name '=' value | [modifier] name [ '=' value ] [ '{' body '}' ] }
//   value   := 's' 'text' | 'e' 'text' | 'd' 'number' | 'b' 'hex bytes'
//
// Tokens are separated by white space; a quoted token runs to the next lone quote ('' is a quote in
// it). %NAME% is replaced inside names and values after the text is split into tokens, so a
// replacement value never changes the structure of the script.
#include "rgs_script.h"

#include "win/wide.h"

#include <cstdint>

namespace ATL::rgs
{
namespace
{
// Turns registration script text into a tree of roots, keys and values. The text is first split
// into tokens, each holding both its written form and its form after replacement; a recursive
// descent then walks them with one shared cursor. The written form decides the grammar and the
// replaced form supplies names and data. A failure stores its message and travels back as false
// through every level, and the entry point then empties the tree and hands the message out.
struct Token
{
    std::u16string text; // after replacement
    std::u16string raw;  // as written, for keywords and punctuation
    // A quoted token counts neither as keyword nor as punctuation, so a key called val or { must
    // be written in quotes.
    bool quoted = false;
};

bool isSpace(char16_t c)
{
    // The byte order mark counts as white space, so text that starts with one still parses.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF;
}

bool sameNoCase(const std::u16string& a, const char16_t* b)
{
    return _wcsicmp(a.c_str(), b) == 0;
}

// Good for one run: the cursor, depth and error are not reset. It holds a view of the text and a
// reference to the replacements, so both must outlive it.
class Parser
{
public:
    Parser(std::u16string_view text, const Replacements& replacements) : m_text(text), m_replacements(replacements) {}

    bool run(std::vector<Root>& out)
    {
        // Everything is split and replaced first, so references into m_tokens stay valid while
        // parsing, and an unknown %NAME% anywhere fails before a root is read.
        if (!tokenize())
            return false;
        while (m_pos < m_tokens.size())
        {
            Root root{};
            // Accepted and dropped: a hive has no modifier in the tree.
            if (isKeyword(peek(), u"NoRemove"))
                ++m_pos;
            if (m_pos >= m_tokens.size())
                return fail(u"root key expected");
            const Token& name = m_tokens[m_pos++];
            // The written text is tested, so a replacement cannot pick the hive: %ROOT% is refused
            // even if it stands for HKCR.
            if (name.quoted || !hiveOf(name.raw, root.hive))
                return fail(u"unknown root key '" + name.raw + u"'");
            if (!expectPunct(u"{"))
                return false;
            if (!parseBody(root.keys, nullptr))
                return false;
            out.push_back(std::move(root));
        }
        return true;
    }

    const std::u16string& error() const { return m_error; }

private:
    bool fail(std::u16string why)
    {
        if (m_error.empty())
            m_error = std::move(why);
        return false;
    }

    const Token* peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }

    // Compares the text as written: an unquoted %LIBID% that turns into {...} is a name, not an
    // opening brace. A brace needs white space after it, since {Foo is read as one token.
    static bool isPunct(const Token* t, const char16_t* p) { return t && !t->quoted && t->raw == p; }
    static bool isKeyword(const Token* t, const char16_t* k) { return t && !t->quoted && sameNoCase(t->raw, k); }

    bool expectPunct(const char16_t* p)
    {
        if (!isPunct(peek(), p))
            return fail(std::u16string(u"'") + p + u"' expected");
        ++m_pos;
        return true;
    }

    static bool hiveOf(const std::u16string& name, HKEY& hive)
    {
        struct Alias
        {
            const char16_t* shortName;
            const char16_t* longName;
            HKEY hive;
        };
        const Alias aliases[] = {
            {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {u"HKU", u"HKEY_USERS", HKEY_USERS},
        };
        for (const Alias& a : aliases)
            if (sameNoCase(name, a.shortName) || sameNoCase(name, a.longName))
            {
                hive = a.hive;
                return true;
            }
        return false;
    }

    // Parses items up to the closing brace (consumed).
    bool parseBody(std::vector<Key>& keys, Key* owner)
    {
        for (;;)
        {
            const Token* t = peek();
            if (!t)
                return fail(u"'}' expected before the end of the script");
            if (isPunct(t, u"}"))
            {
                ++m_pos;
                return true;
            }
            if (isKeyword(t, u"val"))
            {
                ++m_pos;
                std::u16string name;
                Value value;
                if (!parseName(name) || !expectPunct(u"=") || !parseValue(value))
                    return false;
                if (!owner)
                    return fail(u"a named value needs a key");
                owner->values.emplace_back(std::move(name), std::move(value));
                continue;
            }
            Key key;
            // At most one modifier is taken: in NoRemove ForceRemove the second word becomes the
            // key's name.
            if (isKeyword(t, u"NoRemove"))
                key.modifier = Modifier::NoRemove, ++m_pos;
            else if (isKeyword(t, u"ForceRemove"))
                key.modifier = Modifier::ForceRemove, ++m_pos;
            else if (isKeyword(t, u"Delete"))
                key.modifier = Modifier::Delete, ++m_pos;
            if (!parseName(key.name))
                return false;
            if (isPunct(peek(), u"="))
            {
                ++m_pos;
                Value value;
                if (!parseValue(value))
                    return false;
                key.defaultValue = std::move(value);
            }
            if (isPunct(peek(), u"{"))
            {
                ++m_pos;
                // The registry takes no deeper keys, and the script is parsed recursively.
                if (++m_depth > kMaxDepth)
                    return fail(u"keys nested deeper than the registry allows");
                // The owner pointer is good for this call alone, as key is moved into the list
                // afterwards.
                if (!parseBody(key.subkeys, &key))
                    return false;
                // Undone only on success, as a failure ends the whole parse. With the limit of
                // 512, the 513th nested block is refused; the root's own braces do not count.
                --m_depth;
            }
            keys.push_back(std::move(key));
        }
    }

    bool parseName(std::u16string& name)
    {
        const Token* t = peek();
        if (!t || isPunct(t, u"{") || isPunct(t, u"}") || isPunct(t, u"="))
            return fail(u"key or value name expected");
        // Emptiness is judged after replacement, so a name written as %X% fails here when X is
        // replaced by nothing.
        if (t->text.empty())
            return fail(u"empty key or value name");
        name = t->text;
        ++m_pos;
        return true;
    }

    // Reads two tokens: the type letter as written, then the data after replacement. So %NAME% can
    // supply the data but not the type.
    bool parseValue(Value& value)
    {
        const Token* type = peek();
        if (!type || type->quoted)
            return fail(u"value type expected");
        ++m_pos;
        const Token* data = peek();
        if (!data || (!data->quoted && (isPunct(data, u"{") || isPunct(data, u"}"))))
            return fail(u"value expected");
        ++m_pos;
        if (sameNoCase(type->raw, u"s") || sameNoCase(type->raw, u"e"))
        {
            if (!data->quoted)
                return fail(u"a string value must be quoted");
            value.type = sameNoCase(type->raw, u"s") ? REG_SZ : REG_EXPAND_SZ;
            const auto* bytes = reinterpret_cast<const BYTE*>(data->text.c_str());
            // The stored bytes include the terminating zero that string values carry: "ab" becomes
            // (2 + 1) * 2 = 6 bytes.
            value.data.assign(bytes, bytes + (data->text.size() + 1) * sizeof(char16_t));
            return true;
        }
        if (sameNoCase(type->raw, u"d"))
        {
            uint32_t n = 0;
            if (!parseNumber(data->text, n))
                return fail(u"'" + data->text + u"' is not a 32-bit number");
            value.type = REG_DWORD;
            // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
            for (int i = 0; i < 4; ++i)
                value.data.push_back(static_cast<BYTE>(n >> (8 * i)));
            return true;
        }
        if (sameNoCase(type->raw, u"b"))
        {
            // Two digits make one byte, so '0aFF' gives 0A FF. Refusing an odd count also keeps
            // the read of i + 1 in range; separators between bytes are refused as bad digits.
            if (data->text.size() % 2 != 0)
                return fail(u"binary value with an odd number of hex digits");
            value.type = REG_BINARY;
            for (size_t i = 0; i < data->text.size(); i += 2)
            {
                int hi = hexDigit(data->text[i]);
                int lo = hexDigit(data->text[i + 1]);
                if (hi < 0 || lo < 0)
                    return fail(u"'" + data->text + u"' is not hex bytes");
                value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
            return true;
        }
        return fail(u"unknown value type '" + type->raw + u"'");
    }

    static int hexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Decimal, or hexadecimal after 0x; anything else, or more than 32 bits, is refused.
    static bool parseNumber(const std::u16string& s, uint32_t& out)
    {
        size_t i = 0;
        int base = 10;
        // A bare 0x is too short for the hexadecimal form, so it is read as decimal and refused at
        // the x.
        if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X'))
            base = 16, i = 2;
        if (i >= s.size())
            return false;
        uint64_t n = 0;
        for (; i < s.size(); ++i)
        {
            int d = hexDigit(s[i]);
            if (d < 0 || d >= base)
                return false;
            n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            // Checking after every digit keeps n below 2^32 before the next multiplication, so the
            // 64-bit sum cannot overflow. For 4294967296 the last step computes 429496729 * 10 +
            // 6, one above the limit, and the number is refused.
            if (n > 0xFFFFFFFFu)
                return false;
        }
        out = static_cast<uint32_t>(n);
        return true;
    }

    bool tokenize()
    {
        size_t i = 0;
        while (i < m_text.size())
        {
            if (isSpace(m_text[i]))
            {
                ++i;
                continue;
            }
            Token t;
            if (m_text[i] == u'\'')
            {
                t.quoted = true;
                ++i;
                for (;;)
                {
                    if (i >= m_text.size())
                        return fail(u"unterminated quoted text");
                    if (m_text[i] == u'\'')
                    {
                        // A doubled quote adds one quote and goes on: 'it''s' gives it's, ''''
                        // gives a single quote, and '' alone gives empty text.
                        if (i + 1 < m_text.size() && m_text[i + 1] == u'\'')
                        {
                            t.raw.push_back(u'\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    t.raw.push_back(m_text[i++]);
                }
            }
            else
            {
                while (i < m_text.size() && !isSpace(m_text[i]))
                    t.raw.push_back(m_text[i++]);
            }
            if (!replace(t.raw, t.text))
                return false;
            m_tokens.push_back(std::move(t));
        }
        return true;
    }

    // Scans raw once and appends inserted text without looking at it again, so a percent sign
    // inside a replacement value stays as it is.
    bool replace(const std::u16string& raw, std::u16string& out)
    {
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] != u'%')
            {
                out.push_back(raw[i]);
                continue;
            }
            size_t end = raw.find(u'%', i + 1);
            if (end == std::u16string::npos)
                return fail(u"unterminated %NAME% in '" + raw + u"'");
            std::u16string name = raw.substr(i + 1, end - i - 1);
            // The loop's own increment then steps past the closing percent sign. An empty name is
            // the pair %%, so 100%% gives 100%.
            i = end;
            if (name.empty())
            {
                out.push_back(u'%');
                continue;
            }
            const std::u16string* found = nullptr;
            // The first match wins if a name was added twice.
            for (const auto& r : m_replacements)
                if (_wcsicmp(r.first.c_str(), name.c_str()) == 0)
                {
                    found = &r.second;
                    break;
                }
            if (!found)
                return fail(u"no replacement for %" + name + u"%");
            out += *found;
        }
        return true;
    }

    static constexpr size_t kMaxDepth = 512;

    std::u16string_view m_text;
    const Replacements& m_replacements;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    size_t m_depth = 0;
    std::u16string m_error;
};
} // namespace

// Both kinds of failure leave out empty, not half filled. *error is written for a script that does
// not parse, not when memory runs out; a null error is allowed.
HRESULT parse(std::u16string_view text, const Replacements& replacements, std::vector<Root>& out, std::u16string* error)
{
    out.clear();
    try
    {
        Parser parser(text, replacements);
        if (parser.run(out))
            return S_OK;
        if (error)
            *error = parser.error();
        out.clear();
        return DISP_E_EXCEPTION;
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        return E_OUTOFMEMORY;
    }
}
} // namespace ATL::rgs
