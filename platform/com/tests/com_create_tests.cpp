// COM start-up counts per thread; objects are made from the in-process class
// table, and a class not in it answers "class not registered" with no object.
#include <gtest/gtest.h>

#include <thread>

#include "comcreate.h"
#include "comobject.h"

namespace
{
TEST(ComCreate, StartUpIsCountedPerThreadAndKeepsItsModel)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Another thread starts on its own.
    HRESULT other = E_FAIL;
    std::thread([&] { other = CoInitializeEx(nullptr, COINIT_MULTITHREADED); }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(ComCreate, AClassNotInTheTableAnswersClassNotRegisteredWithNoObject)
{
    const CLSID someClass{0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
    const IID someInterface{0xAA80E801, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(someClass, nullptr, CLSCTX_INPROC_SERVER, someInterface, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(someClass, nullptr, CLSCTX_INPROC_SERVER, someInterface, nullptr), E_POINTER);
}

// An object that counts how many of it are alive.
int g_alive = 0;
class Counted : public ComObject<IUnknown>
{
public:
    Counted() { ++g_alive; }
    ~Counted() override { --g_alive; }
};
IUnknown* MakeCounted()
{
    return new Counted;
}
IUnknown* MakeNothing()
{
    return nullptr;
}

TEST(ComCreate, ARegisteredClassGivesAnObjectHoldingTheCallersReferenceOnly)
{
    const CLSID cls{0x1E0C7A10, 0x7B21, 0x4C4D, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};
    const IID other{0x1E0C7A10, 0x7B21, 0x4C4D, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02}};
    CoRegisterInprocClass(cls, MakeCounted);

    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(cls, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u); // the only reference
    EXPECT_EQ(g_alive, 0);

    // An interface the object lacks: its answer, and the object is freed.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(cls, nullptr, CLSCTX_ALL, other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_alive, 0);

    // Aggregation is not offered.
    auto* outer = reinterpret_cast<IUnknown*>(uintptr_t{0x10});
    EXPECT_EQ(CoCreateInstance(cls, outer, CLSCTX_ALL, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_alive, 0);

    // Registered again: the new maker; removed: not registered.
    CoRegisterInprocClass(cls, MakeNothing);
    EXPECT_EQ(CoCreateInstance(cls, nullptr, CLSCTX_ALL, IID_IUnknown, &object), E_OUTOFMEMORY);
    CoRegisterInprocClass(cls, nullptr);
    EXPECT_EQ(CoCreateInstance(cls, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST(ComCreate, OleStartIsANoOp)
{
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
}
} // namespace
