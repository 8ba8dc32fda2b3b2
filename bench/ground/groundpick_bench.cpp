// The ground texture object's texel pick through its triangle octree
// against the same picks through its walk of every ground triangle, in the
// same iterations on the same positions (ours_over_bullet here reads as
// octree over mesh walk; the found counts show both read the same texels):
//   PickTexelOctreeVsMeshWalk  1,000 vertical picks over a 128 x 128 ground
//                              (32,768 triangles) with its colour,
//                              information and ground colour textures, on
//                              the null device.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bullet_peer.h"
#include "d3d9layer.h"
#include "flatbind.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "model/framefixture.h"
#include "model/framemesh.h"
#include "modelfiles.h"
#include "screen.h"
#include "texfixture.h"
#include "window.h"
#include "winwindow.h"
#include "xprobenull.h"

// The trace service the ground texture object writes to, found beside the
// program as in the game.
XPROBE_DEFINE_GETTER()

namespace
{
constexpr int kCells = 128;
constexpr int kPicks = 1000;

frametest::FrameSpec Ground()
{
    frametest::FrameSpec s;
    std::vector<float> pos, uv;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
        {
            pos.insert(pos.end(), {float(i), 0.1f * float(i % 7) + 0.05f * float(j % 5), float(j)});
            uv.insert(uv.end(), {2.0f * float(i) / kCells, 2.0f * float(j) / kCells});
        }
    std::vector<uint16_t> idx;
    auto v = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            idx.insert(idx.end(), {v(i, j), v(i, j + 1), v(i + 1, j), v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
    s.positions = {pos};
    s.indices = idx;
    s.subsets = {uint32_t(idx.size())};
    s.box = K3Box3{{0, 0, 0}, {float(kCells), 1.0f, float(kCells)}};
    s.uvAndColour = true;
    s.uv = uv;
    return s;
}

void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A runtime window whose first 3D object made the 3D device on the null
// Direct3D device, a ground frame model and the ground texture object
// bound to it with its three textures.
struct Scene
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("groundpick_" + std::to_string(getpid()));
    HWND hwnd = nullptr;
    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    script::VREFT<Item> first;
    script::VREFT<LM3D_FModel> ground;
    script::VREFT<MapCTexture> tex;
    ixgraphicsrecord eng;
    Graphics graphics;
    std::vector<K3Vector3> positions;
    bool ready = false;

    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        std::filesystem::create_directories(folder);
        screen = new Screen();
        Screen::screen = screen.get();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "groundpick_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "groundpick_bench", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
        setFlatrenderLibrary("groundpick_bench_no_renderer.dll");
        window = new Window();
        window->setParent(screen.get(), nullptr);
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        first = new Item();
        first->setParent(window.get(), nullptr);
        LM3D_Device::INITD3D(first.get());
        k3d::_Device* device = LM3D_Device::GetDevice();
        if (!device)
            return;

        REF<k3d::model::_FrameMesh> mesh(new k3d::model::_FrameMesh(device));
        if (mesh->Load(frametest::FrameNode(Ground()), "ground", 0) != 1 || mesh->RestoreResource() != 1)
            return;
        XbcFileWrite w;
        modeltest::Bytes bytes;
        if (mesh->Save(&w) != 1 || !modeltest::SaveBytes(w, bytes))
            return;
        Write(folder / "ground.k3f", bytes);
        auto texel = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x << 16) | (y << 8); };
        Write(folder / "colour.tga", k3dtest::Tga(256, 256, texel));
        Write(folder / "info.tga", k3dtest::Tga(256, 256, texel));
        Write(folder / "groundcolour.tga", k3dtest::Tga(64, 64, texel));

        ground = new LM3D_FModel();
        ground->setParent(first.get(), nullptr);
        ground->OnCreat();
        ground->setName("ground");
        ground->setSrc((folder / "ground.k3f").c_str());
        tex = new MapCTexture();
        tex->setParent(first.get(), nullptr);
        tex->OnCreat();
        if (!tex->SetGroundModel("ground"))
            return;
        tex->LoadTexture((folder / "colour.tga").c_str());
        tex->LoadInfoTexture((folder / "info.tga").c_str());
        tex->LoadGroundTexture((folder / "groundcolour.tga").c_str());

        std::mt19937 rng(151);
        std::uniform_real_distribution<float> at(0.01f, kCells - 0.01f);
        for (int k = 0; k < kPicks; ++k)
            positions.emplace_back(at(rng), 0.0f, at(rng));
        ready = tex->get_OctTree() != nullptr;
    }
    ~Scene()
    {
        tex = nullptr;
        ground = nullptr;
        if (window)
        {
            window->setGraph(nullptr);
            if (first)
                first->del();
            if (Item* d = window->getD3D())
                d->del();
            window->del();
        }
        first = nullptr;
        window = nullptr;
        if (screen)
            screen->del();
        screen = nullptr;
        Screen::screen = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The picks through the path chosen; the sum of the texels read.
    int64_t Picks(bool octree)
    {
        tex->set_UseOctTree(octree);
        int64_t sum = 0;
        for (const K3Vector3& p : positions)
        {
            uint32_t info = 0, groundColour = 0;
            sum += tex->PickTexel(ground.get(), p, &info, &groundColour) != 0;
            benchmark::DoNotOptimize(info);
            benchmark::DoNotOptimize(groundColour);
        }
        return sum;
    }
};

Scene* g_scene = nullptr;

int64_t OctreePicks()
{
    return g_scene->Picks(true);
}

int64_t MeshWalkPicks()
{
    return g_scene->Picks(false);
}

void PickTexelOctreeVsMeshWalk(benchmark::State& state)
{
    Scene scene;
    if (!scene.ready)
    {
        state.SkipWithError("the ground texture object could not be bound");
        return;
    }
    g_scene = &scene;
    bullet_peer::sideBySide(state, kPicks, &OctreePicks, &MeshWalkPicks);
    g_scene = nullptr;
    state.counters["triangles"] = 2.0 * kCells * kCells;
}
BENCHMARK(PickTexelOctreeVsMeshWalk)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
