// SQLite databases read by the report engine.
#include "sqlitedatabase.h"

#include "engineerror.h"

#include "com/variant.h"
#include "win/codepage.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>

namespace reportengine
{
namespace
{
// Opens a SQLite database read-only and answers what the engine asks of it: whether a logon fits,
// which tables, columns and declared parameters there are, and what a row's column holds as a
// VARIANT. Each query runs through a Statement, which is prepared by its constructor, bound,
// stepped to a row and then read. SQLite failures go to fail, which throws and does not return,
// mostly with the connection's own message. SqliteDatabase owns the connection and a Statement
// only borrows it, so statements must be gone before the database object is.
std::u16string sqliteMessage(sqlite3* db)
{
    // SQLite leaves the handle null when it cannot even allocate the connection, hence the fixed
    // text. Otherwise the message belongs to the connection and changes with its next call, so it
    // is copied at once.
    const void* text = db ? sqlite3_errmsg16(db) : nullptr;
    return text ? std::u16string(static_cast<const char16_t*>(text)) : std::u16string(u"out of memory");
}

std::u16string upper(std::u16string text)
{
    // Folds the ASCII letters only, which suffices for the type names compared here and does not
    // depend on a locale.
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

bool contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// Takes the whole word, unlike fieldTypeOfDeclared, which searches for parts: "integer" gives
// int32sField, but "INT" or an empty type gives stringField.
KtFieldValueTypeEnum declaredParameterType(const std::u16string& text)
{
    const std::u16string t = upper(text);
    if (t == u"NUMBER")
        return numberField;
    if (t == u"INTEGER")
        return int32sField;
    if (t == u"BOOLEAN")
        return booleanField;
    if (t == u"DATE")
        return dateField;
    if (t == u"DATETIME")
        return dateTimeField;
    return stringField;
}
} // namespace

Statement::Statement(sqlite3* db, const std::u16string& sql) : m_db(db)
{
    // The length is in bytes, so 10 characters are passed as 20. No tail pointer is asked for:
    // SQLite compiles the first statement in the text and nothing after it.
    const int rc = sqlite3_prepare16_v2(db, sql.c_str(), static_cast<int>(sql.size() * sizeof(char16_t)),
                                        &m_statement, nullptr);
    // On an error SQLite sets the statement to null, so throwing from the constructor, which skips
    // the destructor, leaves nothing to finalise.
    if (rc != SQLITE_OK)
        fail(rc == SQLITE_NOMEM ? E_OUTOFMEMORY : E_FAIL, u"The database refused a query: " + sqliteMessage(db));
}

Statement::~Statement() { sqlite3_finalize(m_statement); }

void Statement::bindText(int index, const std::u16string& text)
{
    // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text during the call,
    // so the string may go away before the statement is stepped; bindVariant relies on this with
    // its temporaries.
    if (sqlite3_bind_text16(m_statement, index, text.c_str(), static_cast<int>(text.size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT) != SQLITE_OK)
        fail(E_FAIL, sqliteMessage(m_db));
}

void Statement::bindInt(int index, sqlite3_int64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(E_FAIL, sqliteMessage(m_db));
}

// Integers are widened to 64 bits and floats to double, so SQLite compares them as numbers. Types
// without a case of their own, such as dates and currency, are bound in their text form.
void Statement::bindVariant(int index, const VARIANT& value)
{
    int rc = SQLITE_OK;
    switch (value.vt)
    {
    // Both become SQL NULL, and a comparison with = against NULL is never true.
    case VT_EMPTY:
    case VT_NULL:
        rc = sqlite3_bind_null(m_statement, index);
        break;
    case VT_I1: rc = sqlite3_bind_int64(m_statement, index, value.cVal); break;
    case VT_UI1: rc = sqlite3_bind_int64(m_statement, index, value.bVal); break;
    case VT_I2: rc = sqlite3_bind_int64(m_statement, index, value.iVal); break;
    case VT_UI2: rc = sqlite3_bind_int64(m_statement, index, value.uiVal); break;
    case VT_I4: rc = sqlite3_bind_int64(m_statement, index, value.lVal); break;
    case VT_UI4: rc = sqlite3_bind_int64(m_statement, index, value.ulVal); break;
    case VT_INT: rc = sqlite3_bind_int64(m_statement, index, value.intVal); break;
    case VT_UINT: rc = sqlite3_bind_int64(m_statement, index, value.uintVal); break;
    case VT_I8: rc = sqlite3_bind_int64(m_statement, index, value.llVal); break;
    // VARIANT_TRUE is -1, while SQLite's true is 1, so the value is normalised before it is bound.
    case VT_BOOL: rc = sqlite3_bind_int64(m_statement, index, value.boolVal ? 1 : 0); break;
    case VT_R4: rc = sqlite3_bind_double(m_statement, index, value.fltVal); break;
    case VT_R8: rc = sqlite3_bind_double(m_statement, index, value.dblVal); break;
    case VT_BSTR:
        // The length comes from the BSTR, so embedded null characters survive. A null BSTR counts
        // as an empty string and is bound as empty text, not as NULL.
        bindText(index, value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : std::u16string());
        return;
    default:
    {
        VARIANT text;
        VariantInit(&text);
        HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
        if (FAILED(hr))
            fail(hr, u"A parameter value has no text form.");
        // The text is copied and the VARIANT cleared before bindText is called, because bindText
        // may throw and would then skip the clearing.
        std::u16string s(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal));
        VariantClear(&text);
        bindText(index, s);
        return;
    }
    }
    if (rc != SQLITE_OK)
        fail(E_FAIL, sqliteMessage(m_db));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // No return follows because fail throws. A result other than a row or the end is thus never
    // mistaken for the end of the rows.
    fail(rc == SQLITE_NOMEM ? E_OUTOFMEMORY : E_FAIL, u"Reading the database failed: " + sqliteMessage(m_db));
}

std::u16string Statement::text(int column) const
{
    // This call must come before sqlite3_column_bytes16: it converts the value to UTF-16, and the
    // byte count then describes that form. 8 bytes make 4 characters.
    const void* text = sqlite3_column_text16(m_statement, column);
    // SQL NULL comes back as an empty string, so callers cannot tell the two apart.
    if (!text)
        return {};
    return std::u16string(static_cast<const char16_t*>(text),
                          static_cast<size_t>(sqlite3_column_bytes16(m_statement, column)) / sizeof(char16_t));
}

SqliteDatabase::SqliteDatabase(const std::u16string& path) : m_path(path)
{
    // No URI names: a connection info names a file and nothing else (no options, no shared cache).
    const std::string file = win::toUtf8(plainPath(path));
    // Without a create flag a missing file is an error and no new file appears.
    // SQLITE_OPEN_NOMUTEX drops SQLite's own lock on the connection, so two threads must not use
    // this object at the same time.
    const int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails. The message is read from it
        // first, and then it is closed.
        std::u16string message = sqliteMessage(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        fail(E_FAIL, u"The database " + path + u" cannot be opened: " + message);
    }
    // Opening is lazy: read the schema now, so that a file that is no database fails here.
    Statement probe(m_db, u"SELECT count(*) FROM sqlite_schema");
    // The count is not used. It gives one row even for an empty schema, so a database without
    // tables passes.
    probe.step();
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(m_db); }

bool SqliteDatabase::hasTable(const char16_t* name) const
{
    std::u16string stored;
    return findTable(name, stored);
}

bool SqliteDatabase::findTable(const std::u16string& name, std::u16string& storedName) const
{
    // Views count as tables. NOCASE folds ASCII letters only, and storedName stays as it was when
    // nothing matches.
    Statement query(m_db, u"SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
    query.bindText(1, name);
    if (!query.step())
        return false;
    storedName = query.text(0);
    return true;
}

bool SqliteDatabase::acceptsLogon(const std::u16string& user, const std::u16string& password) const
{
    // The table is looked for first because preparing a query on a missing table would throw
    // instead of giving an answer.
    if (!hasTable(u"engine_logon"))
        return true;
    Statement query(m_db, u"SELECT salt, password_hash, iterations FROM engine_logon WHERE user_name = ?1");
    query.bindText(1, user);
    if (!query.step())
        return false;
    sqlite3_stmt* row = query.get();
    // The blob pointers belong to the statement's current row. They stay valid because query is
    // neither stepped again nor destroyed before the comparison is done.
    const auto* salt = static_cast<const unsigned char*>(sqlite3_column_blob(row, 0));
    const int saltSize = sqlite3_column_bytes(row, 0);
    const auto* hash = static_cast<const unsigned char*>(sqlite3_column_blob(row, 1));
    const int hashSize = sqlite3_column_bytes(row, 1);
    const sqlite3_int64 iterations = sqlite3_column_int64(row, 2);
    // SQLite returns a null pointer for an empty blob, so an empty salt or hash refuses the logon.
    // The hash must have the 32 bytes that SHA-256 yields, and the iteration count must lie in 1
    // to 2147483647 to survive the cast to int; a NULL count reads as 0 and is refused.
    if (!salt || !hash || hashSize != 32 || iterations < 1 || iterations > std::numeric_limits<int>::max())
        return false;
    const std::string secret = win::toUtf8(password);
    unsigned char derived[32];
    const int ok = PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt, saltSize,
                                     static_cast<int>(iterations), EVP_sha256(), sizeof derived, derived);
    // Compared in constant time, so the time taken says nothing about how much of the hash matched.
    unsigned char difference = 0;
    // Equal bytes XOR to 0, and a differing pair such as 0x5A and 0x5B leaves 1. OR keeps any set
    // bit, so the result is 0 only if all 32 pairs agree.
    for (int i = 0; i < 32; ++i)
        difference |= static_cast<unsigned char>(derived[i] ^ hash[i]);
    // A plain memset on a buffer that is not read again may be optimised away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(derived, sizeof derived);
    return ok == 1 && difference == 0;
}

std::vector<ColumnInfo> SqliteDatabase::columns(const std::u16string& table) const
{
    std::vector<ColumnInfo> result;
    Statement query(m_db, u"SELECT name, type FROM pragma_table_info(?1)");
    query.bindText(1, table);
    while (query.step())
        result.push_back({query.text(0), fieldTypeOfDeclared(query.text(1))});
    return result;
}

std::vector<ParameterDeclaration> SqliteDatabase::parameters(const std::u16string& table) const
{
    std::vector<ParameterDeclaration> result;
    // Parameters are optional: a database without this table declares none.
    if (!hasTable(u"engine_parameters"))
        return result;
    Statement query(m_db, u"SELECT parameter_name, column_name, value_type, prompt_text FROM engine_parameters "
                          u"WHERE table_name = ?1 COLLATE NOCASE ORDER BY rowid");
    query.bindText(1, table);
    // The selected columns follow the member order of ParameterDeclaration; change both together.
    while (query.step())
        result.push_back({query.text(0), query.text(1), declaredParameterType(query.text(2)), query.text(3)});
    return result;
}

std::u16string plainPath(const std::u16string& path)
{
    // Searching backwards from position 0 tests the prefix alone. "file:a.db" becomes
    // "./file:a.db", the same relative file under a name that no longer looks like a URI.
    return path.rfind(u"file:", 0) == 0 ? u"./" + path : path;
}

std::u16string quoteName(const std::u16string& name)
{
    std::u16string quoted(1, u'"');
    for (char16_t c : name)
    {
        // The name a"b comes out as "a""b", which SQL reads back as a"b.
        if (c == u'"')
            quoted += u'"';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// SQLite's own affinity rules, with the date and boolean names a schema commonly uses.
KtFieldValueTypeEnum fieldTypeOfDeclared(const std::u16string& declared)
{
    const std::u16string t = upper(declared);
    if (contains(t, u"DATETIME") || contains(t, u"TIMESTAMP"))
        return dateTimeField;
    if (t == u"DATE")
        return dateField;
    if (t == u"TIME")
        return timeField;
    if (contains(t, u"BOOL"))
        return booleanField;
    // The order of the tests decides when several parts occur. "CHARINT" is an integer because INT
    // is tested before CHAR, just as in SQLite's own rules.
    if (contains(t, u"INT"))
        return int32sField;
    if (contains(t, u"CHAR") || contains(t, u"CLOB") || contains(t, u"TEXT") || t.empty())
        return stringField;
    // "DECIMAL(10,2)" matches by DEC. Names that match nothing, such as "BLOB", fall through to
    // stringField.
    if (contains(t, u"REAL") || contains(t, u"FLOA") || contains(t, u"DOUB") || contains(t, u"NUM") ||
        contains(t, u"DEC"))
        return numberField;
    return stringField;
}

void columnValue(sqlite3_stmt* statement, int column, VARIANT* value)
{
    // Overwrites the VARIANT without freeing its contents, so the caller must clear a used one
    // first.
    VariantInit(value);
    switch (sqlite3_column_type(statement, column))
    {
    case SQLITE_INTEGER:
    {
        const sqlite3_int64 v = sqlite3_column_int64(statement, column);
        // 2147483647 still fits VT_I4, while 2147483648 goes out as VT_I8. One column can
        // therefore give both types in different rows.
        if (v >= std::numeric_limits<LONG>::min() && v <= std::numeric_limits<LONG>::max())
        {
            value->vt = VT_I4;
            value->lVal = static_cast<LONG>(v);
        }
        else
        {
            value->vt = VT_I8;
            value->llVal = v;
        }
        return;
    }
    case SQLITE_FLOAT:
        value->vt = VT_R8;
        value->dblVal = sqlite3_column_double(statement, column);
        return;
    case SQLITE_NULL:
        value->vt = VT_NULL;
        return;
    default:
    {
        const void* text = sqlite3_column_text16(statement, column);
        const int bytes = sqlite3_column_bytes16(statement, column);
        BSTR copy = SysAllocStringLen(static_cast<const OLECHAR*>(text), static_cast<UINT>(bytes) / sizeof(OLECHAR));
        // The type is set only once the copy exists, so the VARIANT is still empty when this
        // throws. Afterwards the caller owns the string and frees it with VariantClear.
        if (!copy)
            throw std::bad_alloc();
        value->vt = VT_BSTR;
        value->bstrVal = copy;
        return;
    }
    }
}
} // namespace reportengine
