// Benchmark (not a test): GetValues of the report source plus a full walk of its cursor, on a level of
// 100,000 distinct values, against the same SELECT run directly on SQLite in the same process on the
// same database. The two sides run interleaved; the medians and their ratio are printed.
// Run from the build's bin directory: bench_e2e_getvalues [rounds]
#include "lovhost/context.h"

#include "module/ktlovlib.h"
#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/cursor.h"
#include "reportengine/database.h"
#include "reportengine/lovfield.h"
#include "reportengine/querydefinition.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "win/codepage.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The data has exactly this many distinct names, and main compares both first runs with it. The
// row limits, 1000000 in the environment variable and in the direct query's LIMIT, must stay above
// it, or either side would be cut short.
constexpr int kValues = 100000;
using Clock = std::chrono::steady_clock;

// For setup calls whose failure leaves nothing to measure: it prints the HRESULT as eight hex
// digits and ends the process with 1. S_FALSE passes, since FAILED is true only for negative
// codes.
void check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
    {
        std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
        std::exit(1);
    }
}

void makeDatabase(const std::string& path)
{
    // A database left from an earlier run would make CREATE TABLE fail and add its rows to the new
    // ones. Removing a file that does not exist is not an error.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // BEGIN opens one transaction that holds until the COMMIT after the loops. Without it each of
    // the 200,000 inserts would be a transaction of its own, and the setup would take far longer.
    sqlite3_exec(db, "CREATE TABLE item(name TEXT, grp INTEGER); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2)", -1, &insert, nullptr);
    // Each value twice, in no order, so that DISTINCT and ORDER BY have their work to do.
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < kValues; ++i)
        {
            // 7919 shares no factor with 100000, so i runs through every n from 0 to 99999 once,
            // out of order: i = 1 gives 7919, i = 13 gives 102947 % 100000 = 2947. The product
            // stays below 792 million and fits an int.
            const int n = (i * 7919) % kValues;
            // 1000003 is prime and larger than any n, so different n keep different names: 7919 *
            // 31 = 245489 gives "Value 245489". The count of distinct names is therefore exactly
            // kValues.
            const std::string name = "Value " + std::to_string(n * 31 % 1000003);
            // SQLITE_TRANSIENT makes SQLite take its own copy, because name is destroyed at the
            // end of each pass.
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, n % 10);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can be bound and run again.
            sqlite3_reset(insert);
        }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The SELECT the report runs for the level (its text as the engine builds it), stepped to the end
// with every value read as text.
long directRun(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT DISTINCT \"item\".\"name\" FROM \"main\".\"item\" AS \"item\" WHERE 1 AND "
                       "\"item\".\"name\" IS NOT NULL ORDER BY \"item\".\"name\" COLLATE NOCASE ASC LIMIT ?",
                       -1, &statement, nullptr);
    // Ten times the number of distinct values, so the limit is part of the query but cuts nothing.
    sqlite3_bind_int(statement, 1, 1000000);
    long rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        // Length and text are both asked for in UTF-16, so this side also pays for the conversion
        // from the stored text, as a reader of BSTR values would.
        bytes += static_cast<size_t>(sqlite3_column_bytes16(statement, 0));
        if (sqlite3_column_text16(statement, 0))
            ++rows;
    }
    sqlite3_finalize(statement);
    // The byte total takes part in the result, so every length read counts. No text at all gives
    // -1, which can't be mistaken for a valid row count.
    return bytes ? rows : -1;
}

// One full pass through the COM interfaces: GetValues with a null context, then MoveNext, record
// and value for each row. It counts only values that arrive as BSTR, so a value of another type
// shows up as a wrong row count in main.
long sourceRun(ILOVDataSource* source, IVELStrings* names)
{
    CComPtr<IVELCursor> cursor;
    check(source->GetValues(nullptr, names, &cursor), "GetValues");
    long rows = 0;
    VARIANT_BOOL more = VARIANT_FALSE;
    CComPtr<IVELRecord> record;
    while (SUCCEEDED(cursor->MoveNext(&more)) && more)
    {
        // The getter writes a raw pointer into record, so the reference to the previous row's
        // record has to be given up first or it would leak.
        record.Release();
        cursor->get_CurrentRecord(&record);
        CComVariant value;
        record->get_Value(0, &value);
        if (value.vt == VT_BSTR)
            ++rows;
    }
    return rows;
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. The
// vector must not be empty. With 11 samples it returns the sixth smallest; with an even count it
// returns the upper of the two middle ones, such as the third of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
} // namespace

