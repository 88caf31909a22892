// The repository's content, read from a text file a person writes (format: platform/repository/README.md):
// the LOV objects with their levels, the field objects they name, the instances of each LOV and the
// logon tokens the repository issues. No COM here: the repository SDK and the Java server both read it.
// A Content is immutable once loaded and may be shared between threads; the pointers it hands out live
// as long as it does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace repository_content {

// A load that fails says where: "<file>:<line>: <what>" (line 0 for a failure of the whole file).
class ContentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A field object: one LOV level or one description field shown beside a level.
struct Field
{
    std::string cuid;
    std::string name;        // the field's name, as the LOV shows it
    std::string description; // may be empty
    std::string heading;     // heading text; may be empty
    std::string table;       // the database table the field reads from
    std::string column;      // the table's column
    int32_t type = 11;       // KtFieldValueTypeEnum (11: string)
    int32_t length = 0;
};

// One level of an LOV, in level order.
struct Level
{
    std::string field;                          // CUID of the level's field object
    int32_t sort = 1;                           // LOVDSSortOrderEnum (0 none, 1 ascending, 2 descending)
    std::vector<std::string> descriptionFields; // CUIDs of the fields shown beside the level
};

// A stored instance of an LOV: the page server reads the LOV's values from the newest one.
struct Instance
{
    std::string cuid;
    std::string lov;            // CUID of the LOV it belongs to
    int32_t scheduleStatus = 1; // 1: completed successfully
    std::string endTime;        // ISO 8601 text; the newest instance has the greatest
    std::string file;           // the instance's stored file name
};

struct Lov
{
    std::string cuid;
    std::string name;
    std::string description;
    std::filesystem::path database; // the SQLite file, absolute
    int32_t connectionKind = 3;
    std::string connectionAttributes;
    std::string file; // the LOV's stored file name; empty when it has none
    std::vector<Level> levels;
    std::vector<std::string> instances; // CUIDs, in file order
};

class Content
{
public:
    // Reads and checks a content file; throws ContentError.
    static Content load(const std::filesystem::path& file);
    static Content parse(const std::string& text, const std::filesystem::path& folder,
                         const std::string& fileName = "<text>");

    const Lov* findLov(const std::string& cuid) const;
    const Field* findField(const std::string& cuid) const;
    const Instance* findInstance(const std::string& cuid) const;
    // The newest instance of an LOV (greatest end time, the later one in the file on a tie), or null.
    const Instance* newestInstance(const std::string& lovCuid) const;

    // Whether the repository issued this logon token (the file keeps only the tokens' SHA-256 digests).
    bool issues(const std::string& token) const;

    const std::map<std::string, Lov>& lovs() const { return m_lovs; }
    const std::map<std::string, Field>& fields() const { return m_fields; }
    const std::map<std::string, Instance>& instances() const { return m_instances; }

private:
    friend class ContentParser;

    std::map<std::string, Lov> m_lovs;
    std::map<std::string, Field> m_fields;
    std::map<std::string, Instance> m_instances;
    std::vector<std::string> m_tokenDigests; // lower-case hexadecimal
};

// Lower-case hexadecimal SHA-256 of a text: what a content file's token entry holds.
std::string tokenDigest(const std::string& token);

// The names the file uses for field types and sort orders.
bool parseFieldType(const std::string& name, int32_t& type);
bool parseSortOrder(const std::string& name, int32_t& sort);

} // namespace repository_content
