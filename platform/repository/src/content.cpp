// Reader of the repository content file. Every line is checked as it is read; cross references (a
// level's field, an instance's LOV) are checked once the whole file is in, so sections may come in
// any order.
#include "repository/content.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace repository_content {
namespace {

// Turns the text of a repository content file into a Content and answers look-ups on it.
// Content::load reads the file and passes the text to parse, which feeds a ContentParser one line
// at a time; a header line opens a section and the key lines after it fill that section's entry.
// finish has to come last, as it checks the section still open, resolves the cross references and
// moves the Content out. A fault in the text ends the load with a ContentError that names the file
// and a line. The find methods return pointers into the Content's own maps, so these are good only
// as long as the Content is.
struct NamedValue
{
    const char* name;
    int32_t value;
};

constexpr NamedValue kFieldTypes[] = {
    {"int8s", 0},   {"int8u", 1},           {"int16s", 2},          {"int16u", 3},  {"int32s", 4},
    {"int32u", 5},  {"number", 6},          {"currency", 7},        {"boolean", 8}, {"date", 9},
    {"time", 10},   {"string", 11},         {"transientMemo", 12},  {"persistentMemo", 13},
    {"blob", 14},   {"dateTime", 15},       {"decimal", 16},        {"int64s", 17}, {"int64u", 18},
};

constexpr NamedValue kSortOrders[] = {{"none", 0}, {"ascending", 1}, {"descending", 2}};

bool equalNoCase(const std::string& a, const char* b)
{
    const std::string other(b);
    // The sizes are compared first because std::equal takes no end for the second range and would
    // read past it if that string were shorter.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char holds for bytes
               // above 127, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Writes value only on a match, so after false the caller's variable still has what it held
// before.
template <size_t N> bool lookUp(const NamedValue (&table)[N], const std::string& name, int32_t& value)
{
    for (const NamedValue& entry : table)
        if (equalNoCase(name, entry.name)) {
            value = entry.value;
            return true;
        }
    return false;
}

std::string trim(const std::string& text)
{
    // '\r' counts as blank because the file is read in binary mode, so lines ending in CR LF keep
    // the CR until here.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Splits at runs of white space, so no word is empty and a CUID cannot contain a blank.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

bool isHexDigest(const std::string& text)
{
    // 64 digits are the 32 bytes of a SHA-256 digest in hexadecimal; issues relies on this length
    // when it compares.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Reads one file's lines into a Content; the section being filled is remembered by kind and CUID.
class ContentParser
{
public:
    ContentParser(const std::filesystem::path& folder, const std::string& fileName) : m_folder(folder), m_fileName(fileName)
    {
    }

    void line(const std::string& raw)
    {
        // Blank and comment lines are counted before they are skipped, so the line in an error
        // matches the file. A '#' starts a comment only as the first character of the trimmed
        // line; later in a line it belongs to the value.
        ++m_line;
        const std::string text = trim(raw);
        if (text.empty() || text[0] == '#')
            return;
        if (text.front() == '[') {
            section(text);
            return;
        }
        // Only the first '=' separates, so "connection-attributes = a=b" gives the value "a=b".
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            fail("expected \"key = value\" or a [section]");
        // Keys are matched without case by lowering them here; values keep their case.
        const std::string key = lower(trim(text.substr(0, equals)));
        const std::string value = trim(text.substr(equals + 1));
        switch (m_kind) {
        // No break is needed after this case because fail does not return.
        case Kind::None: fail("\"" + key + "\" outside a section");
        case Kind::Token: tokenKey(key, value); break;
        // section has already made the entry for m_cuid, so the index operator finds it here and
        // adds nothing.
        case Kind::Field: fieldKey(m_content.m_fields[m_cuid], key, value); break;
        case Kind::Lov: lovKey(m_content.m_lovs[m_cuid], key, value); break;
        case Kind::Instance: instanceKey(m_content.m_instances[m_cuid], key, value); break;
        }
    }

    Content finish()
    {
        closeSection();
        m_line = 0;
        for (auto& [cuid, lov] : m_content.m_lovs) {
            std::set<std::string> levelFields;
            for (const Level& level : lov.levels) {
                if (!m_content.findField(level.field))
                    fail("LOV " + cuid + ": level field " + level.field + " is not a [field]");
                if (!levelFields.insert(level.field).second)
                    fail("LOV " + cuid + ": field " + level.field + " is a level twice");
                for (const std::string& described : level.descriptionFields)
                    if (!m_content.findField(described))
                        fail("LOV " + cuid + ": description field " + described + " is not a [field]");
            }
        }
        for (const auto& [cuid, instance] : m_content.m_instances) {
            // Each instance is entered in its LOV's list here, which is what newestInstance walks;
            // an instance section does not touch the LOV itself.
            auto lov = m_content.m_lovs.find(instance.lov);
            if (lov == m_content.m_lovs.end())
                fail("instance " + cuid + ": LOV " + instance.lov + " is not a [lov]");
            lov->second.instances.push_back(cuid);
        }
        // The Content is moved out, so the parser must not be used after this.
        return std::move(m_content);
    }

private:
    enum class Kind { None, Token, Field, Lov, Instance };

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ContentError(m_fileName + ":" + std::to_string(m_line) + ": " + what);
    }

    void section(const std::string& text)
    {
        // The previous section has to be closed first: its check needs m_cuid and m_seen, which
        // are overwritten below.
        closeSection();
        if (text.back() != ']')
            fail("a section header ends with \"]\"");
        // Drops the two brackets: "[field abc]" has 11 characters, and the 9 from position 1 are
        // "field abc".
        const std::vector<std::string> parts = words(text.substr(1, text.size() - 2));
        // A [token] section has no CUID and may come more than once; its digests are added to one
        // list.
        if (parts.size() == 1 && parts[0] == "token") {
            m_kind = Kind::Token;
            return;
        }
        if (parts.size() != 2)
            fail("expected [token], [field CUID], [lov CUID] or [instance CUID]");
        m_cuid = parts[1];
        m_seen.clear();
        // One CUID may not be used twice, not even for two different kinds. This is looked up
        // before the entry is made below, since afterwards the CUID would be found in any case.
        const bool known = m_content.m_fields.count(m_cuid) || m_content.m_lovs.count(m_cuid) ||
                           m_content.m_instances.count(m_cuid);
        if (parts[0] == "field")
            m_kind = Kind::Field;
        else if (parts[0] == "lov")
            m_kind = Kind::Lov;
        else if (parts[0] == "instance")
            m_kind = Kind::Instance;
        else
            fail("unknown section kind \"" + parts[0] + "\"");
        if (known)
            fail("CUID " + m_cuid + " is given twice");
        if (m_kind == Kind::Field)
            m_content.m_fields[m_cuid].cuid = m_cuid;
        else if (m_kind == Kind::Lov)
            m_content.m_lovs[m_cuid].cuid = m_cuid;
        else
            m_content.m_instances[m_cuid].cuid = m_cuid;
        m_sectionLine = m_line;
    }

    // The keys a section must have, checked when the next section starts or the file ends.
    void closeSection()
    {
        // Throws by itself instead of calling fail, because m_line already stands at the next
        // header or is past the end; the error should name the header of the section that lacks
        // the key.
        const auto require = [&](std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                if (!m_seen.count(key))
                    throw ContentError(m_fileName + ":" + std::to_string(m_sectionLine) + ": [" + m_cuid +
                                       "] lacks \"" + key + "\"");
        };
        // A key counts as present even if its value is empty, since once records it before the
        // value is looked at. "type", "length" or "description" may be missing, and the field then
        // keeps its defaults.
        if (m_kind == Kind::Field)
            require({"name", "table", "column"});
        else if (m_kind == Kind::Lov)
            require({"name", "database"});
        else if (m_kind == Kind::Instance)
            require({"lov", "end-time"});
        m_kind = Kind::None;
    }

    void once(const std::string& key)
    {
        // "level" may repeat, one line for each level of the LOV, so it is not recorded; other
        // keys of a section may appear once.
        if (key != "level" && key != "sha256" && !m_seen.insert(key).second)
            fail("\"" + key + "\" is given twice");
    }

    int32_t number(const std::string& value) const
    {
        size_t used = 0;
        long long parsed = 0;
        try {
            parsed = std::stoll(value, &used, 10);
        } catch (const std::exception&) {
            // Reached both for text that is no number and for one too large for long long.
            fail("\"" + value + "\" is not a number");
        }
        // stoll stops at the first character it cannot use: "12x" gives 12 with used 2 of 3, and
        // is refused. 3000000000 fits long long but not 32 bits, and is refused too.
        if (used != value.size() || parsed < INT32_MIN || parsed > INT32_MAX)
            fail("\"" + value + "\" is not a 32-bit number");
        return static_cast<int32_t>(parsed);
    }

    void tokenKey(const std::string& key, const std::string& value)
    {
        if (key != "sha256")
            fail("a [token] section holds only \"sha256\" entries");
        if (!isHexDigest(value))
            fail("a token digest is 64 hexadecimal digits");
        // Kept in lower case because tokenDigest writes lower case and issues compares the bytes.
        m_content.m_tokenDigests.push_back(lower(value));
    }

    void fieldKey(Field& field, const std::string& key, const std::string& value)
    {
        once(key);
        if (key == "name")
            field.name = value;
        else if (key == "description")
            field.description = value;
        else if (key == "heading")
            field.heading = value;
        else if (key == "table")
            field.table = value;
        else if (key == "column")
            field.column = value;
        else if (key == "type") {
            if (!parseFieldType(value, field.type))
                fail("unknown field type \"" + value + "\"");
        } else if (key == "length") {
            field.length = number(value);
            if (field.length < 0)
                fail("a length is not negative");
        } else
            fail("unknown field key \"" + key + "\"");
        if ((key == "name" || key == "table" || key == "column") && value.empty())
            fail("\"" + key + "\" is empty");
    }

    void lovKey(Lov& lov, const std::string& key, const std::string& value)
    {
        once(key);
        if (key == "name")
            lov.name = value;
        else if (key == "description")
            lov.description = value;
        else if (key == "database") {
            if (value.empty())
                fail("\"database\" is empty");
            const std::filesystem::path path(value);
            // A relative path is taken from the content file's folder, not the working directory:
            // with the folder /srv/lov, "../data/a.db" becomes /srv/data/a.db. The path is tidied
            // as text only, so the database need not exist yet.
            lov.database = (path.is_absolute() ? path : m_folder / path).lexically_normal();
        } else if (key == "connection-kind")
            lov.connectionKind = number(value);
        else if (key == "connection-attributes")
            lov.connectionAttributes = value;
        else if (key == "file")
            lov.file = value;
        else if (key == "level") {
            // "F1 descending F2 F3" gives the level field F1, the sort 2 and the description
            // fields F2 and F3. The order of the "level" lines is the order of the levels.
            const std::vector<std::string> parts = words(value);
            if (parts.size() < 2)
                fail("a level is \"FIELD-CUID SORT [DESCRIPTION-FIELD-CUID ...]\"");
            Level level;
            level.field = parts[0];
            if (!parseSortOrder(parts[1], level.sort))
                fail("unknown sort order \"" + parts[1] + "\"");
            level.descriptionFields.assign(parts.begin() + 2, parts.end());
            lov.levels.push_back(std::move(level));
        } else
            fail("unknown lov key \"" + key + "\"");
    }

    void instanceKey(Instance& instance, const std::string& key, const std::string& value)
    {
        once(key);
        if (key == "lov")
            instance.lov = value;
        else if (key == "status")
            instance.scheduleStatus = number(value);
        else if (key == "end-time")
            instance.endTime = value;
        else if (key == "file")
            instance.file = value;
        else
            fail("unknown instance key \"" + key + "\"");
    }

    std::filesystem::path m_folder;
    std::string m_fileName;
    size_t m_line = 0;
    size_t m_sectionLine = 0;
    Kind m_kind = Kind::None;
    std::string m_cuid;
    // The keys met so far in the open section; once fills it and closeSection checks it.
    std::set<std::string> m_seen;
    Content m_content;
};

Content Content::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ContentError(file.string() + ":0: cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // The path is made absolute before its parent is taken, as a bare file name has an empty
    // parent.
    return parse(text.str(), std::filesystem::absolute(file).parent_path(), file.string());
}

Content Content::parse(const std::string& text, const std::filesystem::path& folder, const std::string& fileName)
{
    ContentParser parser(folder, fileName);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        parser.line(line);
    return parser.finish();
}

const Lov* Content::findLov(const std::string& cuid) const
{
    auto found = m_lovs.find(cuid);
    return found == m_lovs.end() ? nullptr : &found->second;
}

const Field* Content::findField(const std::string& cuid) const
{
    auto found = m_fields.find(cuid);
    return found == m_fields.end() ? nullptr : &found->second;
}

const Instance* Content::findInstance(const std::string& cuid) const
{
    auto found = m_instances.find(cuid);
    return found == m_instances.end() ? nullptr : &found->second;
}

const Instance* Content::newestInstance(const std::string& lovCuid) const
{
    const Lov* lov = findLov(lovCuid);
    if (!lov)
        return nullptr;
    const Instance* newest = nullptr;
    for (const std::string& cuid : lov->instances) {
        const Instance* instance = findInstance(cuid);
        // Times are compared as strings, which gives the order in time only if they share a format
        // with fixed widths: "9" is greater than "10". On equal times the later one in the list
        // wins. findInstance cannot fail here, as finish filled the list from m_instances.
        if (!newest || instance->endTime >= newest->endTime)
            newest = instance;
    }
    return newest;
}

bool Content::issues(const std::string& token) const
{
    const std::string digest = tokenDigest(token);
    bool issued = false;
    // Goes through all digests without stopping at a match, and CRYPTO_memcmp takes the same time
    // wherever the bytes differ, so the duration does not tell how close a token came. Reading
    // digest.size() bytes of known stays in range because tokenKey admits only 64 digits. Without
    // any digest no token is accepted.
    for (const std::string& known : m_tokenDigests)
        issued |= CRYPTO_memcmp(known.data(), digest.data(), digest.size()) == 0;
    return issued;
}

std::string tokenDigest(const std::string& token)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 is not available");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // The high four bits come first: the byte 0xA7 becomes "a7".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

bool parseFieldType(const std::string& name, int32_t& type)
{
    return lookUp(kFieldTypes, name, type);
}

bool parseSortOrder(const std::string& name, int32_t& sort)
{
    return lookUp(kSortOrders, name, sort);
}

} // namespace repository_content
