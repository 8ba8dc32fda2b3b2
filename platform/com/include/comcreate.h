#pragma once
// Starting COM on a thread and creating objects by class id. No class is
// registered here: every creation answers "class not registered", and a
// caller handles that as it would a missing component.
#include "comtypes.h"

using CLSID = GUID;
using REFCLSID = const CLSID&;

constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

// S_OK the first time on a thread, S_FALSE for each further call with the
// same model, RPC_E_CHANGED_MODE for another model; each success is matched
// by one CoUninitialize.
HRESULT CoInitializeEx(void* reserved, unsigned long model);
void CoUninitialize();
// Sets *object to null and answers REGDB_E_CLASSNOTREG (E_POINTER without
// object).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, unsigned long context, REFIID iid, void** object);
