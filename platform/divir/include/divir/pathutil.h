// Directory and path text helpers. Both '\' and '/' count as separators in what is given; what is
// added is the separator the caller names.
#pragma once

#include "divir/wcharstring.h"

// Removes one trailing separator, unless the text is that separator alone (the root stays a root).
void StripSlashOffDirEnd(SWCharString& dir);

// Makes a non-empty directory text end with a separator: appends separator unless it already ends with
// '\' or '/'. An empty text stays empty, so that it never turns into the root.
void AppendSlashToDir(SWCharString& dir, char16_t separator = u'\\');

// Splits a path at the last separator (the given one, and '/' as well when that is '\') into the
// directory with its trailing separator, the file name without extension, and the extension with its
// dot. A name that starts with a dot (".profile") has no extension; a path without separator has an
// empty directory.
void SplitPathEx(const SWCharString& path, char16_t separator, SWCharString& directory, SWCharString& name,
                 SWCharString& extension);
