#pragma once
// The scenarios' map: a floor of square cells with straight walls standing
// on its grid lines, and everything the NPC AI reads of it, generated from
// one description so that the navigation mesh, the physics and the
// collision grid agree.
//
// The map folder (beside the program) holds what a game's map folder does:
// the map AI file "ai.xml" and the areas' Enter scripts (hand-written, kept
// in maps/ of the scenario's sources and copied), the scene physics file
// "scene.phy" (floor and walls) and the environment collision grid
// "coll.dat" sampled from that physics. The page loads them through the
// map's AI root and a "Physics" object; the group items of its NPCs answer
// the path worker's "FindPath" through a "ScenarioNav", the navigation mesh
// of the same floor and walls, as the map scene does in the game.
//
// A scenario switches it on with UseMap() in its fixture's SetUp and runs
// MapWorldVar() before its page; the page runs "lml(_mapworld);" after its
// AI switches (an AI root "aimap", a "Physics" object "scenephys" in the
// group "scene", the mesh "nav"), each NPC's group forwards "FindPath" to
// nav, and usemap(g, area) gives the NPC the map. MapWorldEnd() deletes
// them after the NPCs.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "envgrid/getenvinfo.h"
#include "item.h"
#include "mapscenehandles.h"
#include "model/pathmesh.h"
#include "modelfiles.h"
#include "phyfixture.h"
#include "physmap.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"

