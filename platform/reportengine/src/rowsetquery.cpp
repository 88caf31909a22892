// The SQL that reads one rowset of a report: its tables joined, the values chosen above and the
// parameters' current values as conditions (every value bound), sorted as the group asks.
#include "reportdocumentimpl.h"

namespace reportengine
{
namespace document
{
// The report's tables joined as its joins say, in the order the tables were added; a table that no
// join reaches is crossed with the rest.
std::u16string ReportDocument::fromClause(std::u16string& where) const
{
    // Indexed like m_tables and m_joins. They make sure that each table is named once in the FROM
    // text and each join is applied once.
    std::vector<bool> placed(m_tables.size(), false);
    std::vector<bool> used(m_joins.size(), false);
    auto tableSql = [&](size_t i) {
        return quoteName(m_tables[i].schema) + u"." + quoteName(m_tables[i].storedName) + u" AS " +
               quoteName(m_tables[i].alias);
    };
    auto onClause = [&](const JoinEntry& j) {
        std::u16string on;
        for (size_t k = 0; k < j.sourceColumns.size(); ++k)
        {
            if (k)
                on += u" AND ";
            // The operands stay in source-to-target order even when the join is written from the
            // target's side, so an unequal comparison keeps its meaning. Several column pairs are
            // joined with AND.
            on += quoteName(m_tables[j.source].alias) + u"." + quoteName(j.sourceColumns[k]) + comparison(j.type) +
                  quoteName(m_tables[j.target].alias) + u"." + quoteName(j.targetColumns[k]);
        }
        // A join without column pairs becomes the always true condition 1, which keeps the ON
        // clause valid.
        return on.empty() ? std::u16string(u"1") : on;
    };
    std::u16string from;
    // Each pass that gets beyond the placed test starts a new group of connected tables. With
    // tables A, B, C and one join between A and C, the text is A, then C joined to it, then B
    // cross joined.
    for (size_t start = 0; start < m_tables.size(); ++start)
    {
        if (placed[start])
            continue;
        from += from.empty() ? tableSql(start) : u" CROSS JOIN " + tableSql(start);
        placed[start] = true;
        bool progress = true;
        // Repeats because a join may become reachable only through a later one. With joins B-C and
        // A-B, starting at A, the first pass skips B-C and adds B, and the second adds C. Each
        // repeat needs a newly used join, so the loop ends.
        while (progress)
        {
            progress = false;
            for (size_t j = 0; j < m_joins.size(); ++j)
            {
                if (used[j])
                    continue;
                const JoinEntry& join = m_joins[j];
                if (placed[join.source] && placed[join.target])
                {
                    // Both tables already there: the join narrows like any other condition.
                    where += u" AND " + onClause(join);
                }
                else if (placed[join.source] || placed[join.target])
                {
                    const size_t other = placed[join.source] ? join.target : join.source;
                    // A local copy, because only the join word may be turned round; onClause still
                    // reads the entry's own type. If A left joins B and B is placed first, the
                    // text becomes B right joined to A, which still keeps all rows of A.
                    LONG type = join.type;
                    // The join is written from the placed side; an outer join keeps its direction.
                    if (other == join.source && type == kJoinLeftOuter)
                        type = kJoinRightOuter;
                    else if (other == join.source && type == kJoinRightOuter)
                        type = kJoinLeftOuter;
                    from += joinWord(type) + tableSql(other) + u" ON " + onClause(join);
                    placed[other] = true;
                }
                else
                    continue;
                used[j] = true;
                progress = true;
            }
        }
    }
    return from;
}

// The conditions of the parameters' current values, each value bound.
void ReportDocument::bindParameters(std::u16string& where, std::vector<CComVariant>& bindings) const
{
    // Values of one parameter are alternatives, while different parameters must all hold. A value
    // 5 and a range from 10 up to but excluding 20 give AND ((col = ?) OR (1 AND col >= ? AND col
    // < ?)), with 5, 10 and 20 bound in that order.
    for (const ParameterEntry& p : m_parameters)
    {
        CComPtr<IVELValues> values;
        check(p.field->get_CurrentValues(&values), u"Parameter");
        LONG count = 0;
        if (values)
            check(values->get_Count(&count), u"Parameter");
        CComBSTR name;
        p.field->get_Name(&name);
        // Stops the query, since leaving the condition out would return rows the parameter was
        // meant to filter.
        if (count < 1)
            fail(KTENGINE_E_PARAMETERSMISSING, u"The parameter " + text(name) + u" has no value.");
        const std::u16string column = quoteName(m_tables[p.table].alias) + u"." + quoteName(p.column);
        std::u16string any;
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IUnknown> item;
            check(values->get_Item(i, &item), u"Parameter");
            std::u16string one;
            if (CComQIPtr<IVELValue> value(item.p); value)
            {
                CComVariant v;
                check(value->get_Value(&v), u"Parameter");
                // Values must be pushed in the order their question marks appear in the text,
                // because readRows binds them by position.
                bindings.push_back(v);
                one = column + u" = ?";
            }
            else if (CComQIPtr<IVELRangeValue> range(item.p); range)
            {
                CComVariant start;
                CComVariant end;
                LONG lower = 0;
                LONG upper = 0;
                check(range->get_StartValue(&start), u"Parameter");
                check(range->get_EndValue(&end), u"Parameter");
                check(range->get_LowerBoundType(&lower), u"Parameter");
                check(range->get_UpperBoundType(&upper), u"Parameter");
                // Bound type 0 leaves that end open, 1 includes the bound and any other value
                // excludes it. With both ends open the condition stays 1 and matches every row.
                one = u"1";
                if (lower != 0)
                {
                    one += u" AND " + column + (lower == 1 ? u" >= ?" : u" > ?");
                    bindings.push_back(start);
                }
                if (upper != 0)
                {
                    one += u" AND " + column + (upper == 1 ? u" <= ?" : u" < ?");
                    bindings.push_back(end);
                }
            }
            else
                fail(E_INVALIDARG, u"A value of the parameter " + text(name) + u" is of no known kind.");
            any += any.empty() ? u"(" + one + u")" : u" OR (" + one + u")";
        }
        where += u" AND (" + any + u")";
    }
}

CComPtr<IVELRecordBatch> ReportDocument::readRows(IVELGroupPath* path, IVELRowsetMetaData* metadata, LONG reserved)
{
    ready();
    if (!path || !metadata)
        fail(E_POINTER, u"A rowset needs its group path and its metadata.");
    if (reserved != 0)
        fail(E_INVALIDARG, u"The third argument is reserved.");
    if (m_groups.empty())
        fail(E_UNEXPECTED, u"The report has no groups.");

    // Starts as an always true condition so that every later part, including those from
    // bindParameters and fromClause, can simply begin with AND.
    std::u16string where = u"1";
    std::vector<CComVariant> bindings;
    bindParameters(where, bindings);

    VARIANT_BOOL skipNull = VARIANT_FALSE;
    VARIANT_BOOL distinct = VARIANT_FALSE;
    VARIANT_BOOL caseSensitive = VARIANT_TRUE;
    LONG maxRecords = 0;
    check(m_options->get_SkipNullGroupValues(&skipNull), u"Options");
    check(m_options->get_DistinctRows(&distinct), u"Options");
    check(m_options->get_CaseSensitive(&caseSensitive), u"Options");
    check(m_options->get_MaxRecordsToRead(&maxRecords), u"Options");
    // Applies to the group path comparisons and the sort order; parameter conditions are built
    // without it.
    const std::u16string collate = caseSensitive ? u"" : u" COLLATE NOCASE";

    // The chosen values of the levels above: element i belongs to the group whose condition field has
    // the element's field name, or else to group i.
    LONG elements = 0;
    check(path->get_Count(&elements), u"Group path");
    // The number of elements is also the index of the level to list. With three groups, no
    // elements list group 0, two list group 2, and three are refused.
    if (static_cast<size_t>(elements) >= m_groups.size())
        fail(E_INVALIDARG, u"The group path chooses a value on every level: no level is left to list.");
    for (LONG i = 0; i < elements; ++i)
    {
        CComBSTR fieldName;
        CComBSTR value;
        check(path->GetElement(i, &fieldName, &value), u"Group path");
        // The position is the fallback, used when the element has no field name or no group's
        // condition field matches it. The first matching group wins.
        size_t level = static_cast<size_t>(i);
        for (size_t g = 0; !text(fieldName).empty() && g < m_groups.size(); ++g)
        {
            CComPtr<IVELField> condition;
            check(m_groups[g].group->get_ConditionField(&condition), u"Group");
            CComBSTR conditionName;
            check(condition->get_Name(&conditionName), u"Group");
            if (text(conditionName) == text(fieldName))
            {
                level = g;
                break;
            }
        }
        CComPtr<IVELField> condition;
        check(m_groups[level].group->get_ConditionField(&condition), u"Group");
        where += u" AND " + sqlColumn(resolve(condition)) + collate + u" = ?";
        // The path delivers its values as strings, so they are bound as text whatever the column's
        // type.
        bindings.push_back(CComVariant(value.m_str));
    }

    // Chosen by the number of elements alone, even when field names matched elements to other
    // levels.
    const GroupEntry& group = m_groups[static_cast<size_t>(elements)];
    CComPtr<IVELField> condition;
    check(group.group->get_ConditionField(&condition), u"Group");
    const std::u16string groupColumn = sqlColumn(resolve(condition));
    if (skipNull)
        where += u" AND " + groupColumn + u" IS NOT NULL";

    CComPtr<IVELFields> columns;
    check(metadata->get_Fields(&columns), u"Metadata");
    LONG columnCount = 0;
    if (columns)
        check(columns->get_Count(&columnCount), u"Metadata");
    if (columnCount < 1)
    {
        // Lets go of the metadata's empty collection and builds a new one, so the default column
        // does not appear in the caller's metadata. The result then has the group's condition
        // field as its single column.
        columns.Release();
        check(columns.CoCreateInstance(CLSID_VELFields), u"Fields");
        check(columns->Add(condition), u"Fields");
        columnCount = 1;
    }
    std::u16string select = distinct ? u"SELECT DISTINCT " : u"SELECT ";
    for (LONG c = 0; c < columnCount; ++c)
    {
        CComPtr<IVELField> field;
        check(columns->get_Item(c, &field), u"Metadata");
        // The select list follows the collection's order, so result column c matches field c of
        // the batch made below.
        select += (c ? u", " : u"") + sqlColumn(resolve(field));
    }
    // Must run before the statement is put together, because it may append join conditions to
    // where. Those contain no question marks, so the binding order is not disturbed.
    const std::u16string from = fromClause(where);
    std::u16string sql = select + u" FROM " + from + u" WHERE " + where + u" ORDER BY " + groupColumn +
                         collate + (group.direction == kSortDescending ? u" DESC" : u" ASC");
    if (maxRecords > 0)
        sql += u" LIMIT ?";

    Statement statement(m_connection->handle(), sql);
    // Statement parameters count from 1. With three bindings they take 1 to 3, and the limit, last
    // in the text, takes 4.
    int index = 1;
    for (const CComVariant& value : bindings)
        statement.bindVariant(index++, value);
    if (maxRecords > 0)
        statement.bindInt(index, maxRecords);

    std::vector<CComVariant> values;
    while (statement.step())
    {
        // Appends one row at a time in the row after row layout that the batch expects, so the
        // vector can be handed over as it is.
        const size_t start = values.size();
        values.resize(start + static_cast<size_t>(columnCount));
        for (LONG c = 0; c < columnCount; ++c)
        {
            // Left uninitialised, so columnValue has to fill it completely. Attach then takes over
            // its contents without a copy, and nothing is left to clear.
            VARIANT v;
            columnValue(statement.get(), c, &v);
            values[start + static_cast<size_t>(c)].Attach(&v);
        }
    }
    CComPtr<IVELRecordBatch> batch;
    // The same collection that built the select list sets the batch's column count, so the values
    // divide into whole rows. A query without results gives a batch with no rows, not an error.
    check(makeFilledRecordBatch(columns, std::move(values), &batch), u"Rowset");
    return batch;
}
} // namespace document
} // namespace reportengine
