// IniParser: a text file of [sections] and key=value lines, read whole into memory and answered by
// typed lookups. Sections and keys keep the order in which they were read or added; indexes are 0-based
// and a lookup that finds nothing answers -1. Names compare without letter case; stored names and
// values keep the case they were read in. No shared state: one parser is used by one thread at a time.
#pragma once

#include "divir/wcharstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniParser
{
public:
    explicit IniParser(const SWCharString& fileName);
    virtual ~IniParser() = default;

    void setFileName(const SWCharString& fileName);

    // Reads the file named by the file name; true when at least one section exists afterwards, false when
    // none does or the file cannot be read.
    bool load();

    int32_t findSection(const SWCharString& name) const;
    int32_t findKey(uint32_t section, const SWCharString& key) const;
    SWCharString getSectionName(uint32_t section) const;
    uint32_t getKeyCount(uint32_t section) const;
    uint32_t getKeyCount(const SWCharString& section) const;
    SWCharString getValueAt(uint32_t section, uint32_t key, const SWCharString& defaultValue) const;
    bool setValueAt(uint32_t section, uint32_t key, const SWCharString& value);

    SWCharString getString(const SWCharString& section, const SWCharString& key,
                           const SWCharString& defaultValue) const;
    int32_t getInteger(const SWCharString& section, const SWCharString& key, int32_t defaultValue) const;
    double getReal(const SWCharString& section, const SWCharString& key, double defaultValue) const;
    bool getBool(const SWCharString& section, const SWCharString& key) const;

    // Appends a section even when one of that name exists already; returns its index.
    uint32_t addSection(const SWCharString& name);
    // Sets an existing key's value; with create, adds a missing section (at the end) and/or key.
    bool setValue(const SWCharString& section, const SWCharString& key, const SWCharString& value,
                  bool create);

private:
    struct Section
    {
        std::vector<SWCharString> keys;
        std::vector<SWCharString> values; // values[i] belongs to keys[i]
    };

    SWCharString normalizeKey(const SWCharString& name) const;

    bool m_caseInsensitive = true;
    SWCharString m_fileName;
    std::vector<Section> m_sections;
    std::vector<SWCharString> m_sectionNames; // m_sectionNames[i] names m_sections[i]
};

// Wide text to the ANSI code page (UTF-8 here) and back; a length of -1 runs to the terminator, which is
// not copied. A null text gives the empty string.
std::string toNarrowString(const char16_t* text, int length = -1);
SWCharString toWideString(const char* text, int length = -1);

// printf-style formatting into a caller's buffer of capacity characters (the platform's swprintf): the
// length written, or -1 when the text did not fit (the buffer then holds the cut text, terminated).
int formatWideString(char16_t* buffer, size_t capacity, const char16_t* format, ...);
