// Writing a saved document's file: whole or not at all, through a temporary file of its own beside it
// (`<file>.tmp<pid>-<n>`), flushed to the disk and renamed over the file at the end. A file that is
// replaced keeps its permissions. Each save removes the temporary files that savers killed mid-save
// left beside the file.
#pragma once

#include "win/errors.h"

#include <string>

namespace msxml
{
// S_OK, E_ACCESSDENIED (the temporary file or the rename refused) or STG_E_WRITEFAULT.
HRESULT writeFileAtomically(const std::string& path, const std::string& bytes);
} // namespace msxml
