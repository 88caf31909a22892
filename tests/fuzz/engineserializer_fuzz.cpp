// The engine serializer's load on any bytes: it either hands out an object, which then clones (an LOV
// field tree) and saves again, or fails cleanly; it never crashes, hangs or leaks (a document that
// describes a cycle is refused, so nothing it loads holds itself).
#include "reportengine/classes.h"
#include "reportengine/lovfield.h"
#include "reportengine/serializer.h"

#include "atl/comptr.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reportengine::linkReportEngineClasses();
    CComPtr<IKTXmlSerializer> serializer;
    CComPtr<IUnknown> memory;
    if (FAILED(serializer.CoCreateInstance(CLSID_KTXmlSerializer, nullptr, CLSCTX_ALL)) ||
        FAILED(memory.CoCreateInstance(CLSID_VELMemoryStream, nullptr, CLSCTX_ALL)))
        return 0;
    CComPtr<IStream> stream;
    memory->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    ULONG written = 0;
    stream->Write(data, static_cast<ULONG>(size), &written);
    CComPtr<IUnknown> root;
    if (FAILED(serializer->Load(stream, &root)) || !root)
        return 0;
    CComPtr<ILOVField> node;
    if (SUCCEEDED(root->QueryInterface(IID_ILOVField, reinterpret_cast<void**>(&node))))
    {
        CComPtr<ILOVField> clone;
        node->Clone(VARIANT_TRUE, &clone);
    }
    CComPtr<IKTXmlSerialize> serializable;
    if (SUCCEEDED(root->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))))
    {
        CComPtr<IUnknown> again;
        if (SUCCEEDED(again.CoCreateInstance(CLSID_VELMemoryStream, nullptr, CLSCTX_ALL)))
        {
            CComPtr<IStream> out;
            again->QueryInterface(IID_IStream, reinterpret_cast<void**>(&out));
            serializer->Save(serializable, out, KTXML_SHARE_OBJECTS | KTXML_INDENT);
        }
    }
    return 0;
}
