// The LIKE matcher against a table matcher written apart from it: the input is a text and a pattern of
// UTF-16 units separated by U+FFFF, the first byte choosing case sensitivity. Sizes are bounded so the
// reference stays quick; the matcher itself must never take more than one pass per wildcard.
#include "dbdll/textutil.h"
#include "win/wide.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr char16_t kSingle = u'_', kMulti = u'%', kEscape = u'\\';
constexpr size_t kMaxUnits = 400;

char16_t upper(char16_t c) { return towupper(c); }

// match[i][j]: the first i pattern elements match the first j text characters.
bool referenceMatch(const std::u16string& text, const std::u16string& pattern, bool caseSensitive)
{
    struct Element { int kind; char16_t ch; }; // 0 literal, 1 one character, 2 any run
    std::vector<Element> p;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] == kEscape)
        {
            if (i + 1 < pattern.size())
                p.push_back({0, pattern[++i]});
        }
        else if (pattern[i] == kMulti)
            p.push_back({2, 0});
        else
            p.push_back({pattern[i] == kSingle ? 1 : 0, pattern[i]});
    }
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(text.size() + 1, 0));
    match[0][0] = 1;
    for (size_t i = 1; i <= p.size(); ++i)
        for (size_t j = 0; j <= text.size(); ++j)
        {
            const Element& e = p[i - 1];
            if (e.kind == 2)
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else if (j > 0)
            {
                const bool same = e.kind == 1 || (caseSensitive ? e.ch == text[j - 1] : upper(e.ch) == upper(text[j - 1]));
                match[i][j] = same && match[i - 1][j - 1];
            }
        }
    return match[p.size()][text.size()];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool caseSensitive = data[0] & 1;
    std::u16string units;
    for (size_t i = 1; i + 1 < size && units.size() < 2 * kMaxUnits; i += 2)
    {
        char16_t c;
        std::memcpy(&c, data + i, 2);
        units.push_back(c == 0 ? u'a' : c);
    }
    const size_t split = units.find(u'\xFFFF');
    const std::u16string text = units.substr(0, split);
    const std::u16string pattern = split == std::u16string::npos ? std::u16string() : units.substr(split + 1);
    const bool got = MatchLikePattern(text.c_str(), pattern.c_str(), caseSensitive, kSingle, kMulti, kEscape) != 0;
    if (got != referenceMatch(text, pattern, caseSensitive))
        std::abort();
    return 0;
}
