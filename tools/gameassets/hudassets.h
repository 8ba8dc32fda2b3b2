#pragma once
// The sample game's HUD pictures (see hudassets.cpp): the small map's area
// picture and markers, the life bar, and the chat's faces. The colours and
// sizes are shared with the end-to-end test, which looks for them on screen.
#include <cstdint>
#include <string>

namespace gameassets
{
// The area picture of area 121 (area121.tga): a square of four coloured
// quadrants under a black grid line every kAreaGrid pixels, covering
// kAreaWorld world units each way about the area's origin.
inline constexpr int kAreaPicture = 256;
inline constexpr int kAreaGrid = 32;
inline constexpr int kAreaWorld = 40;
inline constexpr uint32_t kAreaTopLeft = 0xC04040;
inline constexpr uint32_t kAreaTopRight = 0x40B040;
inline constexpr uint32_t kAreaBottomLeft = 0x4060D0;
inline constexpr uint32_t kAreaBottomRight = 0xD0B040;
inline constexpr uint32_t kAreaGridColour = 0x000000;
// The quadrant colour of a pixel of the area picture.
constexpr uint32_t AreaQuadrant(int x, int y)
{
    const int half = kAreaPicture / 2;
    return y < half ? (x < half ? kAreaTopLeft : kAreaTopRight)
                    : (x < half ? kAreaBottomLeft : kAreaBottomRight);
}
// The player's marker (myrole.tga, white, 10 x 10) with its arrow
// (myarrow.tga, 4 x 4); the other player's (mate.tga, magenta, 8 x 8) and
// its arrow (matearrow.tga).
inline constexpr int kRoleMarker = 10, kRoleArrow = 4, kMateMarker = 8;
inline constexpr uint32_t kRoleMarkerColour = 0xFFFFFF;
inline constexpr uint32_t kMateMarkerColour = 0xFF40FF;
// The life bar: lifebar.tga (red) inside lifeframe.tga (a dark frame),
// kLifeBarWidth x kLifeBarHeight.
inline constexpr int kLifeBarWidth = 200, kLifeBarHeight = 12;
inline constexpr uint32_t kLifeColour = 0xD02828;
inline constexpr uint32_t kLifeFrameColour = 0x202020;
// The chat's three faces (face0.tga … face2.tga, 20 x 20, flat colours).
inline constexpr int kFaceSize = 20;
inline constexpr uint32_t kFaceColours[3] = {0xF0D000, 0x00C0F0, 0xF06000};

// False, with the file named on standard error, when one cannot be written.
bool writeHud(const std::string& folder);
} // namespace gameassets
