// The vocabulary of the engine serializer's documents, shared by its writer and its reader. The
// format itself is described in the folder's README.md; a change to it that an older reader could not
// take raises kFormatVersion.
#pragma once

#include "reportengine/serializer.h"

#include "com/variant.h"

#include <string>
#include <string_view>

namespace reportengine
{
namespace xmlformat
{
inline constexpr const char kDocumentElement[] = "ktxml";
inline constexpr const char16_t kDocumentElementU[] = u"ktxml";
inline constexpr const char16_t kRootElementU[] = u"object";
inline constexpr const char kFormatAttribute[] = "format";
inline constexpr const char kFormatVersion[] = "1";
inline constexpr const char kTypeAttribute[] = "type";
inline constexpr const char kVersionAttribute[] = "version";
inline constexpr const char kIdAttribute[] = "id";
inline constexpr const char kRefAttribute[] = "ref";
inline constexpr const char kNilAttribute[] = "nil";
inline constexpr const char kVariantTypeAttribute[] = "vt";
inline constexpr const char kEncodingAttribute[] = "encoding";
inline constexpr const char kHexEncoding[] = "utf16-hex";
inline constexpr const char kProtectionAttribute[] = "protection";
inline constexpr const char kMasked[] = "masked-1";

// Objects nest at most this deep, on saving and on loading (a deeper chain of objects would take the
// stack of whoever saves, loads or releases it).
inline constexpr size_t kMaxObjectDepth = 1000;

// Decimals are written in this locale's form, whatever the thread's.
inline constexpr LCID kNumberLocale = 1033;

// Member names are ASCII XML names: a letter or '_', then letters, digits, '_', '-' and '.'.
bool isElementName(std::u16string_view name);

// "I4", "R8", "String", ... for the types the format carries; null for any other.
const char* variantTypeName(VARTYPE vt);
// The type of a name variantTypeName gives; false for any other name.
bool variantTypeOf(std::u16string_view name, VARTYPE& vt);

// A protected string's code units combined with a key stream (the same call undoes it). This keeps
// a password from being read at a glance in a payload; it is no protection against this code.
std::u16string mask(std::u16string_view text);
} // namespace xmlformat

// The whole document for root, written to the stream from its position.
HRESULT writeXmlDocument(IKTXmlSerialize* root, IStream* stream, LONG options);

// The root object of the document in data, objects created through creator. Failure: an HRESULT
// and, in `reason`, what was wrong and where.
HRESULT readXmlDocument(const void* data, size_t size, IVELObjectCreator* creator, IUnknown** root,
                        std::u16string& reason);
} // namespace reportengine
