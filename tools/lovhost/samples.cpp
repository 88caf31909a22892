// The sample lists of values.
#include "samples.h"

#include "reportengine/connectioninfo.h"
#include "reportengine/database.h"

#include "atl/bstr.h"
#include "win/codepage.h"

#include <stdexcept>

namespace lovhost
{
namespace
{
// Builds the sample lists of values as engine objects, and reads level names out of such a tree.
// makeSample picks the level descriptions by name; build creates the query definition, gives it
// one table through addTable, and links a node per level, with Child leading to the next level and
// Sibling to the descriptions. levelsOf follows the same links from a root node. Failed engine
// calls become std::runtime_error in check, so a caller gets a complete sample or an exception.
constexpr DWORD kContext = 23;

void check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string("cannot make the sample: ") + what);
}

template <class I>
CComPtr<I> create(REFCLSID clsid, const char* what)
{
    CComPtr<I> object;
    check(object.CoCreateInstance(clsid, nullptr, kContext), what);
    return object;
}

struct Level
{
    const char16_t* name;   // the level's name, as the host shows it and names it in a context
    const char16_t* column; // the table's field
    KtFieldValueTypeEnum type;
    LOVDSSortOrderEnum order;
    // May be empty. build gives each entry a 32-bit integer field without sorting, so a column
    // listed here has to hold such numbers.
    std::vector<std::pair<const char16_t*, const char16_t*>> descriptions; // name, column
};

// Adds one table whose alias equals its name, with a connection to the given database file.
// dbField must be called with the same table name, as build does, for the fields to belong to this
// table.
void addTable(IVELQueryDefinition* definition, const char16_t* table, const std::string& file)
{
    CComPtr<IVELTables> tables;
    check(definition->get_Tables(&tables), "tables");
    CComPtr<IVELTable> t = create<IVELTable>(CLSID_VELTable, "table");
    check(t->put_Name(CComBSTR(table)), "table");
    check(t->put_Alias(CComBSTR(table)), "table");
    CComPtr<IVELConnectionInfo> connection = create<IVELConnectionInfo>(CLSID_VELConnectionInfo, "connection");
    CComPtr<IVELPropertyBag> attributes;
    check(connection->get_Attributes(&attributes), "connection");
    check(attributes->put_StringValue(CComBSTR(u"Database DLL"), CComBSTR(u"sqlite")), "connection");
    check(attributes->put_StringValue(CComBSTR(u"Server Name"), CComBSTR(u"localhost")), "connection");
    check(attributes->put_StringValue(CComBSTR(u"Database Name"), CComBSTR(win::fromUtf8(file).c_str())),
          "connection");
    check(t->put_ConnectionInfo(connection), "table");
    check(tables->Add(t), "tables");
}

CComPtr<IVELField> dbField(const char16_t* table, const char16_t* column, KtFieldValueTypeEnum type)
{
    CComPtr<IVELDBField> field = create<IVELDBField>(CLSID_VELDBField, "field");
    check(field->put_Name(CComBSTR(column)), "field");
    check(field->put_TableName(CComBSTR(table)), "field");
    check(field->put_Type(type), "field");
    return CComPtr<IVELField>(field);
}

// Makes a node that is not yet linked to others; build sets its Child and Sibling.
CComPtr<ILOVField> node(const char16_t* name, IVELField* field, LOVDSSortOrderEnum order)
{
    CComPtr<ILOVField> n = create<ILOVField>(CLSID_LOVField, "level");
    check(n->put_Name(CComBSTR(name)), "level");
    check(n->put_Field(field), "level");
    check(n->put_SortOrder(order), "level");
    return n;
}

SampleLov build(const char16_t* name, const char16_t* description, const char16_t* table, const std::string& file,
                const std::vector<Level>& levels)
{
    SampleLov lov;
    lov.name = name;
    lov.description = description;
    lov.definition = create<IVELQueryDefinition>(CLSID_VELQueryDefinition, "query definition");
    addTable(lov.definition, table, file);
    // The node of the previous level. It is null only on the first pass, where the new node
    // becomes the root of the schema instead of a child.
    CComPtr<ILOVField> above;
    for (const Level& level : levels)
    {
        CComPtr<ILOVField> n = node(level.name, dbField(table, level.column, level.type), level.order);
        std::vector<std::u16string> names{level.name};
        // Moves along the chain, so each description hangs on the one before it and not on the
        // level itself; setting the level's Sibling again would replace the earlier one.
        CComPtr<ILOVField> last = n;
        for (const auto& [descriptionName, column] : level.descriptions)
        {
            CComPtr<ILOVField> d = node(descriptionName, dbField(table, column, int32sField), LOVDSSortOrderNoSort);
            check(last->put_Sibling(d), "description");
            last = d;
            names.push_back(descriptionName);
        }
        if (above)
            check(above->put_Child(n), "level");
        else
            lov.schema = n;
        above = n;
        // The names were collected in the order of the sibling chain, so an entry's position is
        // also its column. For City this is City, then Population.
        lov.levels.push_back(std::move(names));
    }
    return lov;
}
} // namespace

std::vector<std::vector<std::u16string>> levelsOf(ILOVField* root)
{
    std::vector<std::vector<std::u16string>> levels;
    // A document can describe a cyclic tree: a level met again ends the walk.
    std::vector<ILOVField*> seen;
    for (CComPtr<ILOVField> level = root; level && levels.size() < 100;)
    {
        std::vector<std::u16string> names;
        // The first node is the level itself, so each entry has at least one name. Reading stops
        // at 100 names.
        for (CComPtr<ILOVField> n = level; n && names.size() < 100;)
        {
            CComBSTR name;
            check(n->get_Name(&name), "level name");
            names.emplace_back(name ? name.m_str : u"");
            CComPtr<ILOVField> next;
            check(n->get_Sibling(&next), "description");
            n = next;
        }
        levels.push_back(std::move(names));
        CComPtr<ILOVField> child;
        // The child is read from the level's own node, where build sets it, and not from the last
        // sibling.
        check(level->get_Child(&child), "level");
        level = child;
    }
    // A null root gives an empty list, which run reports as a source without levels.
    return levels;
}

// Must be kept in step with the names that makeSample compares; its error message lists them from
// here.
const char* sampleNames() { return "geo, shops"; }

// The order of the entries is the order of the levels: geo yields Country, then Region, then City
// with its Population. The folder is joined to the file name with a slash, and the name must match
// exactly.
SampleLov makeSample(const std::string& name, const std::string& folder)
{
    if (name == "geo")
        return build(u"geo", u"Cities by country and region", u"city", folder + "/geo.db",
                     {{u"Country", u"country", stringField, LOVDSSortOrderAscending, {}},
                      {u"Region", u"region", stringField, LOVDSSortOrderAscending, {}},
                      {u"City", u"city", stringField, LOVDSSortOrderAscending, {{u"Population", u"population"}}}});
    if (name == "shops")
        return build(u"shops", u"Shops by country and city, one sales channel", u"shop", folder + "/sales.db",
                     {{u"Country", u"country", stringField, LOVDSSortOrderAscending, {}},
                      {u"City", u"city", stringField, LOVDSSortOrderAscending, {}},
                      {u"Shop", u"shop", stringField, LOVDSSortOrderDescending, {}}});
    throw std::runtime_error("no sample named " + name + " (there are: " + sampleNames() + ")");
}
} // namespace lovhost
