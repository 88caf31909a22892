// Text and path helpers of the Java-server controller and its configuration step: environment
// references, class-path rewriting and small file-system searches. Buffers are caller-owned arrays of
// wide characters that hold capacity characters plus a terminator. None of them takes a lock.
#pragma once

#include "divir/wcharstring.h"
#include "win/types.h"

#include <vector>

// Replaces each reference (open, a variable's name, close) to a defined, non-empty environment
// variable by its value; references to undefined variables stay as written. The scan goes on after
// each inserted value, so a value that names its own variable is never expanded again.
void expandEnvironmentReferences(WCHAR* buffer, const WCHAR* open, const WCHAR* close, size_t capacity);
// Position of the first occurrence of delimiter at or after start, or npos.
size_t findDelimiter(const SWCharString& text, const WCHAR* delimiter, size_t start);

// The class path with the entry that names jarName (followed by separator) moved from before the
// first occurrence of reference to just before it, or to the end when there is no reference.
SWCharString moveClasspathEntry(const SWCharString& classPath, const SWCharString& jarName, WCHAR separator,
                                const SWCharString& reference);

// member becomes a copy of text; false when the copy cannot be allocated (member unchanged).
bool assignConfigString(const SWCharString& text, SWCharString& member);

// The number's digits in radix (2 to 36) and a terminator, written to buffer, which is returned.
WCHAR* numberToText(uint32_t number, WCHAR* buffer, uint32_t radix);

// Appends directory + name of each file of directory that matches pattern. E_INVALIDARG for an empty
// argument or a directory that is not there; S_OK otherwise, also after a failed listing.
HRESULT findFilesInDirectory(const SWCharString& pattern, const SWCharString& directory,
                             std::vector<SWCharString>& found);
// The first directory of "PATH" (';'-separated) holding an executable file of that name, joined with the
// name; else the name.
SWCharString findExecutableOnPath(const SWCharString& name);
