// COM start-up per thread and object creation, with no registered classes.
#include "comcreate.h"

namespace
{
struct ThreadCom
{
    int count = 0;
    unsigned long model = 0;
};
thread_local ThreadCom t_com;
} // namespace

HRESULT CoInitializeEx(void*, unsigned long model)
{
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

HRESULT CoCreateInstance(REFCLSID, IUnknown*, unsigned long, REFIID, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}
