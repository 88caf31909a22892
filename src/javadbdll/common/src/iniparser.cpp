// IniParser: reading and looking up sections and keys of an INI file.
#include "javadbdll/common/src/iniparser.h"

#include "divir/file.h"
#include "divir/numconv.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <algorithm>
#include <cstdarg>

namespace
{
// Parses INI text into two parallel lists, section names and section contents, and answers lookups
// from them without touching the file again. load feeds each line through firstMarker and stores
// what it finds with addSection and setValue, so parsing and later edits share one path. Named
// lookups go through findSection, then findKey, and both compare names in the form normalizeKey
// gives them. A failed search yields notFound, which must be tested before the result is used as
// an index. The free functions at the end convert and format text independently of the parser.
constexpr int32_t notFound = -1;
constexpr int64_t integerUpperLimit = 2147483647;
constexpr uint32_t integerRadix = 10;
constexpr char16_t trueText[] = u"true";

// Where the first of '=', '[', '#' and ';' stands in the line, and which it is; npos when none does.
size_t firstMarker(const SWCharString& line, char16_t& marker)
{
    // The earliest marker alone decides what a line is: "path=a;b" is a key whose value is "a;b",
    // while "a;b=c" counts as a comment. Without a marker the caller's variable stays untouched.
    const std::u16string& text = line.str();
    size_t pos = text.find_first_of(u"=[#;");
    if (pos != std::u16string::npos)
        marker = text[pos];
    return pos;
}
} // namespace

IniParser::IniParser(const SWCharString& fileName) : m_fileName(fileName) {}

// Sections already in memory stay; only a later load reads from the new name.
void IniParser::setFileName(const SWCharString& fileName)
{
    m_fileName = fileName;
}

SWCharString IniParser::normalizeKey(const SWCharString& name) const
{
    SWCharString normalized = name;
    if (m_caseInsensitive)
        normalized.toLower();
    return normalized;
}

// Nothing is cleared first, so loading again merges into the sections already held. If reading
// fails midway, the result is false but the entries stored so far remain.
bool IniParser::load()
{
    SFile file;
    try
    {
        file.open(m_fileName, SFile::OpenMode::ReadOnly, SFile::ShareMode::DenyNone);
        // Keys that come before any header are filed under this empty name, and setValue creates
        // that section when the first one arrives.
        SWCharString sectionName;
        SWCharString line;
        while (file.readLine(line))
        {
            if (line.isEmpty())
                continue;
            char16_t marker = 0;
            size_t pos = firstMarker(line, marker);
            if (pos == SWCharString::npos)
                continue;
            if (marker == u'=')
            {
                SWCharString key = line.left(pos);
                SWCharString value = line.mid(pos + 1);
                key.trim();
                value.trim();
                // A line such as "key=" is dropped, so it neither creates the key nor blanks an
                // earlier value, and lookups fall back to their default.
                if (!key.isEmpty() && !value.isEmpty())
                    setValue(sectionName, key, value, true);
            }
            else if (marker == u'[')
            {
                // The last bracket closes the name, so "[a]b]" names the section "a]b" and text
                // after that bracket is ignored. A header without a closing bracket is skipped,
                // and the keys below it still go to the previous section.
                size_t close = line.str().rfind(u']');
                if (close == std::u16string::npos || close < pos)
                    continue;
                sectionName = line.mid(pos + 1, close - pos - 1);
                sectionName.trim();
                // A repeated header adds another entry, yet setValue finds the first match: "[A]
                // x=1 [a] y=2", one item per line, leaves x and y in section 0 and section 1
                // without keys.
                if (!sectionName.isEmpty())
                    addSection(sectionName);
            }
            // '#' or ';' first: a comment.
        }
        file.close();
    }
    catch (const SFileException&)
    {
        return false;
    }
    return !m_sections.empty();
}

int32_t IniParser::findSection(const SWCharString& name) const
{
    const SWCharString wanted = normalizeKey(name);
    for (size_t i = 0; i < m_sectionNames.size(); ++i)
        if (normalizeKey(m_sectionNames[i]) == wanted)
            return static_cast<int32_t>(i);
    return notFound;
}

int32_t IniParser::findKey(uint32_t section, const SWCharString& key) const
{
    // A notFound cast to unsigned becomes 4294967295 and is rejected here as out of range.
    if (section >= m_sections.size())
        return notFound;
    const SWCharString wanted = normalizeKey(key);
    const std::vector<SWCharString>& keys = m_sections[section].keys;
    for (size_t i = 0; i < keys.size(); ++i)
        if (normalizeKey(keys[i]) == wanted)
            return static_cast<int32_t>(i);
    return notFound;
}

SWCharString IniParser::getSectionName(uint32_t section) const
{
    return section < m_sectionNames.size() ? m_sectionNames[section] : SWCharString();
}