namespace scenario
{
// A wall along the grid line x = const from z0 to z1 (both on grid lines,
// at least two cells apart).
struct MapWall
{
    float x, z0, z1;
};

struct MapSpec
{
    std::string name;                      // the map folder's name
    std::string aiFile;                    // the hand-written map AI file, in the sources
    std::vector<std::string> enterScripts; // Enter<d>.gml files, in the sources
    float x0 = 0, z0 = 0;                  // the floor's corner
    int cellsX = 1, cellsZ = 1;            // square cells of side cell
    float cell = 1;
    float wallTop = 4;
    std::vector<MapWall> walls;
    float gridBlock = 4; // the collision grid's blocks
    int gridCells = 4;   // and cells per block each way
};

// The market: areas 11 and 12 side by side on one floor from (-24, -24)
// to (64, 48), and a wall at x = -2 between the guards' posts at x = -4 and 4.
inline const MapSpec& MarketMap()
{
    static const MapSpec spec = []
    {
        MapSpec s;
        s.name = "market";
        s.aiFile = "maps/market.xml";
        s.enterScripts = {"maps/Enter1.gml", "maps/Enter2.gml"};
        s.x0 = -24;
        s.z0 = -24;
        s.cellsX = 44;
        s.cellsZ = 36;
        s.cell = 2;
        s.walls = {{-2, -4, 4}};
        return s;
    }();
    return spec;
}

// The floor facing up (a square from the floor's corner, as large as its
// longer side) and each wall with both faces, as the scene physics.
inline std::vector<phyfixture::MeshRecord> PhysicsRecords(const MapSpec& s)
{
    std::vector<phyfixture::MeshRecord> out;
    out.push_back(phyfixture::groundGrid(std::max(s.cellsX, s.cellsZ), s.cell, s.x0, s.z0,
                                         [](float, float) { return 0.0f; }));
    for (const MapWall& w : s.walls)
    {
        out.push_back(phyfixture::wall({w.x, 0, w.z0}, {w.x, 0, w.z1}, 0, s.wallTop));
        out.push_back(phyfixture::wall({w.x, 0, w.z1}, {w.x, 0, w.z0}, 0, s.wallTop));
    }
    return out;
}

// Whether the segment from a to b goes through a wall on the ground.
inline bool CrossesWall(const MapSpec& s, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    for (const MapWall& w : s.walls)
    {
        if ((a.x - w.x) * (b.x - w.x) >= 0 || a.x == b.x)
            continue;
        const float z = a.z + (b.z - a.z) * (w.x - a.x) / (b.x - a.x);
        if (z > w.z0 + 0.01f && z < w.z1 - 0.01f)
            return true;
    }
    return false;
}

// A file of the map folder is written under a name of this process and
// then renamed into place: test programs run side by side make the same
// folder, and a page never reads a file another one is still writing.
inline std::filesystem::path ProcessName(const std::filesystem::path& target)
{
    return target.string() + "." + std::to_string(getpid());
}

inline bool Publish(const std::filesystem::path& written, const std::filesystem::path& target)
{
    std::error_code ec;
    std::filesystem::rename(written, target, ec);
    if (ec)
        std::filesystem::remove(written, ec);
    return std::filesystem::exists(target);
}

inline bool CopyInto(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::copy_file(from, ProcessName(to), std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && Publish(ProcessName(to), to);
}

// Writes the map folder under base: the copied text files, the scene
// physics and the collision grid sampled from it. False when a file could
// not be made.
inline bool GenerateMapFolder(const MapSpec& s, const std::filesystem::path& base)
{
    const std::filesystem::path folder = base / s.name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string sources = NPCMIND_SCENARIO;
    if (!CopyInto(sources + s.aiFile, folder / "ai.xml"))
        return false;
    for (const std::string& enter : s.enterScripts)
        if (!CopyInto(sources + enter, folder / std::filesystem::path(enter).filename()))
            return false;
    // The page's "Physics" object gets the same statics, ids and all, as
    // the one the grid is sampled from.
    const std::vector<phyfixture::MeshRecord> records = PhysicsRecords(s);
    phyfixture::SceneFile file;
    int id = 50;
    for (phyfixture::MeshRecord m : records)
    {
        m.id = id++;
        file.statics.push_back(m);
    }
    const std::vector<uint8_t> bytes = file.bytes();
    const std::filesystem::path phy = folder / "scene.phy";
    {
        std::ofstream out(ProcessName(phy), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush())
            return false;
    }
    if (!Publish(ProcessName(phy), phy))
        return false;
    physmap::Map physics(records);
    if (!physics.scene)
        return false;
    GetEnvInfo grid;
    grid.SetWorld(physics.scene);
    if (grid.Init(s.gridBlock, s.gridCells) <= 0 || grid.Calc() <= 0)
        return false;
    const std::filesystem::path coll = folder / "coll.dat";
    return grid.Save(ProcessName(coll).string().c_str()) > 0 && Publish(ProcessName(coll), coll);
}

// The navigation mesh of the floor and its walls: two triangles a cell;
// the cells just past a wall (on its +x side) take their own copies of
// the wall's inner corners, so no side is shared through the wall.
inline bool BuildFloorMesh(const MapSpec& s, PathEngine::_Mesh& mesh)
{
    const uint32_t nx = uint32_t(s.cellsX), nz = uint32_t(s.cellsZ), row = nx + 1;
    std::vector<K3Vector3> vertices;
    for (uint32_t z = 0; z <= nz; ++z)
        for (uint32_t x = 0; x <= nx; ++x)
            vertices.emplace_back(s.x0 + float(x) * s.cell, 0.0f, s.z0 + float(z) * s.cell);
    // The copies: per wall, one per corner strictly inside it.
    std::vector<std::vector<uint32_t>> copies(s.walls.size(), std::vector<uint32_t>(nz + 1, 0));
    std::vector<int64_t> wallColumn(s.walls.size(), -1);
    for (size_t w = 0; w < s.walls.size(); ++w)
    {
        const MapWall& wall = s.walls[w];
        wallColumn[w] = std::lround((wall.x - s.x0) / s.cell);
        for (uint32_t z = 0; z <= nz; ++z)
        {
            const float at = s.z0 + float(z) * s.cell;
            if (at > wall.z0 + 0.001f && at < wall.z1 - 0.001f)
            {
                copies[w][z] = uint32_t(vertices.size());
                vertices.emplace_back(wall.x, 0.0f, at);
            }
        }
    }
    // Corner (x, z) as the cell of column `column` sees it.
    auto corner = [&](uint32_t x, uint32_t z, uint32_t column)
    {
        for (size_t w = 0; w < s.walls.size(); ++w)
            if (int64_t(x) == wallColumn[w] && column == x && copies[w][z])
                return copies[w][z];
        return z * row + x;
    };
    std::vector<uint32_t> indices;
    for (uint32_t z = 0; z < nz; ++z)
        for (uint32_t x = 0; x < nx; ++x)
        {
            const uint32_t a = corner(x, z, x), b = corner(x + 1, z, x), c = corner(x, z + 1, x),
                           d = corner(x + 1, z + 1, x);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    k3d::_Device* device = modeltest::NullDevice("npcmind_scenario");
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    if (!d3d || FAILED(d3d->CreateIndexBuffer(UINT(indices.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                              &ib, nullptr)))
        return false;
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 4);
    ib->Unlock();
    const bool built = mesh.BuildMesh(ib);
    ib->Release();
    if (!built)
        return false;
    K3Vector3* v = mesh.BuildVertex(unsigned(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i)
        v[i] = vertices[i];
    mesh.UpdateVertex();
    return true;
}

// The map the scenario runs on, for "ScenarioNav"'s "build".
inline const MapSpec* g_map = nullptr;

// The navigation mesh of the map, answering the path worker's "FindPath"
// (area, start, end, cell, point list handles, area name) as the game's
// scripts do over the map scene: both ends picked on the mesh from above,
// the path over it straightened, its points from start to end. Two ends in
// one triangle walk straight: a cell holds no wall.
class ScenarioNav : public Item
{
    LUMO_SCRIPT_CLASS(ScenarioNav, "ScenarioNav", Item, Item)
    SCRIVO_MEMBER_TABLE(ScenarioNav, Item)

public:
    bool FindPath(const K3Vector3& start, const K3Vector3& end, mapscene::PointList& out)
    {
        const K3Line3 down0{K3Vector3(start.x, 500, start.z), K3Vector3(0, -1000, 0)};
        const K3Line3 down1{K3Vector3(end.x, 500, end.z), K3Vector3(0, -1000, 0)};
        PathEngine::LocationInfo from{}, to{};
        if (!built || !mesh.Pick(down0, from) || !mesh.Pick(down1, to))
            return false;
        out.clear();
        if (from.tri == to.tri)
        {
            out.push_back(start);
            out.push_back(end);
            return true;
        }
        if (mesh.FindPath(from, to) != 1)
            return false;
        mesh.FixPath(2);
        if (mesh.path.size() < 2)
            return false;
        // In the mesh's order, from the goal back to the start, as the map
        // scene hands it over; the worker turns it to run from the start.
        for (const PathEngine::NodeInfo& node : mesh.path)
            out.push_back(node.pos);
        return true;
    }

    PathEngine::_Mesh mesh;
    bool built = false;
    int asked = 0;        // "FindPath" calls
    int found = 0;        // and routes found
    std::string areaName; // the last call's area name
};

inline const script::MemberTable& ScenarioNav::scriptMemberTable()
{
    using M = script::Members<ScenarioNav>;
    static const script::MemberTable t = script::MemberTable::make<ScenarioNav, Item>({
        M::method("build",
                  [](ScenarioNav& n, script::MemberArgs&)
                  {
                      n.built = g_map && BuildFloorMesh(*g_map, n.mesh);
                      return script::Ret::integer(n.built ? 1 : 0);
                  }),
        M::method("FindPath",
                  [](ScenarioNav& n, script::MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return script::Ret::err();
                      auto& table = qfx::NativeObjectTable::instance();
                      auto* s = static_cast<K3Vector3*>(table.find(a.toLong(1), mapscene::kPointHandleType));
                      auto* e = static_cast<K3Vector3*>(table.find(a.toLong(2), mapscene::kPointHandleType));
                      auto* list = static_cast<mapscene::PointList*>(
                          table.find(a.toLong(4), mapscene::kPointListHandleType));
                      if (!s || !e || !list)
                          return script::Ret::err();
                      ++n.asked;
                      if (a.count() >= 6)
                          n.areaName = a.text(5);
                      const bool ok = n.FindPath(*s, *e, *list);
                      n.found += ok;
                      return script::Ret::integer(ok ? 1 : 0);
                  }),
    });
    return t;
}

// The map folder's parent beside the program.
inline std::filesystem::path MapBase()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scenario-maps";
}

// Generates the map folder (once a process) and makes the map the one
// "ScenarioNav" builds; false when the folder could not be made.
inline bool UseMap(const MapSpec& spec)
{
    if (!script::ScrivoObject::hasClass("ScenarioNav"))
        script::ScrivoObject::addClass("ScenarioNav", new ScenarioNav());
    static std::vector<std::string> made;
    if (std::find(made.begin(), made.end(), spec.name) == made.end())
    {
        if (!GenerateMapFolder(spec, MapBase()))
            return false;
        made.push_back(spec.name);
    }
    g_map = &spec;
    return true;
}

// A gml text literal of the text.
inline std::string GmlText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
}

// The gml that loads the map before a page's NPCs: "aimap" (the map AI
// file, the area offsets from the database, the collision grid from its
// file), "scenephys" (the scene physics in a group of its own) and the
// mesh "nav"; usemap(g, area) hands an NPC's brain the map and the physics
// and enters its proxy into the area (its Enter script hears it).
inline std::string MapWorldScript(const MapSpec& spec)
{
    const std::string base = MapBase().string();
    const std::string folder = base + "/" + spec.name;
    return "aimap = new AIMapInfo;\n"
           "aimap.BaseMapPath(" +
           GmlText(base) +
           ");\n"
           "aimap.SetMapPath(" +
           GmlText(spec.name) +
           ", 1);\n"
           "aimap.LoadMap(" +
           GmlText(folder + "/ai.xml") +
           ");\n"
           "aimap.LoadCollData(" +
           GmlText(folder + "/coll.dat") +
           ");\n"
           "_aimap = aimap;\n"
           "scene = new Item { setgroup(1); scenephys = new Physics { name = \"scenephys\"; }; };\n"
           "scene.scenephys.loadphy(" +
           GmlText(folder + "/scene.phy") +
           ");\n"
           "nav = new ScenarioNav;\n"
           "nav.build();\n"
           "function usemap(g, area) {\n"
           "    g.ai.SetAIMap(aimap);\n"
           "    g.ai.SetPhyMgr(scene.scenephys);\n"
           "    g.p.EnterArea(area);\n"
           "}\n";
}

// The map's script as the text variable "_mapworld" for the page's lml.
inline std::string MapWorldVar(const MapSpec& spec)
{
    return "_mapworld = " + GmlText(MapWorldScript(spec)) + ";";
}

// The end of the map's world, after its NPCs have gone.
inline const char* MapWorldEnd()
{
    return "aimap.del(); aimap = null; _aimap = null; scene.del(); scene = null; nav.del(); nav = null;";
}
} // namespace scenario
