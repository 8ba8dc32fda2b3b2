#pragma once
// The COM basics the sound interfaces are written in: platform/com's GUIDs,
// status codes and IUnknown, plus the few codes and names the sound layer
// needs beyond them. The extra codes are macros, as the platform defines
// them, so they stand beside any constant platform/com adds later.
#include <cstdint>

#include "comtypes.h"
#include "platformdsound_api.h"
#include "wintypes.h"

using LONG = int32_t;
using WORD = unsigned short;
using LPVOID = void*;
using LPUNKNOWN = IUnknown*;
using LPCGUID = const GUID*;

#ifndef E_NOTIMPL
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#endif
#ifndef E_PENDING
#define E_PENDING static_cast<HRESULT>(0x8000000Au)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#endif
#ifndef E_HANDLE
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#endif

inline constexpr GUID DSOUND_GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#ifndef GUID_NULL
#define GUID_NULL DSOUND_GUID_NULL
#endif
