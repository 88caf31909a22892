/*
 * Picks the path of the repository's content file from the environment and reads that file afresh
 * at each load, turning a failed read into null and a message.
 */
#include "lovrepository.h"

#include "win/codepage.h"

#include <cstdlib>

LovRepository LovRepository::fromEnvironment()
{
    // A variable set to an empty string counts as unset, so the next choice is tried.
    if (const char* file = std::getenv("KTLOV_REPOSITORY"); file && *file)
        return LovRepository(file);
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return LovRepository(std::filesystem::path(config) / "ktlov" / "repository.lov");
    const char* home = std::getenv("HOME");
    return LovRepository(std::filesystem::path(home ? home : ".") / ".config" / "ktlov" / "repository.lov");
}

std::shared_ptr<const repository_content::Content> LovRepository::load(std::u16string* message) const
{
    try
    {
        // *message is written only on failure.
        return std::make_shared<const repository_content::Content>(repository_content::Content::load(m_file));
    }
    catch (const std::exception& e)
    {
        *message = u"The repository cannot be read: " + win::fromUtf8(e.what());
        return nullptr;
    }
}
