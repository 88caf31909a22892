// What the module uses of the Java-server controller. The controller is one per process, created on
// first use by getJavaServer and deleted by cleanUp; the module calls it only under g_moduleLock.
#pragma once

#include "win/types.h"

class ZMA_ZMAjavaserver_JavaServer;

class CJavaServer
{
public:
    // The process's controller, created on first use; null when it cannot be allocated.
    static CJavaServer* getJavaServer();
    // 1 when ref holds a connected Java server, else 0.
    int startJavaServer(ZMA_ZMAjavaserver_JavaServer*& ref, const WCHAR* servantClass, const WCHAR* moduleName,
                        const WCHAR* dllName);
    // Closes the controller's process handles (the Java process goes on) and deletes the controller.
    static int cleanUp();

    virtual ~CJavaServer() = default;
};

// True once a controller was created in this process (until cleanUp deletes it).
bool javaServerControllerCreated();
// Releases the controller's ORB reference and clears it.
void releaseControllerOrb();
