// A repository for the Java server's LOV servant: the issued token kRepositoryToken and the samples'
// LOVs "geo" and "shops", written under a test's directory and named by KTLOV_REPOSITORY.
#pragma once

#include "lovhost/samples.h"

#include "reportengine/propertybag.h"
#include "reportengine/serializer.h"

#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline constexpr char16_t kRepositoryToken[] = u"token-7f3a";

namespace lovrepository
{
inline std::string samples()
{
    const char* source = std::getenv("KTLOV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/samples";
}

// The object as the servant's payloads carry it.
inline std::vector<unsigned char> save(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> serializable;
    object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable));
    CComPtr<IKTXmlSerializer> serializer;
    EXPECT_EQ(serializer.CoCreateInstance(CLSID_KTXmlSerializer, nullptr, CLSCTX_ALL), S_OK);
    CComPtr<IUnknown> memory;
    EXPECT_EQ(memory.CoCreateInstance(CLSID_VELMemoryStream, nullptr, CLSCTX_ALL), S_OK);
    CComPtr<IStream> stream;
    memory->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    EXPECT_EQ(serializer->Save(serializable, stream, KTXML_SKIP_EMPTY | KTXML_SHARE_OBJECTS | KTXML_INDENT), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

inline void write(const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory / "lovs");
    std::ofstream(directory / "tokens") << "another-token\n" << "token-7f3a\n";
    for (const char* name : {"geo", "shops"})
    {
        lovhost::SampleLov sample = lovhost::makeSample(name, samples());
        CComPtr<IVELPropertyBag> bag;
        ASSERT_EQ(bag.CoCreateInstance(CLSID_VELPropertyBag, nullptr, CLSCTX_ALL), S_OK);
        ASSERT_EQ(bag->put_Item(CComBSTR(u"QueryDefinition"), CComVariant(static_cast<IUnknown*>(sample.definition))),
                  S_OK);
        ASSERT_EQ(bag->put_Item(CComBSTR(u"Schema"), CComVariant(static_cast<IUnknown*>(sample.schema))), S_OK);
        const std::vector<unsigned char> bytes = save(bag);
        std::ofstream(directory / "lovs" / (std::string(name) + ".xml"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    setenv("KTLOV_REPOSITORY", directory.c_str(), 1);
}
} // namespace lovrepository
