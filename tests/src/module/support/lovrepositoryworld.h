// The samples' repository for the Java server's LOV servant: KTLOV_REPOSITORY names samples/repository.lov,
// which issues kRepositoryToken and holds the LOVs kGeoLov (country > region > city, with the
// population beside the city) and kShopsLov (a logon and a parameter). The field trees the system
// builds for them name their fields as the field objects do.
#pragma once

#include "reportengine/fields.h"
#include "reportengine/lovfield.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/activation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

inline constexpr char16_t kRepositoryToken[] = u"ktlov-sample-tokenSERVER";
inline constexpr char16_t kGeoLov[] = u"LvGeoCities";
inline constexpr char16_t kShopsLov[] = u"LvShops";

namespace lovrepository
{
inline std::string samples()
{
    const char* source = std::getenv("KTLOV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/samples";
}

inline void use() { setenv("KTLOV_REPOSITORY", (samples() + "/repository.lov").c_str(), 1); }

// The geo LOV's field tree: one node per level, each field named as its field object, in table "city".
inline CComPtr<ILOVField> geoTree()
{
    CComPtr<ILOVField> root;
    CComPtr<ILOVField> above;
    for (const char16_t* name : {u"Country", u"Region", u"City"})
    {
        CComPtr<IVELDBField> field;
        EXPECT_EQ(field.CoCreateInstance(CLSID_VELDBField, nullptr, CLSCTX_ALL), S_OK);
        field->put_Name(CComBSTR(name));
        field->put_TableName(CComBSTR(u"city"));
        CComPtr<ILOVField> node;
        EXPECT_EQ(node.CoCreateInstance(CLSID_LOVField, nullptr, CLSCTX_ALL), S_OK);
        node->put_Name(CComBSTR(name));
        node->put_Field(field);
        node->put_SortOrder(LOVDSSortOrderAscending);
        if (above)
            above->put_Child(node);
        else
            root = node;
        above = node;
    }
    return root;
}
} // namespace lovrepository
