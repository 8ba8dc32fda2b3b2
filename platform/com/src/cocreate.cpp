// COM start-up per thread and object creation from the in-process class
// table.
#include "comcreate.h"

#include <mutex>
#include <vector>

namespace
{
// The model means something only while count is above zero; the next first start overwrites it.
struct ThreadCom
{
    int count = 0;
    unsigned long model = 0;
};
thread_local ThreadCom t_com;

struct ClassEntry
{
    CLSID clsid;
    ComClassFactory factory;
};
std::mutex g_classLock;
// The local static is built on first use, so classes can be registered during static
// initialisation. Callers hold g_classLock while they use the reference.
std::vector<ClassEntry>& Classes()
{
    static std::vector<ClassEntry> classes;
    return classes;
}

ComClassFactory FindClass(REFCLSID clsid)
{
    std::lock_guard<std::mutex> hold(g_classLock);
    for (const ClassEntry& e : Classes())
        if (e.clsid == clsid)
            return e.factory;
    return nullptr;
}
} // namespace

void CoRegisterInprocClass(REFCLSID clsid, ComClassFactory factory)
{
    std::lock_guard<std::mutex> hold(g_classLock);
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it)
    {
        if (it->clsid == clsid)
        {
            if (factory)
                it->factory = factory;
            else
                classes.erase(it);
            // Returning at once matters after erase, which leaves the iterator invalid.
            return;
        }
    }
    if (factory)
        classes.push_back({clsid, factory});
}

HRESULT OleInitialize(void*)
{
    return S_OK;
}

void OleUninitialize() {}

HRESULT CoInitializeEx(void*, unsigned long model)
{
    // A refused call does not raise the count, so it must not be paired with CoUninitialize. Once
    // the count is back at 0, either model is accepted.
    if (t_com.count > 0 && t_com.model != model)
        return RPC_E_CHANGED_MODE;
    t_com.model = model;
    return t_com.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_com.count > 0)
        --t_com.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, unsigned long, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The maker is called outside the lock: it may register classes itself.
    ComClassFactory factory = FindClass(clsid);
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IUnknown* made = factory();
    if (!made)
        return E_OUTOFMEMORY;
    HRESULT hr = made->QueryInterface(iid, object);
    // Drops the factory's reference. After a successful query the count goes 2 to 1 and the caller
    // holds the rest; after a failed one it goes 1 to 0 and the object is freed.
    made->Release();
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}
