// The event ids of the runtime: one process-wide counter and the exported
// ids drawn from it when the library loads, defined here once so that every
// module compares the same numbers. They are drawn in the order they are
// defined in this file.
#include <atomic>

#include "itemevent.h"
#include "wininput.h"
#include "xevent.h"

namespace
{
std::atomic<uint32_t> g_lastId{100};
} // namespace

uint32_t Event::ONLYID() { return g_lastId.fetch_add(1) + 1; }

// The focus event first, then the exported ids, then the download count.
uint32_t ItemEvent::EVENT_SETFOCUS = Event::ONLYID();

uint32_t Event::EVENT_MOUSE = Event::ONLYID();
uint32_t Event::EVENT_SENDUSECLIP = Event::ONLYID();
uint32_t Event::EVENT_OUTOTHERSHAR = Event::ONLYID();
uint32_t Event::EVENT_WNDPAINT = Event::ONLYID();
uint32_t Event::EVENT_DELOBJECT = Event::ONLYID();
uint32_t Event::EVENT_GETMAXOBJSZ = Event::ONLYID();
uint32_t Event::EVENT_GETTYPESETITEM = Event::ONLYID();
uint32_t Event::EVENT_TITEMDRAW = Event::ONLYID();
uint32_t Event::EVENT_POINTIN = Event::ONLYID();
uint32_t Event::EVENT_GETFIRSTSHOW = Event::ONLYID();
uint32_t Event::EVENT_SAVEXML = Event::ONLYID();
uint32_t Event::EVENT_GETSTRING = Event::ONLYID();
uint32_t Event::EVENT_GETDOCSIZE = Event::ONLYID();
uint32_t Event::EVENT_CHGWND = Event::ONLYID();
uint32_t Event::EVENT_IOP2P = Event::ONLYID();
uint32_t Event::EVENT_MOVPOS = Event::ONLYID();
uint32_t Event::EVENT_SCRIPTCALLSUB = Event::ONLYID();
uint32_t Event::EVENT_FUN = Event::ONLYID();
uint32_t Event::EVENT_FUNTOALLSUB = Event::ONLYID();
uint32_t Event::EVENT_RECORD = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_LDWON = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_LUP = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_LUP_LOST = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_RDWON = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_RUP = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_LDB = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_RDB = Event::ONLYID();
uint32_t Event::EVENT_MOUSE_MOV = Event::ONLYID();
uint32_t Event::EVENT_DBASE_COM = Event::ONLYID();
uint32_t Event::EVENT_PROPERTY_EDIT = Event::ONLYID();
uint32_t Event::EVENT_SAVE_FILE = Event::ONLYID();

// Private to the runtime: the download count.
uint32_t ItemEvent::EVENT_DOWNCOUNT = Event::ONLYID();

bool MouseEvent::LBISDOWN() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

bool MouseEvent::RBISDOWN() { return (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0; }
