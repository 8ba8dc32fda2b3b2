#pragma once
// The device object's texts and the back-buffer save: the particle
// coverage bar of "perfPartOcc", the debug text the update adds to the
// window's system message, and the save of the frame to a picture file.
#include <cstddef>
#include <string>

#include "d3dx9tex.h"
#include "k3ddevice.h"

// The longest coverage bar, in '*' characters.
constexpr int kLM3DPerfBarMax = 64;
// The debug text's size, its end included.
constexpr size_t kLM3DDebugTextSize = 1024;

// n = the coverage in screens of width × height (0 for an empty item),
// as "%d" padded to four characters, then n / 2 '*' (at most
// kLM3DPerfBarMax); a number of more than four digits is overwritten by
// the bar from its fifth character on.
std::string LM3D_PerfPartOccText(double coverage, double width, double height);

struct LM3D_DebugCounters
{
    unsigned drawCalls = 0;
    unsigned primitives = 0;
    double textureUsedMiB = 0, textureLimitMiB = 0, textureAvailableMiB = 0;
    unsigned modelUsed = 0, modelLimit = 0;
    unsigned memoryUsed = 0, memoryLimit = 0;
};

// The message followed by the counters, at most kLM3DDebugTextSize - 1
// characters: a long message is cut so that the counters always show (a
// GBK character is never split).
std::string LM3D_DebugText(const char* message, const LM3D_DebugCounters& counters);

// The picture format of a file name by its extension, any case: "jpg" and
// "jpeg" JPEG, "png", "tga", "dds" and "dib" their own, anything else BMP.
D3DXIMAGE_FILEFORMAT LM3D_SaveFormatOf(const char* path);
// Saves back buffer 0 of swap chain 0 under the path as given. 0 without a
// device or a back buffer (nothing written); otherwise the save's result,
// which leaves no file behind when it fails.
long LM3D_SaveTargetToFile(k3d::_Device* device, const char* path);
