// The sample game's HUD pictures: flat colours where the end-to-end test
// probes them.
#include "hudassets.h"

#include <cstdio>

#include "imagewriters.h"

namespace gameassets
{
namespace
{
// Paints the small map's area picture pixel by pixel and writes it with the flat-coloured markers,
// bars and faces, taking sizes and colours from the shared header so that the test sees the same
// values.
uint32_t areaPixel(int x, int y)
{
    if (x % kAreaGrid == 0 || y % kAreaGrid == 0)
        return 0xFF000000u | kAreaGridColour;
    // The header's colours carry no alpha, so it is set to opaque here. Pixel (200, 10) is off the
    // grid and in the top right quadrant, giving 0xFF40B040.
    return 0xFF000000u | AreaQuadrant(x, y);
}
} // namespace

bool writeHud(const std::string& folder)
{
    struct Job
    {
        const char* name;
        bool ok;
    };
    // The files are written while this array is being filled, so each one is attempted even if an
    // earlier one failed; the loop below only reports.
    const Job jobs[] = {
        {"area121.tga", writeTga(folder + "area121.tga", kAreaPicture, kAreaPicture, areaPixel)},
        {"myrole.tga", writeFlatTga(folder + "myrole.tga", kRoleMarker, kRoleMarker, kRoleMarkerColour)},
        {"myarrow.tga", writeFlatTga(folder + "myarrow.tga", kRoleArrow, kRoleArrow, kRoleMarkerColour)},
        {"mate.tga", writeFlatTga(folder + "mate.tga", kMateMarker, kMateMarker, kMateMarkerColour)},
        {"matearrow.tga", writeFlatTga(folder + "matearrow.tga", kRoleArrow, kRoleArrow, kMateMarkerColour)},
        {"lifebar.tga", writeFlatTga(folder + "lifebar.tga", kLifeBarWidth, kLifeBarHeight, kLifeColour)},
        {"lifeframe.tga",
         writeFlatTga(folder + "lifeframe.tga", kLifeBarWidth + 4, kLifeBarHeight + 4, kLifeFrameColour)},
        {"face0.tga", writeFlatTga(folder + "face0.tga", kFaceSize, kFaceSize, kFaceColours[0])},
        {"face1.tga", writeFlatTga(folder + "face1.tga", kFaceSize, kFaceSize, kFaceColours[1])},
        {"face2.tga", writeFlatTga(folder + "face2.tga", kFaceSize, kFaceSize, kFaceColours[2])},
    };
    bool ok = true;
    for (const Job& job : jobs)
        if (!job.ok)
        {
            std::fprintf(stderr, "gameassets: cannot write %s%s\n", folder.c_str(), job.name);
            ok = false;
        }
    return ok;
}
} // namespace gameassets
