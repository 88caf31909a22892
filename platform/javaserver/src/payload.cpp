/*
 * Converts between engine objects and byte vectors by way of an in-memory stream and the engine's
 * XML serializer. In both directions each step runs only if the one before succeeded, so the first
 * failing HRESULT is the one returned.
 */
#include "payload.h"

#include "reportengine/serializer.h"

#include "atl/comptr.h"

namespace
{
constexpr DWORD kContext = 23;
constexpr LONG kPayloadOptions = KTXML_SKIP_EMPTY | KTXML_SHARE_OBJECTS | KTXML_INDENT;

// On success the caller owns the one reference in *stream; the local pointer drops its own on
// return.
HRESULT memoryStream(IStream** stream)
{
    CComPtr<IUnknown> memory;
    HRESULT hr = memory.CoCreateInstance(CLSID_VELMemoryStream, nullptr, kContext);
    return SUCCEEDED(hr) ? memory->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream)) : hr;
}
} // namespace

namespace payload
{
HRESULT save(IUnknown* object, std::vector<unsigned char>* bytes)
{
    bytes->clear();
    CComPtr<IKTXmlSerialize> serializable;
    // An object that does not offer IKTXmlSerialize gets the same E_POINTER as a null one.
    if (!object || FAILED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))))
        return E_POINTER;
    CComPtr<IKTXmlSerializer> serializer;
    HRESULT hr = serializer.CoCreateInstance(CLSID_KTXmlSerializer, nullptr, kContext);
    CComPtr<IStream> stream;
    if (SUCCEEDED(hr))
        hr = memoryStream(&stream);
    if (SUCCEEDED(hr))
        hr = serializer->Save(serializable, stream, kPayloadOptions);
    STATSTG stat{};
    // The stream's size tells how large the buffer must be. STATFLAG_NONAME keeps Stat from
    // allocating a name that would have to be freed here.
    if (SUCCEEDED(hr))
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    bytes->resize(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Reading starts at the stream's current position, so it has to go back to the start after
    // Save has written.
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (SUCCEEDED(hr) && !bytes->empty())
        hr = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
    if (SUCCEEDED(hr))
        bytes->resize(read);
    return hr;
}

HRESULT load(const unsigned char* bytes, size_t size, IUnknown** root)
{
    *root = nullptr;
    CComPtr<IStream> stream;
    HRESULT hr = memoryStream(&stream);
    ULONG written = 0;
    if (SUCCEEDED(hr) && size > 0)
        hr = stream->Write(bytes, static_cast<ULONG>(size), &written);
    CComPtr<IKTXmlSerializer> serializer;
    if (SUCCEEDED(hr))
        hr = serializer.CoCreateInstance(CLSID_KTXmlSerializer, nullptr, kContext);
    if (SUCCEEDED(hr))
        hr = serializer->Load(stream, root);
    // A load that succeeds without yielding an object counts as a failure, so callers may use
    // *root whenever the result is a success.
    if (SUCCEEDED(hr) && !*root)
        hr = E_POINTER;
    return hr;
}
} // namespace payload
