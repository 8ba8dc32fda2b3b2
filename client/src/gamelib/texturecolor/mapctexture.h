#pragma once
// MapCTexture ("MapCTexture"): the map's ground colour textures, found by
// other code under the item name "TextrueInfo". It binds the map's ground
// model and three textures (colour, information, ground colour) and, for a
// world position, finds the ground triangle straight below, interpolates
// the model's texture coordinates there and reads one texel of each
// texture. It answers the texture-information interface (colour, alpha and
// the information bytes), the engine's pick-colour interface (the ground
// colour) and the ground point and normal under a position.
//
// The ground data is copied once per Init into plain arrays with a triangle
// octree over them, so that picks made as bodies move stay cheap. The
// textures stay in system memory as A8R8G8B8 so a single texel can be
// locked and read.
//
// Effect groups hold the pick-colour interface for the whole process while
// the item is deleted at each map change: both interfaces count on the
// item's own reference count (through the outer object), so a holder keeps
// the object alive, and once the item has left the tree its picks answer as
// without a ground model. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "k3dpickcolor.h"
#include "k3dtexture.h"
#include "lm3drenderable.h"
#include "phyocttree.h"
#include "scrivomembers.h"
#include "textureinfointerface.h"
#include "qfxstring.h"

class K3Line3;

