#pragma once
// Test support: a device's presented frame read back through
// GetFrontBufferData, its pixels, and a PNG of it for a person to look at.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9.h"

struct Frame
{
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first

    uint32_t At(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
    // 0x00RRGGBB: what the picture shows (a back buffer's alpha is not shown).
    uint32_t Rgb(UINT x, UINT y) const { return At(x, y) & 0x00FFFFFFu; }
};

// The last presented frame of the device into frame, whose width and height
// the caller sets to the back buffer's size; the failing call's result
// otherwise.
HRESULT CaptureFrame(IDirect3DDevice9* device, Frame* frame);

// Writes the frame as an RGB PNG; false (with the reason on stderr) when it
// cannot.
bool WriteFramePNG(const Frame& frame, const std::string& path);

// Where a test's frames go: the folder named by ORVANE_FRAME_DIR, else
// "frames" in the working folder (made when missing), and name + ".png".
std::string FramePath(const std::string& name);

// A windowed device of d3d without a window (headless on the OpenGL
// back-end), width x height, with an automatic depth buffer of depth unless
// it is D3DFMT_UNKNOWN; CreateDevice's result. resolved (when given) gets
// the parameters as the device resolved them.
HRESULT CreateHeadlessDevice(IDirect3D9* d3d, UINT width, UINT height, D3DFORMAT depth, IDirect3DDevice9** device,
                             D3DPRESENT_PARAMETERS* resolved = nullptr);

// Captures and writes the frame under the test's own name plus suffix;
// the capture's result.
HRESULT CaptureAndSave(IDirect3DDevice9* device, const std::string& suffix, Frame* frame);
