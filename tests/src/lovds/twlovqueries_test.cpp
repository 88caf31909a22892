// The repository query texts the repository source sends: a CUID enters a query only between single
// quotes, and a CUID holding a single quote never enters one.
#include "lovds/twlovdatasource.h"

#include <gtest/gtest.h>

namespace
{
TEST(RepositoryQueries, LovAndInstanceTextsQuoteTheCuid)
{
    std::u16string text;
    ASSERT_TRUE(lovQueryText(u"AbC12", text));
    EXPECT_EQ(text, u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'AbC12'");
    ASSERT_TRUE(instanceQueryText(u"AbC12", text));
    EXPECT_EQ(text, u"SELECT TOP 1 QX_FILES, QX_CUID, QX_SCHEDULE_STATUS FROM KX_APPOBJECTS WHERE QX_PARENT_CUID = "
                    u"'AbC12' AND QX_INSTANCE_OBJECT = 1 ORDER BY QX_ENDTIME DESC");
    ASSERT_TRUE(instanceQueryText(nullptr, text));
    EXPECT_NE(text.find(u"QX_PARENT_CUID = ''"), std::u16string::npos);
}

TEST(RepositoryQueries, CuidWithAQuoteMakesNoText)
{
    for (const char16_t* cuid : {u"A'b", u"'", u"x' OR QX_CUID = 'y"})
    {
        std::u16string text = u"untouched";
        EXPECT_FALSE(lovQueryText(cuid, text));
        EXPECT_FALSE(instanceQueryText(cuid, text));
        EXPECT_EQ(text, u"untouched");
    }
}

TEST(RepositoryQueries, FieldObjectTextListsEveryCuidOnce)
{
    EXPECT_EQ(fieldObjectsQueryText({u"C1", u"C12", u"C2"}),
              u"SELECT TOP 1000000 STATIC FROM KX_APPOBJECTS WHERE QX_CUID IN ('C1', 'C12', 'C2')");
}
} // namespace
