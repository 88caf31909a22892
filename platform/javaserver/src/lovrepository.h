// Where the LOV servant finds what it serves: the logon tokens the repository issued and the LOV
// definition of each CUID. The repository is a directory that KTLOV_REPOSITORY names:
//   tokens           the issued logon tokens, one a line
//   lovs/<CUID>.xml  the LOV's definition, an engine document whose root PropertyBag holds the
//                    query definition under "QueryDefinition" and the LOV field tree under "Schema"
#pragma once

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "reportengine/lovfield.h"
#include "reportengine/querydefinition.h"

#include <string>

class LovRepository
{
public:
    // The directory of KTLOV_REPOSITORY; none when it is not set.
    static LovRepository fromEnvironment();
    explicit LovRepository(std::string directory) : m_directory(std::move(directory)) {}

    // True when the token is one the repository issued. An empty token never is.
    bool tokenIssued(const std::u16string& token) const;

    // The LOV of the CUID. A CUID that is not a plain name (letters, digits, '.', '-', '_', not
    // starting with '.') names no file; a missing or unreadable definition fails with a message.
    HRESULT loadLov(const std::u16string& cuid, IVELQueryDefinition** definition, ILOVField** schema,
                    std::u16string* message) const;

private:
    std::string m_directory;
};
