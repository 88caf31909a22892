// Where the LOV servant finds what it serves: the repository's content file (the same file the
// repository's sessions read: KTLOV_REPOSITORY, else ktlov/repository.lov under the user's
// configuration folder), read again at each document's initialisation.
#pragma once

#include "repository/content.h"

#include <filesystem>
#include <memory>
#include <string>

class LovRepository
{
public:
    static LovRepository fromEnvironment();
    explicit LovRepository(std::filesystem::path file) : m_file(std::move(file)) {}

    // The content now, or null with the reason in *message.
    std::shared_ptr<const repository_content::Content> load(std::u16string* message) const;

private:
    std::filesystem::path m_file;
};
