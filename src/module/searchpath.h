// Path, module and search-path helpers: the directory of a module's file, loading a library with the
// system's error boxes off, %NAME% expansion, splitting and searching ';'-separated search paths, and
// the conversion of a driver timestamp into an OLE date. No state of their own; LoadLibraryOnSearchPath
// may extend the process's PATH, and LoadLibrarySilently changes the process error mode for the length
// of one load.
#pragma once

#include "dbdll/dbtypes.h"
#include "divir/wcharstring.h"
#include "win/types.h"

#include <vector>

// Splits text at the first (first true) or last occurrence of ch; ch itself goes to neither part.
// Without ch: left is the whole text, right is empty, and the result is false. Either output may be
// the text itself.
bool SplitAtChar(const SWCharString& text, char16_t ch, SWCharString& left, SWCharString& right, bool first);

// Loads a library with critical-error and open-file boxes switched off for the load.
HMODULE LoadLibrarySilently(const SWCharString& path);

// The directory part of a path (with its separator), and the rest (file name and extension).
SWCharString GetPathHead(const SWCharString& path);
SWCharString GetPathTail(const SWCharString& path);

// The directory of a module's file with its trailing separator (null module: the executable).
// E_UNEXPECTED, and directory empty, when the file name cannot be read whole.
HRESULT GetModuleDirectory(HMODULE module, SWCharString& directory);

// The executable's directory, then (after a ';') the module's when module is not null; a directory
// that cannot be read is left out.
SWCharString BuildModuleSearchPath(HMODULE module);

// Replaces every %NAME% by the value of the environment variable NAME (empty when unset), and expands
// again while a pass still finds references, so that a value holding a reference is expanded too.
// A '%' with no closing '%' starts a reference that runs to the end of the text (a final '%' is an
// empty name and gives nothing). Variables that refer to each other
// end after kMaxExpansionPasses passes, with the text as the last pass left it; a pass that would make
// the text more than kMaxExpandedGrowth characters (the longest value an environment variable can
// hold) longer than it was given is not made, and the text stays as the pass before left it.
void ExpandPercentReferences(const SWCharString& text, SWCharString& expanded);
inline constexpr int kMaxExpansionPasses = 32;
inline constexpr size_t kMaxExpandedGrowth = 32767;

// Expands a search path and appends its non-empty entries to directories, each ending in '\' or '/'.
// Always S_OK.
HRESULT SplitSearchPath(const SWCharString& searchPath, std::vector<SWCharString>& directories);

// Loads fileName from the first directory of the search path that has it (an empty search path loads
// the bare name). For the sibling driver library the registry's "BINDIR" is put in front of PATH first.
HMODULE LoadLibraryOnSearchPath(const SWCharString& fileName, const SWCharString& searchPath);

// Appends, for each directory of the search path in order, every entry that matches pattern.
// E_INVALIDARG for an empty pattern or search path.
HRESULT FindFilesOnSearchPath(const SWCharString& pattern, const SWCharString& searchPath,
                              std::vector<SWCharString>& files);

// The OLE date of a driver timestamp, shifted by the configured number of years.
DATE DbTimestampToOleDate(const DbTimestamp& timestamp);