uint32_t IniParser::getKeyCount(uint32_t section) const
{
    return section < m_sections.size() ? static_cast<uint32_t>(m_sections[section].keys.size()) : 0;
}

uint32_t IniParser::getKeyCount(const SWCharString& section) const
{
    int32_t index = findSection(section);
    // A missing section and one without keys both answer 0.
    return index == notFound ? 0 : getKeyCount(static_cast<uint32_t>(index));
}

SWCharString IniParser::getValueAt(uint32_t section, uint32_t key, const SWCharString& defaultValue) const
{
    if (section >= m_sections.size() || key >= m_sections[section].values.size())
        return defaultValue;
    return m_sections[section].values[key];
}

bool IniParser::setValueAt(uint32_t section, uint32_t key, const SWCharString& value)
{
    if (section >= m_sections.size() || key >= m_sections[section].values.size())
        return false;
    m_sections[section].values[key] = value;
    return true;
}

SWCharString IniParser::getString(const SWCharString& section, const SWCharString& key,
                                  const SWCharString& defaultValue) const
{
    int32_t sectionIndex = findSection(section);
    if (sectionIndex == notFound)
        return defaultValue;
    int32_t keyIndex = findKey(static_cast<uint32_t>(sectionIndex), key);
    if (keyIndex == notFound)
        return defaultValue;
    return m_sections[sectionIndex].values[keyIndex];
}

int32_t IniParser::getInteger(const SWCharString& section, const SWCharString& key, int32_t defaultValue) const
{
    char16_t defaultText[16];
    formatWideString(defaultText, std::size(defaultText), u"%d", defaultValue);
    // A value that is not a decimal integer within 32 bits reads as the default.
    int32_t value = defaultValue;
    // The result of the conversion is ignored, so value has to start out as the default. A missing
    // key takes the same route, because getString then hands back the default as text.
    StringConvToInteger(getString(section, key, defaultText), value, 0, integerUpperLimit, integerRadix);
    return value;
}

double IniParser::getReal(const SWCharString& section, const SWCharString& key, double defaultValue) const
{
    // A value that is not a real number reads as the default.
    double value = defaultValue;
    if (!NeutralStringToReal(getString(section, key, NeutralString::FromNumber(defaultValue)), value, 0))
        return defaultValue;
    return value;
}

bool IniParser::getBool(const SWCharString& section, const SWCharString& key) const
{
    // Only the word "true", in any letter case, gives true; "1", "yes" and a missing key all give
    // false.
    return normalizeKey(getString(section, key, SWCharString())) == normalizeKey(trueText);
}

uint32_t IniParser::addSection(const SWCharString& name)
{
    // Both lists must grow together, since one index addresses the name and the contents.
    m_sections.emplace_back();
    m_sectionNames.push_back(name);
    return static_cast<uint32_t>(m_sections.size() - 1);
}

bool IniParser::setValue(const SWCharString& section, const SWCharString& key, const SWCharString& value,
                         bool create)
{
    int32_t sectionIndex = findSection(section);
    if (sectionIndex == notFound)
    {
        if (!create)
            return false;
        sectionIndex = static_cast<int32_t>(addSection(section));
    }
    // This reference is taken only after addSection, because growing m_sections may move its
    // elements and would leave an earlier reference dangling.
    Section& target = m_sections[sectionIndex];
    int32_t keyIndex = findKey(static_cast<uint32_t>(sectionIndex), key);
    if (keyIndex != notFound)
    {
        // A duplicate key keeps its position and first spelling; only the value changes, so the
        // last one read wins.
        target.values[keyIndex] = value;
        return true;
    }
    if (!create)
        return false;
    target.keys.push_back(key);
    target.values.push_back(value);
    return true;
}

std::string toNarrowString(const char16_t* text, int length)
{
    if (!text || length == 0)
        return std::string();
    // The first call only measures. With a length of -1 the count includes the terminator: "ab"
    // needs 3 bytes, and the last is removed below.
    int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), needed, nullptr, nullptr);
    if (length == -1)
        narrow.pop_back(); // the terminator was converted too
    return narrow;
}

SWCharString toWideString(const char* text, int length)
{
    if (!text || length == 0)
        return SWCharString();
    int needed = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (needed <= 0)
        return SWCharString();
    // Sized in UTF-16 units as measured by the first call, which can be fewer than the bytes in
    // text.
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), needed);
    if (length == -1)
        wide.pop_back();
    return SWCharString(std::move(wide));
}

int formatWideString(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // Nothing checks the arguments against the format, so their types must match it exactly;
    // capacity counts characters, including the terminator.
    int written = ::vswprintf(buffer, capacity, format, args);
    va_end(args);
    return written;
}
