// Parsing XML into a document tree with Xerces-C, configured so that outside input can do no harm:
// nothing is fetched (no external DTD, no external entity), entity expansion is capped and the size of
// what a document may build is bounded. No Xerces exception leaves this unit.
#pragma once

#include "tree.h"

namespace msxml
{
// Bounds on one document. The persisted documents of this system are a few kilobytes.
inline constexpr size_t kMaxSourceBytes = 64u * 1024 * 1024;
inline constexpr size_t kMaxTextUnits = 32u * 1024 * 1024; // characters of text, attributes and names
inline constexpr size_t kMaxNodes = 4u * 1024 * 1024;
inline constexpr size_t kMaxEntityExpansions = 10000;
// The tree is walked recursively (writing, text, copying, freeing), so its depth is what a thread's
// stack can take with room to spare.
inline constexpr size_t kMaxDepth = 1000;

struct ParseOutcome
{
    LONG errorCode = 0; // 0: parsed
    Text reason;
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
    Text srcText;
};

// Parses `size` bytes (a byte stream whose encoding the document declares or its BOM shows) or, with
// utf16Text, `size` bytes of UTF-16 text in memory whose declaration's encoding is ignored. On success
// `document` receives a new document node, built in `store` (which the caller's lock guards); on
// failure it is left as it was.
ParseOutcome parseXml(const void* data, size_t size, bool utf16Text, bool preserveWhiteSpace, NodeStore* store,
                      NodePtr& document);
} // namespace msxml
