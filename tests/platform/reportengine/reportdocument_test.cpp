/*
 * Runs a report document against a small SQLite file and checks the rows, counts and error codes
 * that come back. Each fixture test writes its data with exec, makes a document, adds tables
 * through the database controller, adds groups with a sort direction, and only then asks the
 * rowset controller for a cursor or rowset. That order matters, since the groups are built from
 * the fields of a table already added. The fixture's path is the shared state: SQLite writes
 * through it and the tables carry it as their Database Name. A separate test walks a composite
 * cursor built from in-memory batches, with no database.
 */
#include "reportengine/classes.h"
#include "reportengine/grouppath.h"
#include "reportengine/querydefinition.h"
#include "reportengine/reportdocument.h"
#include "reportengine/rowset.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/serializer.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "win/codepage.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Returns a null pointer when creation fails. The check is EXPECT and not ASSERT because gtest's
// ASSERT macros leave with a plain return, which does not compile in a function that returns a
// value.
template <class I>
CComPtr<I> create(REFCLSID clsid)
{
    reportengine::linkReportEngineClasses();
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, 23), S_OK);
    return object;
}

// Writes two lower-case digits per byte, high half first: 0x3a gives 3 from the shift and 10 from
// the mask, so "3a". The result is twice as long as size and fits between the quotes of an SQL
// X'..' blob literal.
std::string hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// A database file of its own per test: cities with their region and country, and what the test adds.
class ReportDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name together keep test processes that run side by side out
        // of each other's files.
        m_dir = std::filesystem::temp_directory_path() /
                ("reportdocument-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "geo.db").string();
        // Several expected values below depend on these eight rows: Canada/West occurs three
        // times, once with a null name, France/Sud occurs twice, and the largest population is
        // 2794. Change a row and those tests have to change with it.
        exec("CREATE TABLE city(country TEXT, region TEXT, name TEXT, population INTEGER);"
             "INSERT INTO city VALUES ('Canada','West','Vancouver',675),('Canada','West','Victoria',92),"
             "('Canada','East','Toronto',2794),('Canada','East','Ottawa',1017),('France','Nord','Lille',234),"
             "('France','Sud','Nice',342),('France','Sud','Marseille',870),('Canada','West',NULL,1);"
             "CREATE TABLE country(code TEXT, name TEXT);"
             "INSERT INTO country VALUES ('CA','Canada'),('FR','France');");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Opens a connection of its own and closes it again, so the statements are finished and on
    // disk before the engine opens the same file. Several statements may go in one string. A
    // failed open ends only this helper, and the calling test carries on.
    void exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // SQLite leaves error null on success, hence the test before it is streamed. Passing null
        // to sqlite3_free is harmless.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Creates the engine_logon table with one user, which makes the database ask for a logon. The
    // password itself is not stored, only its PBKDF2 hash with the salt and the iteration count.
    // Call it at most once per test, because a second CREATE TABLE would fail.
    void declareLogon(const std::string& user, const std::string& password)
    {
        // The literal is 17 bytes long with its terminator, but only 16 are hashed and only 16 are
        // stored. The two lengths have to agree, or the right password would no longer match.
        const unsigned char salt[] = "0123456789abcdef";
        unsigned char hash[32];
        // The 1000 rounds here are repeated as the iterations value in the row below. Whoever
        // recomputes the hash from the row needs the same number, so change both together.
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, 1000, EVP_sha256(), 32, hash);
        exec("CREATE TABLE engine_logon(user_name TEXT, salt BLOB, password_hash BLOB, iterations INTEGER);"
             "INSERT INTO engine_logon VALUES ('" + user + "', X'" + hex(salt, 16) + "', X'" + hex(hash, 32) +
             "', 1000);");
    }

    // Builds a table that is not yet part of a document; addTable does that. Name and alias are
    // the same, so a join can refer to the table by the one name. The empty default user and
    // password suit a database without engine_logon.
    CComPtr<IVELTable> table(const OLECHAR* name, const char* user = "", const char* password = "")
    {
        CComPtr<IVELTable> t = create<IVELTable>(CLSID_VELTable);
        t->put_Name(CComBSTR(name));
        t->put_Alias(CComBSTR(name));
        CComPtr<IVELConnectionInfo> c = create<IVELConnectionInfo>(CLSID_VELConnectionInfo);
        c->put_UserName(CComBSTR(win::fromUtf8(user).c_str()));
        c->put_Password(CComBSTR(win::fromUtf8(password).c_str()));
        CComPtr<IVELPropertyBag> attributes;
        c->get_Attributes(&attributes);
        // The path goes into the bag that the connection info already owns, so no new bag has to
        // be made or put back.
        attributes->put_StringValue(CComBSTR(u"Database Name"), CComBSTR(win::fromUtf8(m_path).c_str()));
        t->put_ConnectionInfo(c);
        return t;
    }

    // Sets the engine location before NewReport and returns a report that has no tables or groups
    // yet. Both checks are EXPECT because the function returns a value.
    CComPtr<IVELReportDocument> document()
    {
        CComPtr<IVELReportDocument> doc = create<IVELReportDocument>(CLSID_VELReportDocument);
        EXPECT_EQ(doc->put_EngineLocation(CComBSTR(kEngineLocationInProcess)), S_OK);
        EXPECT_EQ(doc->NewReport(), S_OK);
        return doc;
    }

    // Searches the table's fields one by one for an exact, case-sensitive name. Call it after
    // addTable, as the tests here do, since table() puts in no fields itself. A missing name is
    // recorded as a failure and gives null, which the caller then passes on.
    static CComPtr<IVELField> field(IVELTable* t, const OLECHAR* name)
    {
        CComPtr<IVELFields> fields;
        t->get_Fields(&fields);
        LONG count = 0;
        fields->get_Count(&count);
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IVELField> f;
            fields->get_Item(i, &f);
            CComBSTR n;
            f->get_Name(&n);
            if (std::u16string(n) == name)
                return f;
        }
        ADD_FAILURE() << "no field " << win::toUtf8(name);
        return nullptr;
    }

    // Adds one grouping level below those already there, so the order of the calls is the order of
    // the levels. A failed ASSERT leaves only this helper; the test goes on without the group.
    static void addGroup(IVELReportDocument* doc, IVELField* condition, LONG direction = kSortAscending)
    {
        CComPtr<IVELDataDefinitionController> dd;
        ASSERT_EQ(doc->get_DataDefinitionController(&dd), S_OK);
        CComPtr<IVELGroupController> groups;
        dd->get_GroupController(&groups);
        CComPtr<IVELGroup> group = create<IVELGroup>(CLSID_VELGroup);
        group->put_ConditionField(condition);
        // Add writes the new group's position here, and the sort controller is then addressed by
        // that same position. The direction can therefore be set only after the group has been
        // added.
        LONG index = -1;
        ASSERT_EQ(groups->Add(-1, group, &index), S_OK);
        CComPtr<IVELSortController> sorts;
        dd->get_SortController(&sorts);
        ASSERT_EQ(sorts->SetSortDirection(CComVariant(index), direction), S_OK);
    }

    // The first column of every row for the path's chosen values.
    static HRESULT rows(IVELReportDocument* doc, std::vector<const char16_t*> chosen, IVELField* column,
                        std::vector<std::u16string>& out)
    {
        // The chosen list is flat, a field name followed by its value, and each pair becomes one
        // path element. {country, Canada, region, West} gives two elements, at i = 0 and i = 2. An
        // empty list gives an empty path, and an odd last entry is dropped by the i + 1 test.
        CComPtr<IVELGroupPath> path = create<IVELGroupPath>(CLSID_VELGroupPath);
        for (size_t i = 0; i + 1 < chosen.size(); i += 2)
            path->Add(CComVariant(reportengine::groupPathElement(chosen[i], chosen[i + 1]).c_str()));
        CComPtr<IVELRowsetMetaData> meta = create<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
        CComPtr<IVELFields> fields = create<IVELFields>(CLSID_VELFields);
        fields->Add(column);
        meta->put_Fields(fields);
        CComPtr<IVELRowsetController> rowsets;
        doc->get_RowsetController(&rowsets);
        CComPtr<IVELCursor> cursor;
        // The result is handed back and not asserted, because one test expects a refusal here. On
        // failure nothing has been added to out.
        HRESULT hr = rowsets->CreateRowsetCursor(path, meta, 0, &cursor);
        if (FAILED(hr))
            return hr;
        VARIANT_BOOL more = VARIANT_FALSE;
        // The cursor starts before the first record, so MoveNext has to come before the first
        // read. The loop ends when more turns false, or on an error, which this helper does not
        // report.
        while (SUCCEEDED(cursor->MoveNext(&more)) && more)
        {
            CComPtr<IVELRecord> record;
            cursor->get_CurrentRecord(&record);
            CComVariant value;
            record->get_Value(0, &value);
            // Any value other than null is read as a string, so the column must be a text column;
            // an integer one such as population needs its own reading code. Values are appended,
            // so a caller that reuses out clears it first.
            out.push_back(value.vt == VT_NULL ? u"(null)" : std::u16string(value.bstrVal));
        }
        return S_OK;
    }

    // Returns the result unasserted, so that tests can check refused logons and unknown tables as
    // well as success.
    static HRESULT addTable(IVELReportDocument* doc, IVELTable* t)
    {
        CComPtr<IVELDatabaseController> db;
        doc->get_DatabaseController(&db);
        return db->AddTable(t, CComVariant());
    }

    std::filesystem::path m_dir;
    // The narrow form of the database path. SQLite opens it directly, and table() converts it to
    // UTF-16 for the connection attribute.
    std::string m_path;
};

