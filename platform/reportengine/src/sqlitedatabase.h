// One SQLite database file as the report engine reads it: opened read-only, checked against the
// logon it declares, and asked for its tables, their columns and the parameters its tables declare.
// Every statement binds its values; names (tables, columns) only ever enter SQL quoted by quoteName,
// and only after the database said that they exist.
//
// A database declares a logon with the table engine_logon(user_name, salt, password_hash,
// iterations): a connection must then give that user name and a password whose PBKDF2-HMAC-SHA256
// over the salt with that many iterations is the hash. A database without that table takes any
// logon. It declares parameters with engine_parameters(table_name, parameter_name, column_name,
// value_type, prompt_text): the rows of that table are those whose column holds one of the
// parameter's current values.
#pragma once

#include "reportengine/prompttypes.h"

#include "com/variant.h"
#include "win/types.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace reportengine
{
struct ColumnInfo
{
    std::u16string name;
    KtFieldValueTypeEnum type;
};

struct ParameterDeclaration
{
    std::u16string name;
    std::u16string column;
    KtFieldValueTypeEnum type;
    std::u16string promptText;
};

// A prepared statement, finalised when it goes.
class Statement
{
public:
    Statement(sqlite3* db, const std::u16string& sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void bindText(int index, const std::u16string& text);
    void bindVariant(int index, const VARIANT& value);
    void bindInt(int index, sqlite3_int64 value);
    // True while a row is there.
    bool step();
    sqlite3_stmt* get() const noexcept { return m_statement; }
    std::u16string text(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteDatabase
{
public:
    // Opens the file read-only; it must exist and be a database. Throws _com_error: E_FAIL with error
    // information when it cannot be opened.
    explicit SqliteDatabase(const std::u16string& path);
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    const std::u16string& path() const noexcept { return m_path; }
    sqlite3* handle() const noexcept { return m_db; }

    // Whether the logon is one the database takes.
    bool acceptsLogon(const std::u16string& user, const std::u16string& password) const;
    // The database's own table of that name (matched without case), with its stored spelling.
    bool findTable(const std::u16string& name, std::u16string& storedName) const;
    std::vector<ColumnInfo> columns(const std::u16string& table) const;
    std::vector<ParameterDeclaration> parameters(const std::u16string& table) const;

private:
    bool hasTable(const char16_t* name) const;

    std::u16string m_path;
    sqlite3* m_db = nullptr;
};

// The file name as SQLite must take it: always a path. SQLite here reads a name that starts with
// "file:" as a URI whose options (vfs, cache, nolock, immutable) would change how the file is opened.
std::u16string plainPath(const std::u16string& path);

// A name as an SQL identifier: between double quotes, each double quote doubled.
std::u16string quoteName(const std::u16string& name);

// The engine's field type of a column's declared SQLite type.
KtFieldValueTypeEnum fieldTypeOfDeclared(const std::u16string& declared);

// The value in the row's column, typed by its storage class (integers that fit VT_I4 as VT_I4).
void columnValue(sqlite3_stmt* statement, int column, VARIANT* value);
} // namespace reportengine
