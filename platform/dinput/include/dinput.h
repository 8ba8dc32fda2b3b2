/*
 * Declares constants, plain data structures and abstract COM interfaces, with no implementation of
 * its own. DirectInput8Create yields an IDirectInput8A, which enumerates devices and creates an
 * IDirectInputDevice8A from an instance GUID; the device in turn creates IDirectInputEffect
 * objects. By DirectInput's rules a device gets its data format and cooperative level before
 * Acquire, and after that is polled and read into a state structure matching the format. The
 * DIJOFS_ offsets, the joystick structure and its format describe one memory layout, so they have
 * to change together.
 */
#pragma once
// The DirectInput 8 subset the game reads its devices through: the system
// keyboard and mouse, fed by the window layer's input, and game controllers
// (SDL2 joysticks on a desktop, attached by hand headless; dinputtest.h).
// Names, numbers and structure layouts are DirectInput's.
#include <cstdint>

#include "comtypes.h"
#include "wintypes.h"

#define DIRECTINPUT_VERSION 0x0800

using LPUNKNOWN = IUnknown*;

// ---- status codes ----
#define DI_OK S_OK
// S_FALSE and the 2 below are success codes: SUCCEEDED accepts both, while a comparison with DI_OK
// rejects them.
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE static_cast<HRESULT>(2)
// A caller that gets this or DIERR_NOTACQUIRED from a read has to Acquire the device again before
// reads can succeed; the acquisition does not come back by itself.
#define DIERR_INPUTLOST static_cast<HRESULT>(0x8007001Eu)
#define DIERR_NOTACQUIRED static_cast<HRESULT>(0x8007000Cu)
#define DIERR_OTHERAPPHASPRIO static_cast<HRESULT>(0x80070005u)
#define DIERR_INVALIDPARAM static_cast<HRESULT>(0x80070057u)
#define DIERR_NOTINITIALIZED static_cast<HRESULT>(0x80070015u)
#define DIERR_ACQUIRED static_cast<HRESULT>(0x800700AAu)
#define DIERR_DEVICENOTREG static_cast<HRESULT>(0x80040154u)
#define DIERR_UNSUPPORTED static_cast<HRESULT>(0x80004001u)
#define DIERR_OLDDIRECTINPUTVERSION static_cast<HRESULT>(0x8007047Eu)
#define DIERR_BETADIRECTINPUTVERSION static_cast<HRESULT>(0x80070481u)
#define DIERR_NOTEXCLUSIVEACQUIRED static_cast<HRESULT>(0x80040205u)
#define DIERR_INCOMPLETEEFFECT static_cast<HRESULT>(0x80040206u)
#define DIERR_OBJECTNOTFOUND static_cast<HRESULT>(0x80070002u)