using Rows = std::vector<std::u16string>;

// The number of chosen values decides which level is read: none gives countries, one gives the
// regions of that country, two give the names in that region.
TEST_F(ReportDocumentTest, LevelsNarrowByTheChosenValuesAndSortAsAsked)
{
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    ASSERT_EQ(addTable(doc, city), S_OK);
    addGroup(doc, field(city, u"country"));
    addGroup(doc, field(city, u"region"), kSortDescending);
    addGroup(doc, field(city, u"name"));
    // The options are fetched, changed and handed back through ModifyReportOptions before the
    // first rowset is asked for.
    CComPtr<IVELReportOptions> options;
    doc->get_ReportOptions(&options);
    options->put_DistinctRows(VARIANT_TRUE);
    options->put_SkipNullGroupValues(VARIANT_TRUE);
    doc->ModifyReportOptions(options);

    Rows out;
    ASSERT_EQ(rows(doc, {}, field(city, u"country"), out), S_OK);
    EXPECT_EQ(out, (Rows{u"Canada", u"France"}));
    out.clear();
    ASSERT_EQ(rows(doc, {u"country", u"Canada"}, field(city, u"region"), out), S_OK);
    // Three Canadian rows lie in West and two in East. Distinct rows fold them to one each, and
    // the descending sort puts West first.
    EXPECT_EQ(out, (Rows{u"West", u"East"}));
    out.clear();
    ASSERT_EQ(rows(doc, {u"country", u"Canada", u"region", u"West"}, field(city, u"name"), out), S_OK);
    EXPECT_EQ(out, (Rows{u"Vancouver", u"Victoria"})); // the null name is skipped
}

