// The query language of the repository's query service, parsed into a Query and run over the
// application objects. Parsing is strict: a text that is not one whole query is refused, never
// guessed at. Literals are 'text' (a quote inside written twice) or decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace repository {

using Literal = std::variant<std::string, int64_t>;

struct Condition
{
    std::string property;         // upper case
    std::vector<Literal> values;  // one for "=", the list for "IN (...)"
};

struct Query
{
    std::optional<int64_t> top;
    std::vector<std::string> properties; // upper case, as selected
    std::string table;                   // upper case
    std::vector<Condition> conditions;   // all must hold
    std::string orderBy;                 // upper case; empty: the table's order
    bool descending = false;
};

// Throws std::invalid_argument with what was expected where.
Query parseQuery(const std::string& text);

} // namespace repository