// ---- interface and device ids ----
// The interface ids are DirectInput's own.
inline constexpr IID IID_IDirectInput8A = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
inline constexpr IID IID_IDirectInputDevice8A = {
    0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
inline constexpr IID IID_IDirectInputEffect = {
    0xE7E1F7C0, 0x88D2, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_SysMouse = {
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Stands for joysticks in general. A particular controller is opened with the guidInstance that
// enumeration reports, so two sticks of one model stay distinct.
inline constexpr GUID GUID_Joystick = {
    0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// Object types EnumObjects reports.
inline constexpr GUID GUID_XAxis = {
    0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_YAxis = {
    0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ZAxis = {
    0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RxAxis = {
    0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RyAxis = {
    0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RzAxis = {
    0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_POV = {
    0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Button = {
    0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Key = {
    0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Properties are told apart by these ids (DirectInput passes small numbers
// cast to a GUID reference; here they are GUIDs of their own).
inline constexpr GUID DIPROP_RANGE = {0x00000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---- enumeration ----
#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_DEVICE 1
// These class numbers and the DI8DEVTYPE_ values further down both fit EnumDevices' devType
// argument. Their ranges do not overlap (0 to 4 against 0x12 to 0x15), so one parameter can carry
// either.
#define DI8DEVCLASS_POINTER 2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4
#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15
#define DIEDFL_ALLDEVICES 0x00000000u
// DIEDFL_ALLDEVICES is zero, so it cannot be tested with a bitwise and; it just means that neither
// this filter nor the force-feedback one is set.
#define DIEDFL_ATTACHEDONLY 0x00000001u
#define DIEDFL_FORCEFEEDBACK 0x00000100u
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// What an enumeration callback receives for one device. guidInstance is the value to hand to
// CreateDevice. In DirectInput dwDevType holds the type in its low byte with a subtype above it,
// so mask with 0xFF before comparing with a DI8DEVTYPE_ value.
struct DIDEVICEINSTANCEA
{
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
using LPCDIDEVICEINSTANCEA = const DIDEVICEINSTANCEA*;
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(LPCDIDEVICEINSTANCEA, LPVOID);

// Object types: the kind in the low byte, the instance in bits 8..23.
#define DIDFT_ALL 0x00000000u
#define DIDFT_RELAXIS 0x00000001u
#define DIDFT_ABSAXIS 0x00000002u
// A mask of both axis kinds (1 | 2), as DIDFT_BUTTON is of both button kinds (4 | 8). Test these
// with a bitwise and, not with equality.
#define DIDFT_AXIS 0x00000003u
#define DIDFT_PSHBUTTON 0x00000004u
#define DIDFT_TGLBUTTON 0x00000008u
#define DIDFT_BUTTON 0x0000000Cu
#define DIDFT_POV 0x00000010u
#define DIDFT_FFACTUATOR 0x01000000u
// Push button 5 is DIDFT_MAKEINSTANCE(5) | DIDFT_PSHBUTTON = 0x504; DIDFT_GETINSTANCE shifts that
// back to 5 and DIDFT_GETTYPE keeps the 4. The cast to 16 bits stops a large instance number from
// spilling into the flag bits from 24 up.
#define DIDFT_MAKEINSTANCE(n) (static_cast<DWORD>(static_cast<uint16_t>(n)) << 8)
// The WORD cast also drops DIDFT_FFACTUATOR: 0x01000102 shifts to 0x10001 and comes out as
// instance 1.
#define DIDFT_GETINSTANCE(n) static_cast<WORD>((n) >> 8)
#define DIDFT_GETTYPE(n) static_cast<BYTE>(n)
// Goes in an object's dwFlags. DIDFT_FFACTUATOR, a different bit, belongs with the type bits, so
// the two must not be swapped.
#define DIDOI_FFACTUATOR 0x00000001u

// Describes one axis, button, hat or key. dwType uses the packed kind and instance encoding above
// and can serve as dwObj with DIPH_BYID, while dwOfs is the kind of value DIPH_BYOFFSET takes.
struct DIDEVICEOBJECTINSTANCEA
{
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    char tszName[260];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
};
using LPCDIDEVICEOBJECTINSTANCEA = const DIDEVICEOBJECTINSTANCEA*;
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(LPCDIDEVICEOBJECTINSTANCEA, LPVOID);

// ---- cooperative levels ----
#define DISCL_EXCLUSIVE 0x00000001u
// A cooperative level combines one of the exclusive and nonexclusive bits with one of the
// foreground and background bits. DirectInput demands exclusive access for force feedback, hence
// DIERR_NOTEXCLUSIVEACQUIRED.
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u
#define DISCL_NOWINKEY 0x00000010u

// ---- data formats and states ----
struct DIOBJECTDATAFORMAT
{
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};
// rgodf points to dwNumObjs entries of dwObjSize bytes, and dwDataSize is the size of the state
// block that those entries' offsets point into.
struct DIDATAFORMAT
{
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};
using LPCDIDATAFORMAT = const DIDATAFORMAT*;
// The predefined formats: a device takes these and no other.
extern const DIDATAFORMAT c_dfDIKeyboard;
// Goes with DIMOUSESTATE2, as the joystick format below goes with DIJOYSTATE2; the size given to
// GetDeviceState must be that of the matching structure.
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick2;

// In this format DirectInput reports mouse axes as movement since the previous read, not as a
// position, so a second reader would take motion from the first. A pressed button has its 0x80 bit
// set.
struct DIMOUSESTATE2
{
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};

// Field order is part of the contract, because DIJOFS_ values index into it. Hats are unsigned, so
// a centred hat's -1 reads as 0xFFFFFFFF; test for that before treating the value as an angle in
// hundredths of a degree.
struct DIJOYSTATE2
{
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);
// 48 bytes of axes, sliders and hats, 128 of buttons, then four groups of 24 + 8 bytes give 272. A
// LONG that grew to 64 bits would fail here instead of silently shifting the offsets.
static_assert(sizeof(DIJOYSTATE2) == 272);

#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
// Hats start after eight LONGs, so n from 0 to 3 gives 32 to 44. Buttons follow at 48, and the
// last, 127, is at 175. Neither macro checks its argument.
#define DIJOFS_POV(n) (32u + 4u * (n))
#define DIJOFS_BUTTON(n) (48u + (n))

// ---- properties ----
#define DIPH_DEVICE 0u
#define DIPH_BYOFFSET 1u
#define DIPH_BYID 2u

// dwHow decides how dwObj is read: the Y axis is 4 (DIJOFS_Y) with DIPH_BYOFFSET, but a packed
// type and instance with DIPH_BYID. With DIPH_DEVICE the property concerns the whole device and
// dwObj is 0.
struct DIPROPHEADER
{
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
using LPCDIPROPHEADER = const DIPROPHEADER*;
// The header has to stay the first member: SetProperty takes a pointer to it, and the range is
// reached from that same address. dwSize covers the whole structure (24 bytes), dwHeaderSize just
// the header (16).
struct DIPROPRANGE
{
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// ---- effects ----
#define DI_FFNOMINALMAX 10000
// Effect times are in microseconds, so half a second is DI_SECONDS / 2 = 500000.
#define DI_SECONDS 1000000u
#define DIEFF_OBJECTIDS 0x00000001u
#define DIEFF_OBJECTOFFSETS 0x00000002u
#define DIEFF_CARTESIAN 0x00000010u
#define DIEFF_POLAR 0x00000020u
#define DIEFF_SPHERICAL 0x00000040u
#define DIEB_NOTRIGGER 0xFFFFFFFFu

#define DIEP_DURATION 0x00000001u
#define DIEP_SAMPLEPERIOD 0x00000002u
#define DIEP_GAIN 0x00000004u
#define DIEP_TRIGGERBUTTON 0x00000008u
#define DIEP_TRIGGERREPEATINTERVAL 0x00000010u
#define DIEP_AXES 0x00000020u
#define DIEP_DIRECTION 0x00000040u
#define DIEP_ENVELOPE 0x00000080u
#define DIEP_TYPESPECIFICPARAMS 0x00000100u
#define DIEP_STARTDELAY 0x00000200u
// The union of the ten parameter bits above, 0x001 to 0x200. The three flags below lie outside it,
// since they govern how SetParameters applies the change, not which fields it reads.
#define DIEP_ALLPARAMS 0x000003FFu
#define DIEP_START 0x20000000u
#define DIEP_NORESTART 0x40000000u
#define DIEP_NODOWNLOAD 0x80000000u

#define DIES_SOLO 0x00000001u
#define DIES_NODOWNLOAD 0x80000000u

// The type-specific block of a constant force. The magnitude is signed, on the DI_FFNOMINALMAX
// scale: 5000 is half force, and a negative value pushes the opposite way.
struct DICONSTANTFORCE
{
    LONG lMagnitude;
};
struct DIENVELOPE
{
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
// rgdwAxes and rglDirection are arrays of cAxes entries supplied by the caller. dwFlags tells
// whether the axes are ids or offsets and which coordinate system the direction uses. For a
// constant force, lpvTypeSpecificParams points to a DICONSTANTFORCE and cbTypeSpecificParams is
// its size. Pointer members make the structure larger on 64-bit builds, so fill dwSize with
// sizeof.
struct DIEFFECT
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    DWORD dwStartDelay;
};
using LPCDIEFFECT = const DIEFFECT*;

// ---- interfaces ----
class IDirectInputEffect : public IUnknown
{
public:
    // flags is a set of DIEP_ bits naming the members to take from effect, so a running force can
    // be altered without describing it afresh.
    virtual HRESULT SetParameters(LPCDIEFFECT effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
};
using LPDIRECTINPUTEFFECT = IDirectInputEffect*;

// The methods are a selection of DirectInput's, so virtual table slots differ from the system
// library's; callers and implementation must both be built against this declaration.
class IDirectInputDevice8A : public IUnknown
{
public:
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) = 0;
    // On success the caller owns a reference to the effect and releases it through IUnknown, as
    // with the device from CreateDevice.
    virtual HRESULT CreateEffect(REFGUID effect, LPCDIEFFECT params, LPDIRECTINPUTEFFECT* out,
                                 LPUNKNOWN outer) = 0;
};
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;
using LPDIRECTINPUTDEVICE8 = IDirectInputDevice8A*;

class IDirectInput8A : public IUnknown
{
public:
    virtual HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                                DWORD flags) = 0;
};
using LPDIRECTINPUT8A = IDirectInput8A*;
using LPDIRECTINPUT8 = IDirectInput8A*;

// The module handle is not looked at; a version other than 0x0800 or another
// interface than IID_IDirectInput8A is refused.
HRESULT DirectInput8Create(HINSTANCE module, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer);

// ---- keys (scan codes; 0x80 marks an extended key) ----
#define DIK_ESCAPE 0x01
#define DIK_1 0x02
#define DIK_2 0x03
#define DIK_3 0x04
#define DIK_4 0x05
#define DIK_5 0x06
#define DIK_6 0x07
#define DIK_7 0x08
#define DIK_8 0x09
#define DIK_9 0x0A
// Zero follows nine, so digits 1 to 9 are digit + 1 but 0 is not: 0 + 1 would be DIK_ESCAPE.
#define DIK_0 0x0B
#define DIK_MINUS 0x0C
#define DIK_EQUALS 0x0D
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_E 0x12
#define DIK_R 0x13
#define DIK_T 0x14
#define DIK_Y 0x15
#define DIK_U 0x16
#define DIK_I 0x17
#define DIK_O 0x18
#define DIK_P 0x19
#define DIK_LBRACKET 0x1A
#define DIK_RBRACKET 0x1B
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
// Letters follow the keyboard's rows, so DIK_A + 1 is S and not B; map letters with a table.
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_F 0x21
#define DIK_G 0x22
#define DIK_H 0x23
#define DIK_J 0x24
#define DIK_K 0x25
#define DIK_L 0x26
#define DIK_SEMICOLON 0x27
#define DIK_APOSTROPHE 0x28
#define DIK_GRAVE 0x29
#define DIK_LSHIFT 0x2A
#define DIK_BACKSLASH 0x2B
#define DIK_Z 0x2C
#define DIK_X 0x2D
#define DIK_C 0x2E
#define DIK_V 0x2F
#define DIK_B 0x30
#define DIK_N 0x31
#define DIK_M 0x32
#define DIK_COMMA 0x33
#define DIK_PERIOD 0x34
#define DIK_SLASH 0x35
#define DIK_RSHIFT 0x36
#define DIK_MULTIPLY 0x37
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_F2 0x3C
#define DIK_F3 0x3D
#define DIK_F4 0x3E
#define DIK_F5 0x3F
#define DIK_F6 0x40
#define DIK_F7 0x41
#define DIK_F8 0x42
#define DIK_F9 0x43
#define DIK_F10 0x44
#define DIK_NUMLOCK 0x45
#define DIK_SCROLL 0x46
#define DIK_NUMPAD7 0x47
#define DIK_NUMPAD8 0x48
#define DIK_NUMPAD9 0x49
#define DIK_SUBTRACT 0x4A
#define DIK_NUMPAD4 0x4B
#define DIK_NUMPAD5 0x4C
#define DIK_NUMPAD6 0x4D
#define DIK_ADD 0x4E
#define DIK_NUMPAD1 0x4F
#define DIK_NUMPAD2 0x50
#define DIK_NUMPAD3 0x51
#define DIK_NUMPAD0 0x52
#define DIK_DECIMAL 0x53
#define DIK_OEM_102 0x56
// F11 and F12 do not continue from F10: DIK_F1 + 10 is 0x45, which is DIK_NUMLOCK.
#define DIK_F11 0x57
#define DIK_F12 0x58
// This is DIK_RETURN with the extended bit: 0x1C | 0x80 = 0x9C. Likewise DIK_UP is DIK_NUMPAD8 |
// 0x80, so masking off 0x80 would merge the arrows with the number pad.
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL 0x9D
#define DIK_DIVIDE 0xB5
#define DIK_SYSRQ 0xB7
#define DIK_RMENU 0xB8
#define DIK_PAUSE 0xC5
#define DIK_HOME 0xC7
#define DIK_UP 0xC8
#define DIK_PRIOR 0xC9
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_END 0xCF
#define DIK_DOWN 0xD0
#define DIK_NEXT 0xD1
#define DIK_INSERT 0xD2
#define DIK_DELETE 0xD3
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC
#define DIK_APPS 0xDD
// From here on the names are aliases with equal values, so a switch cannot have cases for both an
// alias and its original.
#define DIK_BACKSPACE DIK_BACK
#define DIK_LALT DIK_LMENU
#define DIK_RALT DIK_RMENU
#define DIK_UPARROW DIK_UP
#define DIK_DOWNARROW DIK_DOWN
#define DIK_LEFTARROW DIK_LEFT
#define DIK_RIGHTARROW DIK_RIGHT
#define DIK_PGUP DIK_PRIOR
#define DIK_PGDN DIK_NEXT