// Pasted between quotes, the chosen value would turn the condition into country = 'x' OR '1'='1',
// which holds for every row and would return names. Bound as a value it is just an odd country
// name that no row has, so the call succeeds with no rows.
TEST_F(ReportDocumentTest, ChosenValuesAreBoundNeverPastedIntoTheQuery)
{
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    ASSERT_EQ(addTable(doc, city), S_OK);
    addGroup(doc, field(city, u"country"));
    addGroup(doc, field(city, u"name"));
    Rows out;
    ASSERT_EQ(rows(doc, {u"country", u"x' OR '1'='1"}, field(city, u"name"), out), S_OK);
    EXPECT_TRUE(out.empty());
}

// Sorting comes before cutting: the three records kept are the largest populations, 2794, 1017 and
// 870, and not the first three rows of the table.
TEST_F(ReportDocumentTest, MaximumRecordsCutsTheRowset)
{
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    ASSERT_EQ(addTable(doc, city), S_OK);
    addGroup(doc, field(city, u"population"), kSortDescending);
    CComPtr<IVELReportOptions> options;
    doc->get_ReportOptions(&options);
    options->put_MaxRecordsToRead(3);
    doc->ModifyReportOptions(options);
    CComPtr<IVELGroupPath> path = create<IVELGroupPath>(CLSID_VELGroupPath);
    // No fields are put into the metadata, yet column 0 below holds the population, the field the
    // report is grouped by.
    CComPtr<IVELRowsetMetaData> meta = create<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
    CComPtr<IVELRowsetController> rowsets;
    doc->get_RowsetController(&rowsets);
    CComPtr<IVELCursor> cursor;
    ASSERT_EQ(rowsets->CreateRowsetCursor(path, meta, 0, &cursor), S_OK);
    LONG count = 0;
    // The count is already there before the first MoveNext, and it is the cut number, 3, not the 8
    // rows in the table.
    cursor->get_RecordCount(&count);
    EXPECT_EQ(count, 3);
    VARIANT_BOOL more = VARIANT_FALSE;
    cursor->MoveNext(&more);
    CComPtr<IVELRecord> record;
    cursor->get_CurrentRecord(&record);
    CComVariant top;
    record->get_Value(0, &top);
    // The type is checked before lVal is read: an integer column has to arrive as a number and not
    // as text.
    EXPECT_EQ(top.vt, VT_I4);
    EXPECT_EQ(top.lVal, 2794);
}

