// The trace of a query definition: one line per table, field, parameter and TopN entry, then the join
// tree, written at level 22.
#include "dbdll/dbquery.h"

#include "divir/numconv.h"
#include "module/ktlogger.h"

namespace
{
constexpr const char kTraceSource[] = "dbapi";
// Used both for the test in traceAll and for the writes that follow it, so the two agree.
constexpr int32_t kTraceLevel = 22;
constexpr int32_t kTableLine = 2210;
constexpr int32_t kFieldLine = 2260;
constexpr int32_t kGroupFieldLine = 2300;
constexpr int32_t kSortFieldLine = 2330;
constexpr int32_t kParameterLine = 2370;
constexpr int32_t kTopNLine = 2400;

// A null text prints as nothing, while a null field, table or entry prints as NULL, so the log
// keeps the two cases apart.
SWCharString text(const char16_t* s) { return SWCharString(s ? s : u""); }
SWCharString number(uint32_t v) { return SWCharStringConv::ToString(v, 10); }
SWCharString signedNumber(int32_t v) { return SWCharStringConv::ToString(v, 10); }
// Widened to 32 bits to go through the signed conversion, so a flag stored as -1 prints as -1, not
// 65535.
SWCharString flag(int16_t v) { return SWCharStringConv::ToString(int32_t{v}, 10); }

// A field without a table gives NULL; a table without a qualified name gives an empty text.
SWCharString tableName(const DbFieldInfo* field)
{
    if (!field || !field->table)
        return u"NULL";
    return text(field->table->fullyQualifiedName);
}

SWCharString fieldName(const DbFieldInfo* field) { return field ? text(field->name) : SWCharString(u"NULL"); }

// Binds the callback to its context so that list can call it with just a line number and a text.
struct Writer
{
    DbTraceLineWriter write;
    void* context;
    void operator()(int32_t line, const SWCharString& t) const { write(line, t, context); }
};

// The count line, then the missing line or one line per entry ("NULL" for a null entry).
template <class Entry, class Describe>
void list(const Writer& out, int32_t line, const char16_t* countLabel, uint32_t count, Entry* const* entries,
          const char16_t* missing, const char16_t* label, Describe describe)
{
    // The count is written even when the list is null, so a count of 3 followed by the missing
    // line shows that the two disagree.
    out(line, SWCharString(countLabel) + u" = " + number(count));
    if (!entries)
    {
        out(line, missing);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        out(line, entries[i] ? SWCharString(label) + number(i) + u": " + describe(*entries[i]) : SWCharString(u"NULL"));
}

SWCharString describeTable(const DbTableInfo& t)
{
    SWCharString line = u"Name=" + text(t.tableName) + u",Alias=" + text(t.alias) + u",Fully qualified name=" +
                        text(t.fullyQualifiedName) + u",Type=" + signedNumber(static_cast<int32_t>(t.tableType)) +
                        u",Qualifiers=";
    SWCharString qualifiers;
    if (t.qualifiers)
        for (uint32_t i = 0; i < t.nQualifiers; ++i)
            qualifiers += text(t.qualifiers[i]) + u";";
    // Each qualifier adds its own semicolon, and the last one is cut off: "db" and "dbo" build
    // "db;dbo;", which becomes "db;dbo". The check keeps the length from going below zero when
    // there are none.
    if (!qualifiers.isEmpty())
        qualifiers = qualifiers.left(qualifiers.getNChars() - 1);
    return line + qualifiers;
}

SWCharString describeField(const DbFieldInfo& f)
{
    return u"Name=" + text(f.name) + u",Table=" + tableName(&f) + u",Type=" +
           signedNumber(static_cast<int32_t>(f.fieldType)) + u",nBytesInField=" + number(f.nBytesInField) +
           u",expression=" + text(f.expression) + u",SummaryOp=" + signedNumber(static_cast<int32_t>(f.summaryOp));
}

// For a null field the label and table are left out too, so the caller's line reads "Group field
// name=NULL" and goes straight on to the summary field.
SWCharString describeTopNField(const DbFieldInfo* field, const char16_t* tableLabel)
{
    if (!field)
        return u"NULL";
    return text(field->name) + tableLabel + tableName(field);
}
} // namespace

// Writes the six lists in a fixed order and passes context through to write untouched. The join
// tree, both range trees, the parameter input values and the distinct flag get no line here.
void ForEachQueryDefinitionTraceLine(const DbQueryDefinition& d, DbTraceLineWriter write, void* context)
{
    const Writer out{write, context};
    list(out, kTableLine, u"nTables", d.nTables, d.tables, u"tables is NULL", u"Table ", describeTable);
    list(out, kFieldLine, u"nRequiredFields", d.nRequiredFields, d.requiredFields, u"requiredFields is NULL", u"Field ",
         describeField);
    list(out, kGroupFieldLine, u"nGroupFields", d.nGroupFields, d.groupFields, u"groupFields is NULL", u"Group Field ",
         [](const DbGroupFieldInfo& g) {
             return u"Field name=" + fieldName(g.field) + u",Table name for this table=" + tableName(g.field);
         });
    list(out, kSortFieldLine, u"nSortFields", d.nSortFields, d.sortFields, u"sortFields is NULL", u"Sort Field ",
         [](const DbSortFieldInfo& s) {
             return u"Field name=" + fieldName(s.field) + u",Table name=" + tableName(s.field) + u",Ascending=" +
                    flag(s.ascending);
         });
    list(out, kParameterLine, u"nParameters", d.nParameters, d.parameters, u"parameters is NULL", u"Parameter ",
         [](const DbParameterInfo& p) {
             return u"Parameter name=" + text(p.name) + u",nBytesInField" + number(p.nBytesInField) + u",dataType=" +
                    signedNumber(static_cast<int32_t>(p.dataType));
         });
    list(out, kTopNLine, u"nTopNInfos", d.nTopNInfos, d.topNInfos, u"topNInfos is NULL", u"TopNInfo ",
         [](const DbTopNInfo& t) {
             return u"Group field name=" + describeTopNField(t.groupField, u",Table name for this group field=") +
                    u",Summary field name=" + describeTopNField(t.summaryField, u",Table name for this summary field=") +
                    u",doTopN=" + flag(t.doTopN) + u",numToDo=" + signedNumber(t.numToDo) + u",includeTies=" +
                    flag(t.includeTies) + u",includeOthers=" + flag(t.includeOthers);
         });
}

void DbQueryDefinition::traceAll() const
{
    // Tested first, so that a disabled level costs no text building at all.
    if (!isLoggingLevelEnabled(kTraceLevel))
        return;
    ForEachQueryDefinitionTraceLine(
        *this,
        [](int32_t line, const SWCharString& t, void*) { RuntimeInfoToLogfile(kTraceSource, line, t.c_str(), kTraceLevel); },
        nullptr);
    // The join tree comes last and bypasses the line writer, so a caller of
    // ForEachQueryDefinitionTraceLine has to ask for it separately.
    DumpJoinTree(joinTreeRoot, joinTreeRoot, 0, u"JoinTreeRoot", kTraceLevel);
}

// Makes no level test of its own, unlike traceAll, and hands the caller's level to DumpJoinTree.
void TraceJoinTreeRoot(const DbJoinTreeNode* root, int32_t level)
{
    DumpJoinTree(root, root, 0, u"JoinTreeRoot", level);
}
