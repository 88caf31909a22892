// The JTC thread library's two entry points the system uses. A JTCInitialize object stands for the
// library being initialised (several may exist; the library is up while one does). A
// JTCAdoptCurrentThread scope makes the calling thread known to the library for its lifetime;
// scopes nest on one thread, and one opened without a JTCInitialize, or outliving it, is harmless.
// The ORB's own calls need no adoption: it is recorded so that the library can answer for it.
#pragma once

class JTCInitialize {
public:
    JTCInitialize();
    JTCInitialize(int& argc, char** argv);  // takes no arguments of its own
    ~JTCInitialize();
    JTCInitialize(const JTCInitialize&) = delete;
    JTCInitialize& operator=(const JTCInitialize&) = delete;

    static bool initialized();
};

class JTCAdoptCurrentThread {
public:
    JTCAdoptCurrentThread();
    ~JTCAdoptCurrentThread();
    JTCAdoptCurrentThread(const JTCAdoptCurrentThread&) = delete;
    JTCAdoptCurrentThread& operator=(const JTCAdoptCurrentThread&) = delete;

    // How many adoption scopes are open on the calling thread.
    static unsigned depth();
    // Whether the calling thread is adopted: a scope is open and the library is initialised.
    static bool adopted();
};