// Once engine_logon exists, an empty logon is refused too, although the same empty logon opens the
// databases of the other tests.
TEST_F(ReportDocumentTest, DeclaredLogonIsCheckedAndAWrongOneRefused)
{
    declareLogon("reader", "s3cret");
    struct Case
    {
        const char* user;
        const char* password;
        HRESULT expected;
    };
    // After the right pair come a wrong password, no logon at all, and an unknown user with a
    // password that is valid for someone else. All three fail with the same code, so the caller is
    // not told which part was wrong.
    const Case cases[] = {{"reader", "s3cret", S_OK},
                          {"reader", "wrong", KTENGINE_E_LOGONFAILED},
                          {"", "", KTENGINE_E_LOGONFAILED},
                          {"other", "s3cret", KTENGINE_E_LOGONFAILED}};
    for (const Case& c : cases)
    {
        // A new document for each case, so the accepted first logon cannot influence the refusals
        // after it.
        CComPtr<IVELReportDocument> doc = document();
        EXPECT_EQ(addTable(doc, table(u"city", c.user, c.password)), c.expected) << c.user << "/" << c.password;
    }
}

TEST_F(ReportDocumentTest, MissingDatabaseIsALogonFailureAndUnknownTableAnArgumentError)
{
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> t = table(u"city");
    CComPtr<IVELConnectionInfo> c;
    // Changing the path through the fetched connection info works only if it is the object the
    // table itself uses. With a detached copy the table would keep its good path and AddTable
    // would succeed.
    t->get_ConnectionInfo(&c);
    CComPtr<IVELPropertyBag> attributes;
    c->get_Attributes(&attributes);
    attributes->put_StringValue(CComBSTR(u"Database Name"), CComBSTR(u"/nonexistent/geo.db"));
    EXPECT_EQ(addTable(doc, t), KTENGINE_E_LOGONFAILED);
    // A name of URI form is a path like any other: its options never reach the open.
    attributes->put_StringValue(CComBSTR(u"Database Name"),
                                CComBSTR((u"file:" + win::fromUtf8(m_path) + u"?immutable=1").c_str()));
    // Read as a URI, the string would lead to the real database and the table would be added.
    // Taken literally, it names a file that does not exist.
    EXPECT_EQ(addTable(doc, t), KTENGINE_E_LOGONFAILED);
    // This table keeps the fixture's valid path, so the database opens and only the table name is
    // wrong, which gives a different error from a failed logon.
    EXPECT_EQ(addTable(doc, table(u"no_such_table")), E_INVALIDARG);
}

