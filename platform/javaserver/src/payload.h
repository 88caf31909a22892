// The servant's payloads: engine objects in the engine serializer's XML, as the system's clients
// write and read them (null values left out, shared objects written once, indented).
#pragma once

#include "com/unknown.h"

#include <cstddef>
#include <vector>

namespace payload
{
// The object's document; E_POINTER for no object, the serializer's failure otherwise.
HRESULT save(IUnknown* object, std::vector<unsigned char>* bytes);
// The root object of a document, with one reference.
HRESULT load(const unsigned char* bytes, size_t size, IUnknown** root);
} // namespace payload
