// A fresh process that knows the test server only by its ProgID: it creates the object through the
// registry, asks it for its answer and exits 0 when the answer is right. Exit codes: 2 no such ProgID,
// 3 the object could not be created, 4 a wrong answer.
#include "greeting.h"

#include "com/activation.h"
#include "win/codepage.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    std::string progId8 = argv[1];
    std::u16string progId(progId8.begin(), progId8.end());
    CoInitialize(nullptr);
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)))
        return 2;
    ITestGreeting* greeting = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestGreeting,
                                  reinterpret_cast<void**>(&greeting));
    if (FAILED(hr) || !greeting)
    {
        std::fprintf(stderr, "CoCreateInstance: 0x%08X\n", static_cast<unsigned>(hr));
        return 3;
    }
    LONG answer = 0;
    hr = greeting->Answer(&answer);
    greeting->Release();
    CoUninitialize();
    return SUCCEEDED(hr) && answer == kTestGreetingAnswer ? 0 : 4;
}
