/*
 * Edits and splits directory paths, treating both slash kinds as separators when trimming or
 * appending.
 */
#include "divir/pathutil.h"

namespace
{
bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
} // namespace

void StripSlashOffDirEnd(SWCharString& dir)
{
    // A lone slash stays, since removing it would turn the root into an empty path.
    if (dir.getNChars() > 1 && isSeparator(dir.last()))
        dir.erase(dir.getNChars() - 1);
}

void AppendSlashToDir(SWCharString& dir, char16_t separator)
{
    if (!dir.isEmpty() && !isSeparator(dir.last()))
        dir.append(separator);
}

// Directory keeps its trailing separator and extension its dot: "a\b.tar.gz" gives "a\", "b.tar"
// and ".gz".
void SplitPathEx(const SWCharString& path, char16_t separator, SWCharString& directory, SWCharString& name,
                 SWCharString& extension)
{
    size_t cut = 0;
    for (size_t i = 0; i < path.getNChars(); ++i)
        if (path[i] == separator || (separator == u'\\' && path[i] == u'/'))
            cut = i + 1;
    directory = path.left(cut);
    SWCharString file = path.mid(cut);
    const auto dot = file.findLast(u'.');
    // A leading dot starts a name, not an extension.
    if (dot == file.end() || dot == file.begin())
    {
        name = file;
        extension.clear();
        return;
    }
    name = file.left(dot);
    extension = file.right(dot);
}
