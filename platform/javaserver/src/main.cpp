// The Java server process: started as the JVM would be (see options.h), it serves one JavaServer object
// on omniORB, publishes its IOR in the file -DrefFile names and ends when asked to, when the process
// that started it is gone, or after -DjavaServerTimeout seconds without a request.
#include "knobs.h"
#include "options.h"
#include "servant.h"

#include "reportengine/classes.h"

#include <omniORB4/CORBA.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr long kDefaultIdleSeconds = 1800;

// Appends this start to the record file in one write, so that records of two servers never mix.
void record(const std::string& file, const std::vector<std::string>& argv)
{
    if (file.empty())
        return;
    std::string entry = "pid=" + std::to_string(getpid()) + "\n";
    for (const std::string& a : argv)
        entry += "arg=" + a + "\n";
    entry += "end\n";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t written = ::write(fd, entry.data(), entry.size());
    (void)written;
    ::close(fd);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Publishes text at path: under a temporary name first, then renamed, so that a reader sees no file
// or the whole IOR, never a part.
bool publish(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The knob's non-atomic writer: the first half in place, a pause, then the rest.
bool publishInParts(const std::string& path, const std::string& text, int pauseSeconds)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const size_t half = text.size() / 2;
    bool ok = writeAll(fd, text.data(), half);
    std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds));
    ok = ok && writeAll(fd, text.data() + half, text.size() - half);
    ::close(fd);
    return ok;
}

// Removes the IOR file when it still holds this server's IOR (a newer server may have replaced it).
void unpublish(const std::string& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (held == text)
        ::unlink(path.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The LOV servant reads its values through the report engine's classes.
    reportengine::linkReportEngineClasses();
    const Knobs knobs = Knobs::fromEnvironment();
    record(knobs.recordFile, args);

    JvmOptions options;
    std::string error;
    if (!parseJvmOptions(args, options, error))
    {
        std::cerr << "javaserver: " << error << "\n";
        return 1;
    }
    const std::string refFile = toOsPath(options.property("refFile"));
    if (refFile.empty())
    {
        std::cerr << "javaserver: -DrefFile is required\n";
        return 1;
    }
    long idleLimit = std::strtol(options.property("javaServerTimeout").c_str(), nullptr, 10);
    if (idleLimit <= 0)
        idleLimit = kDefaultIdleSeconds;
    const pid_t client = getppid();

    // Reached only from this machine; the configured port, when there is one.
    const std::string endPoint = "giop:tcp:127.0.0.1:" + options.property("talwyn.derurezovi.orb.port");
    const char* orbOptions[][2] = {{"endPoint", endPoint.c_str()}, {nullptr, nullptr}};
    int orbArgc = 1;
    char* orbArgv[] = {argv[0], nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", orbOptions);

    CORBA::Object_var rootObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObject);
    // The object's IOR is fixed once the object exists; the servant takes it back at shutdown.
    std::string ior;
    PortableServer::Servant_var<JavaServerServant> servant =
        new JavaServerServant(orb, knobs, [&refFile, &ior] { unpublish(refFile, ior); });
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    CORBA::Object_var reference = poa->id_to_reference(id);
    CORBA::String_var iorText = orb->object_to_string(reference);
    ior = iorText.in();
    poa->the_POAManager()->activate();

    std::this_thread::sleep_for(std::chrono::seconds(knobs.iorDelaySeconds));
    bool published = false;
    if (knobs.emptyIor)
        published = publish(refFile, "");
    else if (knobs.partialIorSeconds >= 0)
        published = publishInParts(refFile, ior, knobs.partialIorSeconds);
    else
        published = publish(refFile, ior);
    if (!published)
    {
        std::cerr << "javaserver: cannot write " << refFile << ": " << std::strerror(errno) << "\n";
        orb->destroy();
        return 1;
    }

    // Ends the server when its client is gone or it has been idle too long.
    std::atomic<bool> running{true};
    std::thread watchdog([&] {
        while (running)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (getppid() != client || servant->idleSeconds() >= idleLimit)
            {
                try
                {
                    orb->shutdown(false);
                }
                catch (const CORBA::BAD_INV_ORDER&)
                {
                    // Already shutting down at the client's request.
                }
                return;
            }
        }
    });

    orb->run();
    running = false;
    watchdog.join();
    unpublish(refFile, ior);
    orb->destroy();
    return 0;
}