// Follows one parameter from missing to filled: the rowset is refused, the parameter is listed as
// needing a value, a value is set, the list becomes empty and the same rowset call succeeds.
TEST_F(ReportDocumentTest, ParameterWithoutValuesRefusesTheRowsetUntilItHasOne)
{
    // The row declares a parameter Country on the country column of city. It is written before the
    // table is added to the document.
    exec("CREATE TABLE engine_parameters(table_name, parameter_name, column_name, value_type, prompt_text);"
         "INSERT INTO engine_parameters VALUES ('city', 'Country', 'country', 'String', 'Which country?');");
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    ASSERT_EQ(addTable(doc, city), S_OK);
    addGroup(doc, field(city, u"region"));
    Rows out;
    // The refused call leaves out empty, which is why it can be used again further down without a
    // clear.
    EXPECT_EQ(rows(doc, {}, field(city, u"region"), out), KTENGINE_E_PARAMETERSMISSING);

    CComPtr<IVELDataDefinitionController> dd;
    doc->get_DataDefinitionController(&dd);
    CComPtr<IVELParameterController> parameters;
    dd->get_ParameterController(&parameters);
    CComPtr<IVELPropertyBag> bag = create<IVELPropertyBag>(CLSID_VELPropertyBag);
    // The Options entry narrows GetParameterFields to the parameters that still lack a value. The
    // same bag serves both calls, so the drop from 1 to 0 comes from the value alone.
    bag->put_LongValue(CComBSTR(u"Options"), kParameterOptionsNeedingValues);
    CComPtr<IVELFields> needing;
    ASSERT_EQ(parameters->GetParameterFields(bag, &needing), S_OK);
    LONG count = 0;
    needing->get_Count(&count);
    ASSERT_EQ(count, 1);

    CComPtr<IVELValues> values = create<IVELValues>(CLSID_VELValues);
    CComPtr<IVELValue> value = create<IVELValue>(CLSID_VELValue);
    value->put_Value(CComVariant(u"France"));
    values->Add(value);
    ASSERT_EQ(parameters->SetCurrentValues(CComBSTR(u""), CComBSTR(u"Country"), values), S_OK);
    // The smart pointer is emptied before its address is passed out again, so the first list is
    // released and not overwritten.
    needing.Release();
    parameters->GetParameterFields(bag, &needing);
    needing->get_Count(&count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(rows(doc, {}, field(city, u"region"), out), S_OK);
    // France has one row in Nord and two in Sud. DistinctRows is not set here, so Sud appears
    // twice.
    EXPECT_EQ(out, (Rows{u"Nord", u"Sud", u"Sud"}));
}

// Groups by a field of one table and reads a field of the other, which gives the right rows only
// if the join is applied. Without it each city would pair with both country rows, and the Canadian
// names would turn up under FR as well.
TEST_F(ReportDocumentTest, JoinedTablesReadTogether)
{
    // The column is added before the document exists, so it is among the table's fields when the
    // join refers to it.
    exec("ALTER TABLE city ADD COLUMN code TEXT; UPDATE city SET code = CASE country WHEN 'Canada' THEN 'CA' ELSE 'FR' END;");
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    CComPtr<IVELTable> country = table(u"country");
    ASSERT_EQ(addTable(doc, city), S_OK);
    ASSERT_EQ(addTable(doc, country), S_OK);
    CComPtr<IVELTableJoin> join = create<IVELTableJoin>(CLSID_VELTableJoin);
    join->put_SourceTable(CComBSTR(u"city"));
    join->put_TargetTable(CComBSTR(u"country"));
    // The two lists are matched by position: the first source field is compared with the first
    // target field. They need the same length and order.
    CComPtr<IVELStrings> source = create<IVELStrings>(CLSID_VELStrings);
    CComPtr<IVELStrings> target = create<IVELStrings>(CLSID_VELStrings);
    source->Add(CComBSTR(u"code"));
    target->Add(CComBSTR(u"code"));
    join->put_SourceFields(source);
    join->put_TargetFields(target);
    CComPtr<IVELDatabaseController> db;
    doc->get_DatabaseController(&db);
    ASSERT_EQ(db->AddTableJoin(join), S_OK);
    addGroup(doc, field(country, u"code"));
    addGroup(doc, field(city, u"name"));
    CComPtr<IVELReportOptions> options;
    doc->get_ReportOptions(&options);
    options->put_DistinctRows(VARIANT_TRUE);
    doc->ModifyReportOptions(options);
    Rows out;
    ASSERT_EQ(rows(doc, {u"code", u"FR"}, field(city, u"name"), out), S_OK);
    EXPECT_EQ(out, (Rows{u"Lille", u"Marseille", u"Nice"}));
}

TEST(CompositeCursor, WalksItsChildrenInOrderAndSkipsEmptyOnes)
{
    // Makes a cursor over a one-column batch holding the given numbers; an empty list gives a
    // cursor without records. The batch variable ends with the lambda, so the cursor has to keep
    // alive what it reads from.
    auto batch = [](std::vector<LONG> values) {
        CComPtr<IVELRecordBatch> b = create<IVELRecordBatch>(CLSID_VELRecordBatch);
        CComPtr<IVELFields> fields = create<IVELFields>(CLSID_VELFields);
        fields->Add(create<IVELField>(CLSID_VELDBField));
        b->put_Fields(fields);
        for (LONG v : values)
        {
            CComVariant value(v);
            EXPECT_EQ(b->AppendRow(1, &value), S_OK);
        }
        CComPtr<IVELCursor> cursor;
        EXPECT_EQ(b->CreateCursor(0, 0, &cursor), S_OK);
        return cursor;
    };
    CComPtr<IVELCompositeCursor> composite = create<IVELCompositeCursor>(CLSID_VELCompositeCursor);
    composite->Add(batch({1, 2}));
    composite->Add(batch({}));
    composite->Add(batch({3}));
    std::vector<LONG> seen;
    VARIANT_BOOL more = VARIANT_FALSE;
    // One MoveNext goes from the 2 of the first child past the empty second child to the 3 of the
    // last. If more became false at the empty child, the loop would stop after two values.
    while (SUCCEEDED(composite->MoveNext(&more)) && more)
    {
        CComPtr<IVELRecord> record;
        ASSERT_EQ(composite->get_CurrentRecord(&record), S_OK);
        CComVariant v;
        record->get_Value(0, &v);
        seen.push_back(v.lVal);
    }
    EXPECT_EQ(seen, (std::vector<LONG>{1, 2, 3}));
    LONG number = 0;
    composite->get_CurrentRecordNumber(&number);
    // Records are numbered across all children, and the number stays at the last record, 3, after
    // the walk has ended.
    EXPECT_EQ(number, 3);
    VARIANT_BOOL eof = VARIANT_FALSE;
    composite->get_IsEOF(&eof);
    EXPECT_EQ(eof, VARIANT_TRUE);
    // A finished walk cannot be extended: a child added now is refused, not appended.
    EXPECT_EQ(composite->Add(batch({4})), E_UNEXPECTED);
}
} // namespace

