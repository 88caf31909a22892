/*
 * Checks the parser that turns the repository's text content into LOVs, fields, instances and
 * token digests, found again by CUID. One small text feeds the lookup and token tests, a table of
 * broken texts checks the error messages, and the last test loads the sample file from disk. That
 * last test needs KTLOV_SOURCE_DIR to name the source tree.
 */
#include "repository/content.h"

#include <gtest/gtest.h>

#include <cstdlib>

using repository_content::Content;
using repository_content::ContentError;

namespace {

// L1 uses F2 before F2 is declared, so references can be resolved only after the whole text is
// read. F2 writes its first key as "Name", which shows that the case of keys does not matter. A
// level line holds the field, the sort order and then any description fields.
const char* kSmall = R"(# a comment
[field F1]
name = Country
table = city
column = country

[lov L1]
name = geo
database = data/geo.db
level = F1 descending F2
level = F2 none

[field F2]
Name = Population
table = city
column = population
type = INT32S
length = 4

[instance I1]
lov = L1
end-time = 2026-01-01T00:00:00Z
[instance I2]
lov = L1
status = 3
end-time = 2026-02-01T00:00:00Z

[token]
sha256 = B9181FC0EE332D26F175DDB73FBBDB226E7A31284243395C828C9AE6E51B6A32
)";

TEST(RepositoryContent, ReadsLovsFieldsAndInstancesInAnyOrder)
{
    const Content content = Content::parse(kSmall, "/srv/repo");
    const repository_content::Lov* lov = content.findLov("L1");
    ASSERT_NE(lov, nullptr);
    EXPECT_EQ(lov->name, "geo");
    // A relative database path is joined to the directory passed to parse: data/geo.db under
    // /srv/repo.
    EXPECT_EQ(lov->database, "/srv/repo/data/geo.db");
    EXPECT_EQ(lov->connectionKind, 3);
    ASSERT_EQ(lov->levels.size(), 2u);
    EXPECT_EQ(lov->levels[0].field, "F1");
    EXPECT_EQ(lov->levels[0].sort, 2);
    EXPECT_EQ(lov->levels[0].descriptionFields, std::vector<std::string>{"F2"});
    EXPECT_EQ(lov->levels[1].sort, 0);
    const repository_content::Field* population = content.findField("F2");
    ASSERT_NE(population, nullptr);
    EXPECT_EQ(population->name, "Population");
    EXPECT_EQ(population->type, 4);
    EXPECT_EQ(population->length, 4);
    // F1 has no type line, so 11 is the value the parser supplies itself; the INT32S of F2 reads
    // as 4.
    EXPECT_EQ(content.findField("F1")->type, 11);
    // Lookups are separate for each kind: L1 exists, but as a LOV.
    EXPECT_EQ(content.findField("L1"), nullptr);
    // I2 ends a month after I1 and is chosen even though it carries a status. F1 has no instances,
    // which gives null and not an error.
    EXPECT_EQ(content.newestInstance("L1")->cuid, "I2");
    EXPECT_EQ(content.newestInstance("F1"), nullptr);
}

// The content lists only a SHA-256 digest, so an offered token has to be hashed before it can be
// compared, and a shortened token no longer matches.
TEST(RepositoryContent, IssuesOnlyListedTokens)
{
    const Content content = Content::parse(kSmall, "/");
    EXPECT_TRUE(content.issues("ktlov-sample-tokenSERVER"));
    EXPECT_FALSE(content.issues("ktlov-sample-token"));
    EXPECT_FALSE(content.issues(""));
    EXPECT_FALSE(Content::parse("", "/").issues(""));
}

TEST(RepositoryContent, RefusesBadFilesWithTheirLine)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"name = x\n", "<text>:1: \"name\" outside a section"},
        {"[table T]\n", "<text>:1: unknown section kind"},
        {"[field F]\nname = a\nname = b\n", "<text>:3: \"name\" is given twice"},
        {"[field F]\nname = a\ntable = t\n", "<text>:1: [F] lacks \"column\""},
        {"[field F]\nname=a\ntable=t\ncolumn=c\ntype=text\n", "<text>:5: unknown field type"},
        {"[field F]\nname=a\ntable=t\ncolumn=c\nlength=9999999999\n", "<text>:5: \"9999999999\" is not a 32-bit"},
        {"[field F]\nname=a\ntable=t\ncolumn=c\n[lov F]\n", "<text>:5: CUID F is given twice"},
        {"[lov L]\nname=a\ndatabase=x.db\nlevel = F ascending\n", "<text>:0: LOV L: level field F"},
        {"[lov L]\nname=a\ndatabase=x.db\nlevel = F sideways\n", "<text>:4: unknown sort order"},
        {"[instance I]\nlov=L\nend-time=x\n", "<text>:0: instance I: LOV L"},
        {"[token]\nsha256 = abc\n", "<text>:2: a token digest"},
        {"[field F\n", "<text>:1: a section header ends"},
        {"[lov L]\nname a\n", "<text>:2: expected \"key = value\""},
    };
    for (const Case& c : cases) {
        try {
            Content::parse(c.text, "/");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ContentError& e) {
            // rfind with position 0 can match only at the start, so each expected text is a prefix
            // and the rest of the message may change freely.
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
        }
    }
}

TEST(RepositoryContent, SampleContentNamesItsDatabases)
{
    const char* source = std::getenv("KTLOV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const Content content = Content::load(std::filesystem::path(source) / "samples" / "repository.lov");
    for (const auto& [cuid, lov] : content.lovs()) {
        EXPECT_TRUE(std::filesystem::exists(lov.database)) << cuid;
        EXPECT_FALSE(lov.levels.empty()) << cuid;
    }
    ASSERT_NE(content.findLov("LvGeoCities"), nullptr);
    EXPECT_EQ(content.findLov("LvGeoCities")->levels.size(), 3u);
    EXPECT_TRUE(content.issues("ktlov-sample-tokenSERVER"));
}

} // namespace
