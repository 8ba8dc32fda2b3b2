#pragma once
// A page-like frame drawn through ixgraphics: what render2d_demo shows and
// what the OpenGL test probes. Its images are written here, by our own TGA
// writer, so nothing comes from elsewhere.
#include <cstdint>
#include <string>
#include <vector>

#include "ixgraphics.h"

namespace demo
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Where everything lies (absolute pixels) and in which colour (0xAARRGGBB).
constexpr uint32_t kBackground = 0xFF203040;
constexpr uint32_t kBorder = 0xFFE0C040;
constexpr int kBorderLeft = 20, kBorderTop = 20, kBorderWidth = 600, kBorderHeight = 440;

// A 32 x 24 picture with a colour of its own in each corner pixel.
constexpr int kLogoX = 40, kLogoY = 40, kLogoW = 32, kLogoH = 24;
constexpr uint32_t kLogoTopLeft = 0xFFFF0000, kLogoTopRight = 0xFF00FF00, kLogoBottomLeft = 0xFF0000FF,
                   kLogoBottomRight = 0xFFFFFFFF, kLogoInside = 0xFF808080;

// An 8 x 8 tile (four quadrants) repeated over an area.
constexpr int kTile = 8;
constexpr int kTileAreaX = 100, kTileAreaY = 40, kTileAreaW = 64, kTileAreaH = 24;
uint32_t TilePixel(int x, int y);

// Text clipped to a rectangle: a line that runs past its right edge, and a
// line of Chinese in a second font.
constexpr int kTextClipLeft = 40, kTextClipTop = 100, kTextClipRight = 300, kTextClipBottom = 150;
constexpr uint32_t kTextColour = 0xFFFFFF, kChineseColour = 0xFFFF40;

// A 20 x 20 picture turned by 45 degrees about its centre: yellow with a
// magenta 6 x 6 middle.
constexpr int kTurnX = 400, kTurnY = 60, kTurnSize = 20;
constexpr uint32_t kTurnOutside = 0xFFFFFF00, kTurnMiddle = 0xFFFF00FF;

// A white panel at half opacity.
constexpr int kPanelX = 300, kPanelY = 300, kPanelW = 200, kPanelH = 100;
constexpr float kPanelAlpha = 0.5f;

// The image files of the frame, written into folder (ending in '/').
struct Images
{
    std::string logo, tile, turn;
};
// false when a file cannot be written.
bool WriteImages(const std::string& folder, Images* images);

// An uncompressed 32-bit top-down TGA; false when it cannot be written.
bool WriteTga(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
// An RGB PNG of top-first 0xAARRGGBB pixels; false when it cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

// One frame: resetState, the page, renderToScreen.
void DrawFrame(ixgraphics* g, const Images& images);
} // namespace demo