namespace
{
// Saves a rowset as XML, loads it into new objects and compares the rows, so each value, the null
// name included, has to survive the trip.
TEST_F(ReportDocumentTest, RowsetTravelsThroughTheSerializerAndReadsBackEqual)
{
    CComPtr<IVELReportDocument> doc = document();
    CComPtr<IVELTable> city = table(u"city");
    ASSERT_EQ(addTable(doc, city), S_OK);
    addGroup(doc, field(city, u"name"));
    CComPtr<IVELGroupPath> path = create<IVELGroupPath>(CLSID_VELGroupPath);
    CComPtr<IVELRowsetMetaData> meta = create<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
    CComPtr<IVELFields> columns = create<IVELFields>(CLSID_VELFields);
    columns->Add(field(city, u"name"));
    columns->Add(field(city, u"population"));
    meta->put_Fields(columns);
    CComPtr<IVELRowsetController> rowsets;
    doc->get_RowsetController(&rowsets);
    CComPtr<IUnknown> rowset;
    ASSERT_EQ(rowsets->CreateRowset(path, meta, 0, &rowset), S_OK);

    CComPtr<IKTXmlSerializer> serializer = create<IKTXmlSerializer>(CLSID_KTXmlSerializer);
    CComPtr<IStream> stream = create<IStream>(CLSID_VELMemoryStream);
    CComQIPtr<IKTXmlSerialize> saved(rowset.p);
    ASSERT_TRUE(saved);
    ASSERT_EQ(serializer->Save(saved, stream, 7), S_OK);
    CComPtr<IUnknown> root;
    // Nothing rewinds the stream between Save and Load, so this also checks that the pair works on
    // one stream without help from the caller.
    ASSERT_EQ(serializer->Load(stream, &root), S_OK);
    CComQIPtr<IVELRowset> loaded(root.p);
    ASSERT_TRUE(loaded);

    // Reads only the first record batch, so it covers the whole rowset only while the rows fit in
    // one batch. The size check below confirms that for the original.
    auto rowsOf = [](IUnknown* object) {
        CComQIPtr<IVELRowset> r(object);
        CComPtr<IVELRecordBatches> batches;
        r->get_RecordBatches(&batches);
        CComPtr<IVELRecordBatch> batch;
        batches->get_Item(0, &batch);
        LONG count = 0;
        batch->get_RecordCount(&count);
        std::vector<std::pair<std::u16string, LONG>> out;
        for (LONG i = 0; i < count; ++i)
        {
            CComVariant name;
            CComVariant population;
            batch->get_Value(i, 0, &name);
            batch->get_Value(i, 1, &population);
            // Brings both sides to one integer type, so the comparison is about the number and not
            // about the variant type it arrived in.
            population.ChangeType(VT_I4);
            out.emplace_back(name.vt == VT_BSTR ? std::u16string(name.bstrVal) : u"(null)", population.lVal);
        }
        return out;
    };
    const auto original = rowsOf(rowset);
    // All eight rows are expected, the one with the null name too, since skipping nulls is not
    // switched on. Without this check two empty lists would also compare equal.
    EXPECT_EQ(original.size(), 8u);
    EXPECT_EQ(rowsOf(loaded), original);
}
} // namespace
