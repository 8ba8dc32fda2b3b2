#pragma once
// Starting COM on a thread and creating objects by class id. Classes come
// from a small in-process table the layers that offer one fill; a class
// nobody registered answers "class not registered", and a caller handles
// that as it would a missing component.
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
// A class's maker: a new object holding one reference (the caller's), or
// null when it cannot be made.
using ComClassFactory = IUnknown* (*)();
// Puts the class in the process's table; a class registered again takes the
// new maker. A null maker removes the class.
void CoRegisterInprocClass(REFCLSID clsid, ComClassFactory factory);
// Makes an object of a registered class and answers its interface iid (the
// object's own reference is given up, so the answer holds the only one).
// Sets *object to null and answers REGDB_E_CLASSNOTREG for a class not in
// the table, E_OUTOFMEMORY when the maker gave nothing,
// CLASS_E_NOAGGREGATION with an outer object and the object's answer when
// it lacks the interface; E_POINTER without object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, unsigned long context, REFIID iid, void** object);

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// OLE needs nothing started here: both are no-ops (S_OK).
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