// Hidden like the octree it owns: reached by script name and interface ids only.
class __attribute__((visibility("hidden"))) MapCTexture : public LM3D_RenderAble,
                    public TextureInfoInterface,
                    public AuxIUnknown<MapCTexture, k3d::_IPickColor>
{
    LUMO_SCRIPT_CLASS(MapCTexture, "MapCTexture", LM3D_RenderAble, LM3D_RenderAble)
    SCRIVO_MEMBER_TABLE(MapCTexture, LM3D_RenderAble)

public:
    // The item's own counting and class query; the interfaces' are the
    // outer object's.
    using LM3D_RenderAble::AddRef;
    using LM3D_RenderAble::QueryInterface;
    using LM3D_RenderAble::Release;

    // What a mesh pick may hand back; every pointer may be null.
    struct MeshHit
    {
        int* part = nullptr;
        int* triangle = nullptr;
        float* u = nullptr; // weight of the second vertex
        float* v = nullptr; // weight of the third vertex
        float* t = nullptr; // line parameter
        K3Vector3* point = nullptr;
        K3Vector3* normal = nullptr;
        K3Vector2* uv = nullptr;
    };

    MapCTexture();
    MapCTexture(const MapCTexture&) = delete;
    MapCTexture& operator=(const MapCTexture&) = delete;
    ~MapCTexture() override;

    // Reads the window's "dbgpickcolor" only.
    void OnCreated() override;
    // Forgets the ground model: picks of a holder that outlives the item
    // answer as without one.
    bool OnDelete() override;
    void update() override;
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- ground model ----
    // False, nothing done, for the name already bound; else binds the item
    // of that name below the window (depth 10) and runs Init.
    bool SetGroundModel(const char* name);
    // Copies the ground model's part-0 positions, indices, texture
    // coordinates and normals, and builds the octree when it is used.
    bool Init();
    // A new frame model of the colour query name placed at the position
    // becomes the ground model.
    bool Init(const K3Vector3& position);
    void ClearRender() { m_pGround = nullptr; }
    LM3D_RenderAble* get_GroundModel() const { return m_pGround.get(); }

    // ---- textures (always true: a failed load shows at picking time) ----
    bool LoadTexture(const char* path);
    bool LoadInfoTexture(const char* path);
    bool LoadGroundTexture(const char* path);

    // ---- picks ----
    // The colour texel under the position (its y ignored), with the
    // information and ground colour texels when asked for; 0 on a failed
    // pick, 0xffffff when the colour texture has no device texture.
    uint32_t PickTexel(LM3D_RenderAble* model, const K3Vector3& position, uint32_t* info = nullptr,
                       uint32_t* ground = nullptr);
    uint32_t GetTextureInfoAt(float x, float y, float z, TextureInfo* out);
    TextureInfo* GetTextureInfo(const K3Vector3& position) override;
    uint32_t PickColor(const D3DXVECTOR3& position) override;
    // The interpolated normal and the hit point below the position, in the
    // ground model's own coordinates.
    bool GetGroundNormal(K3Vector3& normal, K3Vector3& point, const K3Vector3& position);

    // The nearest triangle the world-space line crosses (t >= 0).
    bool PickMesh(const K3Line3& line, k3d::_RenderAble* renderable, const K3Matrix4& world, const MeshHit& out);
    bool PickMeshParts(const K3Line3& line, k3d::_RenderAble* renderable, const MeshHit& out);
    bool PickMeshParts(const K3Line3& line, k3d::_RenderAble* renderable, int part, const MeshHit& out);
    bool PickMeshPart(const K3Line3& line, k3d::_RenderAble* renderable, int part, const MeshHit& out);
    // The first position (a multiple of 3) of the nearest triangle among
    // count indices (index(i) gives the i-th), or -1. Triangles with an
    // index outside the positions, and a trailing incomplete one, are
    // skipped.
    template <class IndexFn>
    int NearestTriangle(const K3Line3& line, IndexFn index, uint32_t count, float& best) const;

    // ---- script-side operations ----
    // Fades the bound models by their distance from this object.
    void PosChange();
    // The colour texel at (x, y, z) of the item named by the colour query
    // name, refreshing the copies from it; -1 without the item, -2 for a
    // failed index lock.
    long GetMTexColor(float x, float y, float z, bool& found, bool& locked);

    // ---- state ----
    const qfx_singlebyte::XString& get_ColorQueryName() const { return m_strColorName; }
    const qfx_singlebyte::XString& get_GroundModelName() const { return m_strGroundName; }
    const std::vector<std::string>& get_BindModels() const { return m_BindModels; }
    void AddBindModel(const char* name) { m_BindModels.emplace_back(name ? name : ""); }
    void set_ColorQueryName(const char* name) { m_strColorName = name ? name : ""; }
    bool get_InfoFrozen() const { return m_bInfoFrozen; }
    void set_InfoFrozen(bool on) { m_bInfoFrozen = on; }
    bool get_UseOctTree() const { return m_bUseOctTree; }
    void set_UseOctTree(bool on) { m_bUseOctTree = on; }
    const PhyOctTree* get_OctTree() const { return m_pOctTree.get(); }
    bool get_DebugPick() const { return m_bDebugPick; }
    const std::string& get_LastError() const { return m_strLastError; }
    const TextureInfo& get_InfoRecord() const { return m_Info; }
    uint32_t get_VertexCount() const { return m_nVertices; }
    k3d::_Texture* get_ColorTexture() const { return m_pTexture.get(); }
    k3d::_Texture* get_InfoTexture() const { return m_pInfoTexture.get(); }
    k3d::_Texture* get_GroundTexture() const { return m_pGroundTexture.get(); }

    // The information byte of the run's last pick whose colour was not 0,
    // shared by every instance (0 at the start of every run).
    static uint32_t sm_LastInfo;

private:
    // Hands the interfaces' counting to the item.
    class Outer : public VIUnknown
    {
    public:
        explicit Outer(MapCTexture& owner) : m_owner(owner) {}
        int QueryInterface(uint64_t iid, void** out) override
        {
            return m_owner.QueryInterface2(iid, out);
        }
        int AddRef() override { return int(m_owner.ScriptObject::AddRef()); }
        int Release() override { return int(m_owner.ScriptObject::Release()); }

    private:
        MapCTexture& m_owner;
    };

    // The copies of the render-able's part 0: positions and the index
    // bytes (false for a failed index lock), texture coordinates, normals.
    bool CopyPositions(k3d::_RenderAble* r);
    bool CopyIndices(k3d::_RenderAble* r);
    void CopyTexCoords(k3d::_RenderAble* r);
    void CopyNormals(k3d::_RenderAble* r);
    void BuildOctTree();
    bool LoadInto(REF<k3d::_Texture>& slot, const char* path);
    // Vertex i of triangle position p of the index copy (16 or 32 bits).
    uint32_t IndexAt(uint32_t position) const;
    uint32_t IndexCount() const { return uint32_t(m_Indices.size() / (m_b16BitIndices ? 2 : 4)); }

    Outer m_outer;
    qfx_singlebyte::XString m_strColorName;
    qfx_singlebyte::XString m_strGroundName;
    std::vector<K3Vector3> m_Positions;
    // Pairs of floats; room for three a vertex, as the engine writes them.
    std::vector<float> m_TexCoords;
    std::vector<K3Vector3> m_Normals;
    std::vector<uint8_t> m_Indices;
    uint32_t m_nVertices = 0;
    REF<k3d::_Texture> m_pTexture;
    REF<k3d::_Texture> m_pInfoTexture;
    REF<k3d::_Texture> m_pGroundTexture;
    std::vector<std::string> m_BindModels;
    // Counted, so that a ground model deleted by its scene is never read
    // after it is freed.
    script::VREFT<LM3D_RenderAble> m_pGround;
    TextureInfo m_Info{};
    bool m_bInfoFrozen = false;
    bool m_bUseOctTree = true;
    std::unique_ptr<PhyOctTree> m_pOctTree;
    bool m_b16BitIndices = true;
    bool m_bDebugPick = false;
    bool m_bLeftTree = false;
    std::string m_strLastError;
};
