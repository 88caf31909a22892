// Registry, platform and path helpers of the driver layer. Registry settings are read from the
// current user's hive first and from the local machine's only when that read fails; the two are never
// merged. No state.
#pragma once

#include "divir/wcharstring.h"
#include "win/registry.h"
#include "win/types.h"

#include <cstdint>
#include <vector>

BOOL ReadRegistryValueFromRoot(const HKEY* root, SWCharString keyPath, SWCharString valueName, SWCharString& out);
int16_t ReadRegistryValue(SWCharString baseKey, SWCharString subKey, SWCharString valueName, SWCharString& out);
// The names and values are appended at the same positions; false when the key does not exist.
BOOL EnumRegistryValuesFromRoot(const HKEY* root, const char16_t* keyPath, std::vector<SWCharString>& names,
                                std::vector<SWCharString>& values);
int16_t EnumRegistryValues(SWCharString baseKey, SWCharString subKey, std::vector<SWCharString>& names,
                           std::vector<SWCharString>& values);
bool RegistryKeyExists(HKEY root, const char16_t* subKey);

// Options under the product's "Database" key (a subkey below it when given): "Yes" ignoring case.
BOOL IsDatabaseOptionYes(const char16_t* subKey, const char16_t* valueName);
// The option, or when it is not "Yes" the module's string resourceId (no string without the resource
// manager).
BOOL IsDatabaseOptionYesOrDefault(const char16_t* subKey, const char16_t* valueName, uint32_t resourceId);
SWCharString& GetDatabaseOption(SWCharString& out, const char16_t* subKey, const char16_t* valueName, uint32_t resourceId);

bool IsWindowsNT();
// 1 or 0; 11 when the version cannot be read.
int32_t IsWindows9x();
SWCharString& GetTempDirectory(SWCharString& out);
// Whether the path exists; isDirectory tells whether it is a directory.
uint8_t PathIsDirectory(const char16_t* path, uint8_t& isDirectory);
// Absolute: two leading backslashes or a colon, after trimming; anything else is relative.
bool IsRelativePath(const SWCharString& path);
// relativePath below startingDirectory with "." and ".." resolved, written with backslashes; the
// relative path itself when it is absolute or names no place below a drive.
SWCharString& CombinePath(SWCharString& out, const SWCharString& relativePath, const SWCharString& startingDirectory);
