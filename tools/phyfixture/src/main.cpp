// phyfixture: writes a scene physics file from a list of objects.
//
//   phyfixture OUT [object ...]
//
//   --ground N CELL AMPLITUDE   N x N quads of side CELL from the origin, the
//                               height a sine hill field of that amplitude
//   --wall X0 Z0 X1 Z1 TOP      a wall from the floor (y 0) up to TOP
//   --ramp X0 Y0 X1 Y1 Z WIDTH  a ramp rising along x
//   --ceiling X0 Z0 X1 Z1 Y     a ceiling facing down
//   --kinematic ID X Y Z        a 1 x 1 x 1 block of triangles at (X, Y, Z)
//   --dynamic ID X Y Z SX SY SZ a box of full extents S standing at (X, Y, Z)
//   --trigger ID X Y Z SX SY SZ a trigger box the same way
//   --size-mb M                 ground grids of ids 1 are added until the
//                               file holds at least M megabytes
//
// Static objects get ids 1 (the ground), 2, 3, ... in order of the options.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "phyfixture.h"

namespace
{
int usage()
{
    std::fprintf(stderr, "usage: phyfixture OUT [--ground N CELL AMP] [--wall X0 Z0 X1 Z1 TOP] "
                         "[--ramp X0 Y0 X1 Y1 Z W] [--ceiling X0 Z0 X1 Z1 Y] [--kinematic ID X Y Z] "
                         "[--dynamic ID X Y Z SX SY SZ] [--trigger ID X Y Z SX SY SZ] [--size-mb M]\n");
    return 2;
}

float hills(float amplitude, float x, float z)
{
    return amplitude * std::sin(x * 0.05f) * std::cos(z * 0.07f);
}

phyfixture::MeshRecord block(float x, float y, float z)
{
    using phyfixture::Vec3;
    phyfixture::MeshRecord m = phyfixture::ceiling(x, z, x + 1, z + 1, y);
    m.append(phyfixture::ramp(x, y + 1, x + 1, y + 1, z, 1));
    m.append(phyfixture::wall(Vec3{x, 0, z + 1}, Vec3{x + 1, 0, z + 1}, y, y + 1));
    m.append(phyfixture::wall(Vec3{x + 1, 0, z}, Vec3{x, 0, z}, y, y + 1));
    m.append(phyfixture::wall(Vec3{x, 0, z}, Vec3{x, 0, z + 1}, y, y + 1));
    m.append(phyfixture::wall(Vec3{x + 1, 0, z + 1}, Vec3{x + 1, 0, z}, y, y + 1));
    return m;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    phyfixture::SceneFile scene;
    int32_t nextId = 2;
    double sizeMb = 0;
    const auto number = [&](int& i) { return i + 1 < argc ? std::strtod(argv[++i], nullptr) : 0.0; };
    // The option's count numbers after it, as floats.
    const auto floats = [&](int& i, int count)
    {
        std::vector<float> v;
        for (int k = 0; k < count; ++k)
            v.push_back(static_cast<float>(number(i)));
        return v;
    };
    const auto addStatic = [&](phyfixture::MeshRecord m, const char* name)
    {
        m.name = name;
        m.id = nextId++;
        scene.statics.push_back(std::move(m));
    };
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--ground" && i + 3 < argc)
        {
            const int n = static_cast<int>(number(i));
            const std::vector<float> v = floats(i, 2);
            phyfixture::MeshRecord m =
                phyfixture::groundGrid(n, v[0], 0, 0, [&](float x, float z) { return hills(v[1], x, z); });
            m.name = "ground";
            m.id = 1;
            scene.statics.push_back(m);
        }
        else if (option == "--wall" && i + 5 < argc)
        {
            const std::vector<float> v = floats(i, 5);
            addStatic(phyfixture::wall({v[0], 0, v[1]}, {v[2], 0, v[3]}, 0, v[4]), "wall");
        }
        else if (option == "--ramp" && i + 6 < argc)
        {
            const std::vector<float> v = floats(i, 6);
            addStatic(phyfixture::ramp(v[0], v[1], v[2], v[3], v[4], v[5]), "ramp");
        }
        else if (option == "--ceiling" && i + 5 < argc)
        {
            const std::vector<float> v = floats(i, 5);
            addStatic(phyfixture::ceiling(v[0], v[1], v[2], v[3], v[4]), "ceiling");
        }
        else if (option == "--kinematic" && i + 4 < argc)
        {
            const int32_t id = static_cast<int32_t>(number(i));
            const std::vector<float> v = floats(i, 3);
            phyfixture::MeshRecord m = block(0, 0, 0);
            m.name = "mover";
            m.id = id;
            m.pose = phyfixture::Pose::at(v[0], v[1], v[2]);
            scene.kinematics.push_back(m);
        }
        else if ((option == "--dynamic" || option == "--trigger") && i + 7 < argc)
        {
            phyfixture::BoxRecord b;
            b.name = option.substr(2);
            b.id = static_cast<int32_t>(number(i));
            const std::vector<float> v = floats(i, 6);
            b.pose = phyfixture::Pose::at(v[0], v[1], v[2]);
            b.size = {v[3], v[4], v[5]};
            (option == "--dynamic" ? scene.dynamics : scene.triggers).push_back(b);
        }
        else if (option == "--size-mb" && i + 1 < argc)
            sizeMb = number(i);
        else
            return usage();
    }
    // A 100 x 100 grid is 10201 vertices and 20000 triangles: about 360 KB.
    for (int k = 0; scene.bytes().size() < sizeMb * 1024 * 1024; ++k)
    {
        phyfixture::MeshRecord m = phyfixture::groundGrid(100, 2.0f, 200.0f * k, 0,
                                                          [](float x, float z) { return hills(3.0f, x, z); });
        m.name = "ground";
        m.id = 1;
        scene.statics.push_back(m);
    }
    const std::vector<uint8_t> bytes = scene.bytes();
    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
    {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
    {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu static, %zu kinematic, %zu dynamic, %zu trigger\n", argv[1], bytes.size(),
                scene.statics.size(), scene.kinematics.size(), scene.dynamics.size(), scene.triggers.size());
    return 0;
}
