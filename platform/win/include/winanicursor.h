#pragma once
// Animated cursors: the RIFF "ACON" format read from a module's resource
// data, and what a cursor handle made from it shows.
//
// A module registers the bytes of its cursor resources by number; from then
// on LoadCursorA(module, MAKEINTRESOURCEA(id)) reads them and answers a
// cursor with frames. The headless back-end keeps the frames and works out
// the frame on show from the layer's clock; the desktop back-end shows them
// as colour cursors switched on the frame times.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platformwin_api.h"
#include "wintypes.h"

namespace platform_win
{
// One picture: width x height pixels, top row first, 0xAARRGGBB (alpha 0
// where the mask leaves the screen showing through).
struct AniImage
{
    int width = 0;
    int height = 0;
    POINT hotSpot{};
    int bitCount = 0;
    std::vector<uint32_t> pixels;
};

// A whole cursor: its pictures, and the steps it shows them in, each with
// its time in jiffies (1/60 s).
struct AniCursor
{
    std::vector<AniImage> images;
    std::vector<uint32_t> sequence; // picture index per step
    std::vector<uint32_t> rates;    // jiffies per step
    uint32_t defaultRate = 0;       // the header's display rate
};

// Reads an animated cursor. False with a one-line reason in error (when
// given) for anything that is not a whole, consistent animated cursor: a
// chunk that runs past its parent, counts that disagree, a frame that is not
// a cursor or icon picture, an unsupported pixel format. Nothing outside
// [data, data + size) is read.
PLATFORMWIN_API bool ReadAniCursor(const void* data, size_t size, AniCursor& out,
                                   std::string* error = nullptr);

// Registers resource data of a module: LoadCursorA(module, id) then reads
// it (the bytes are copied). Data that cannot be read still registers: the
// load then fails with ERROR_RESOURCE_DATA_NOT_FOUND.
PLATFORMWIN_API void RegisterModuleCursorData(HINSTANCE module, int id, const void* data, size_t size);

// What tests read back of a cursor: its animation (empty for a plain
// shape or an unknown handle) and the step shown now, counted from when the
// cursor was last made current (0 when it is not current or not animated).
PLATFORMWIN_API std::optional<AniCursor> CursorAnimation(HCURSOR cursor);
PLATFORMWIN_API int CursorCurrentStep(HCURSOR cursor);
// The picture of an animated cursor the desktop back-end shows now; -1 when
// it shows none (or the back-end is headless).
PLATFORMWIN_API int DesktopCursorImage();
// The step an animation shows after elapsed milliseconds (it loops).
PLATFORMWIN_API int AniStepAt(const AniCursor& cursor, uint64_t elapsedMs);
} // namespace platform_win
