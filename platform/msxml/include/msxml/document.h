// Creating a DOM document without going through activation. Every document class of dom.h is this
// one implementation; CoCreateInstance reaches it through the classes this library registers in the
// process class table when it is loaded.
#pragma once

#include "msxml/dom.h"

namespace msxml
{
// A new, empty document answering riid, with one reference for the caller.
HRESULT createDocument(REFIID riid, void** ppv);
} // namespace msxml
