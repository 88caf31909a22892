// The module as a host loads it: dlopen runs its attach handler, dlclose its detach handler. The test
// program links none of the module, so every dlopen gives a fresh module.
#include "capture.h"
#include "testworld.h"

#include "com/unknown.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace
{
// Owns one dlopen handle to the module, so that the detach handler runs at a point the test
// chooses, or at the latest when the object goes out of scope.
class LoadedModule
{
public:
    LoadedModule()
    {
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps
        // the module's symbols out of the global scope, so the tests reach them through symbol().
        m_handle = dlopen((TestWorld::binDir() / "libktlov.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            ADD_FAILURE() << dlerror();
    }
    ~LoadedModule() { unload(); }
    void unload()
    {
        if (m_handle)
            dlclose(m_handle);
        // Clearing the handle turns the destructor's call into a no-op after an explicit unload.
        m_handle = nullptr;
    }
    bool loaded() const { return m_handle != nullptr; }
    // T is a function type, and the result is null when the name is not exported. Tests assert
    // loaded() first, because dlsym with a null handle may search the whole program instead of
    // failing.
    template <class T> T* symbol(const char* name) const { return reinterpret_cast<T*>(dlsym(m_handle, name)); }

private:
    void* m_handle = nullptr;
};

// Even with RTLD_NOLOAD a successful dlopen adds a reference. It is closed again, since otherwise
// the probe itself would keep the library resident and spoil later checks.
bool libraryLoaded(const std::filesystem::path& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ModuleEntry : public ::testing::Test
{
protected:
    TestWorld m_world;
};
} // namespace

TEST_F(ModuleEntry, AttachesWithoutTheLoggerAndCanUnloadWithNoObjectAlive)
{
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    auto canUnload = module.symbol<HRESULT()>("DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_FALSE(libraryLoaded(CapturingLogger::library()));
}

TEST_F(ModuleEntry, ClassObjectsOnlyForTheClassesOfTheObjectMap)
{
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    auto getClassObject = module.symbol<HRESULT(REFCLSID, REFIID, LPVOID*)>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    void* factory = nullptr;
    EXPECT_EQ(getClassObject(makeGuid("00000000-1111-2222-3333-444444444444"), IID_IClassFactory, &factory),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    // The null output pointer is reported ahead of the unknown class, which would give
    // CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(getClassObject(makeGuid("00000000-1111-2222-3333-444444444444"), IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleEntry, LoadsTheLoggerAndUnloadsItWithTheCleanUp)
{
    CapturingLogger logger(m_world, "1");
    std::filesystem::path trace = m_world.dir() / "trace.txt";
    setenv("KTLOV_TRACE", trace.c_str(), 1);
    setenv("KTLOV_TRACE_FILES", "TWLOVDataSource", 1);

    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    EXPECT_EQ(logger.records("InitializeLogger").size(), 1u);
    EXPECT_TRUE(libraryLoaded(CapturingLogger::library()));

    // Unloaded explicitly because the detach handler writes the trace: it has to run before the
    // file is read and while the trace variables are still set. Finding both the IN and the OUT
    // line shows that the clean-up ran to its end.
    module.unload();
    EXPECT_FALSE(libraryLoaded(CapturingLogger::library()));
    std::string lines = readAll(trace);
    EXPECT_NE(lines.find("TWLOV: ktlovCleanUp[IN]"), std::string::npos) << lines;
    EXPECT_NE(lines.find("TWLOV: ktlovCleanUp[OUT]"), std::string::npos) << lines;
    unsetenv("KTLOV_TRACE");
    unsetenv("KTLOV_TRACE_FILES");
}