int main(int argc, char** argv)
{
    // No argument means 11 rounds. A smaller number or text that atoi reads as 0 is raised to 3,
    // so median always has samples.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ktlov-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The registry variables are set before regsvr32 starts, so that the child process inherits
    // them and the registration it writes is found again by this process.
    setenv("KTLOV_REGISTRY_HKLM", (dir / "hklm.reg").c_str(), 1);
    setenv("KTLOV_REGISTRY_HKCU", (dir / "hkcu.reg").c_str(), 1);
    setenv("TWE_KTLOVMAXSIZE", "1000000", 1);
    const std::string bin = std::filesystem::current_path().string();
    if (std::system((bin + "/regsvr32 /s " + bin + "/libktlov.so").c_str()) != 0)
    {
        std::fprintf(stderr, "cannot register the module (run from the build's bin directory)\n");
        return 1;
    }
    const std::string file = (dir / "bench.db").string();
    makeDatabase(file);
    reportengine::linkReportEngineClasses();

    CComPtr<IVELQueryDefinition> definition;
    check(definition.CoCreateInstance(CLSID_VELQueryDefinition), "definition");
    CComPtr<IVELTables> tables;
    definition->get_Tables(&tables);
    CComPtr<IVELTable> table;
    check(table.CoCreateInstance(CLSID_VELTable), "table");
    table->put_Name(CComBSTR(u"item"));
    table->put_Alias(CComBSTR(u"item"));
    CComPtr<IVELConnectionInfo> connection;
    connection.CoCreateInstance(CLSID_VELConnectionInfo);
    CComPtr<IVELPropertyBag> attributes;
    connection->get_Attributes(&attributes);
    // The path to the SQLite file is handed over as the connection's "Database Name" attribute,
    // converted to UTF-16.
    attributes->put_StringValue(CComBSTR(u"Database Name"), CComBSTR(win::fromUtf8(file).c_str()));
    table->put_ConnectionInfo(connection);
    tables->Add(table);
    CComPtr<IVELDBField> field;
    check(field.CoCreateInstance(CLSID_VELDBField), "field");
    field->put_Name(CComBSTR(u"name"));
    field->put_TableName(CComBSTR(u"item"));
    CComPtr<ILOVField> level;
    check(level.CoCreateInstance(CLSID_LOVField), "level");
    level->put_Name(CComBSTR(u"Name"));
    level->put_Field(field);
    level->put_SortOrder(LOVDSSortOrderAscending);
    CComPtr<IVELStrings> names;
    names.CoCreateInstance(CLSID_VELStrings);
    // Must match the name given to the level above, since GetValues is asked for its values by
    // this name.
    names->Add(CComBSTR(u"Name"));

    CComPtr<ILOVDataSource> source;
    check(source.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), "source");
    source->put_Schema(level);
    source->put_Definition(CComVariant(static_cast<IDispatch*>(definition.p)));

    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);

    // The first GetValues also builds the report: timed apart.
    Clock::time_point start = Clock::now();
    const long first = sourceRun(source, names);
    const double firstMs = ms(Clock::now() - start);
    // Both sides must deliver all 100,000 values before any timing counts; otherwise the ratio
    // would compare different amounts of work.
    if (first != kValues || directRun(db) != kValues)
    {
        std::fprintf(stderr, "wrong row count: %ld\n", first);
        return 1;
    }

    std::vector<double> direct;
    std::vector<double> report;
    // Each round times one direct run and then one source run, so a slow spell of the machine
    // tends to fall on both sides. The first source run is not among the samples.
    for (int r = 0; r < rounds; ++r)
    {
        start = Clock::now();
        directRun(db);
        direct.push_back(ms(Clock::now() - start));
        start = Clock::now();
        sourceRun(source, names);
        report.push_back(ms(Clock::now() - start));
    }
    sqlite3_close(db);
    source.Release();
    std::filesystem::remove_all(dir);

    const double d = median(direct);
    const double s = median(report);
    std::printf("rows %d, rounds %d (interleaved)\n", kValues, rounds);
    std::printf("direct SELECT + walk:        median %8.1f ms\n", d);
    std::printf("GetValues + cursor walk:     median %8.1f ms  (first call with the build: %.1f ms)\n", s, firstMs);
    // Above 1 the source is slower than plain SQLite: medians of 150 ms and 100 ms print 1.50.
    std::printf("ratio: %.2f\n", s / d);
    return 0;
}
