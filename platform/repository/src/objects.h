// The repository's COM objects over one loaded Content: the application objects of KX_APPOBJECTS
// (LOVs, field objects, the type objects below the fields, instances), their property collections,
// and the query service. Every object holds the Content it reads alive (shared_ptr); objects keep no
// lock, since the content never changes once loaded.
#pragma once

#include "repository/content.h"
#include "repository/sdk.h"

#include <memory>
#include <string>
#include <vector>

namespace repository {

using ContentPtr = std::shared_ptr<const repository_content::Content>;

// One row of KX_APPOBJECTS.
struct AppObject
{
    enum class Kind { Lov, Field, FieldType, Instance };
    Kind kind = Kind::Lov;
    std::string cuid;
    const repository_content::Lov* lov = nullptr;
    const repository_content::Field* field = nullptr; // Field and FieldType
    const repository_content::Instance* instance = nullptr;
};

// The CUID of the object below a field that gives its length and type.
std::string fieldTypeCuid(const std::string& fieldCuid);

// Every application object of the content, in a stable order.
std::vector<AppObject> appObjects(const repository_content::Content& content);

// Runs a query text; E_INVALIDARG with error information for a text that is not a query of the
// language or names another table or an unknown property.
HRESULT runQuery(const ContentPtr& content, ISOrraStore* store, const std::u16string& text, ISOrraObjects** result);

HRESULT makeStore(const ContentPtr& content, ISOrraStore** store);

// Posts error information of the repository and returns hr.
HRESULT repositoryError(HRESULT hr, const std::u16string& text);

} // namespace repository
