#pragma once
// CVaPicker: the working half of the picking manager. It keeps the
// registered objects (counted, so one deleted by a script is dropped
// rather than read) with the way each is told, casts the mouse ray through
// the camera, tests every object (its box in model space, then its geometry
// as posed now), keeps the nearest hit at the front and notifies. Main
// thread only.
#include <cfloat>
#include <cstdint>
#include <deque>
#include <vector>

#include "d3dx9math.h"
#include "hitselect.h"
#include "item.h"
#include "k3shape.h"
#include "lm3dcamera.h"
#include "lm3drenderable.h"

namespace VPicking
{
class CVaPicker
{
public:
    static constexpr float kDefaultMaxDist = 1000.0f;
    static constexpr float kEpsilon = 0.00001f;

    CVaPicker() = default;
    CVaPicker(const CVaPicker&) = delete;
    CVaPicker& operator=(const CVaPicker&) = delete;
    ~CVaPicker() = default;

    // Refused (false): a kind outside 0-2, an item that is no 3D render-
    // able, one already registered, or one that fails its kind's test.
    bool AddObj(Item* object, int kind);
    // False when the object was not registered. Sends nothing.
    bool RemoveObj(Item* object);
    // True when a notification was sent.
    bool TryPick(int x, int y, int kind, int param);
    // Unclick and leave for the hovered object; nothing hovered after.
    void ResetHover();

    void SetMaxDist(float distance) { m_fMaxDist = distance; }
    void SetViewPort(int x, int y, int width, int height);
    void SetEyeProj(LM3D_EyeProj* projection) { m_pEyeProj = projection; }
    void SetCamera(LM3D_Camera* camera) { m_pCamera = camera; }
    void Init(float distance, int x, int y, int width, int height, LM3D_EyeProj* projection,
              LM3D_Camera* camera);

    // The ray through the normalised viewport position; false without a
    // live camera, eye projection or engine camera, or for a degenerate
    // projection.
    bool MakeRay(float nx, float ny, D3DXVECTOR3& origin, D3DXVECTOR3& direction);
    // The cheap first test of one object: the world segment taken into the
    // object's model space against its box.
    static bool SegmentMeetsBox(const D3DXMATRIX& world, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
    // Fills the plug-in's hit list with the hits of the ray.
    void PickObjects(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    // The same without the per-object caches and the world-box sweep: every
    // object's matrix inverted and its box tested, as the caches must agree.
    void PickObjectsPlain(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

    // For tests and the manager's readers.
    //
    // Besides the object, an entry keeps what its first test needs while its
    // world matrix and box stay bit for bit what they were at the last pick:
    // the inverse and a world-space box that holds the model box.
    struct Entry
    {
        script::VREFT<Item> object;
        LM3D_RenderAble* renderable;
        int kind;
        bool cached = false;
        // The object's change count when the cache was made.
        uint64_t count = 0;
        // False for a singular world matrix: nothing can be met.
        bool invertible = false;
        // False when the world box cannot be trusted to hold the model box
        // (infinite or badly conditioned values): the model-space test runs.
        bool worldBoxed = false;
        D3DXMATRIX world{};
        D3DXVECTOR3 boxMin{}, boxMax{};
        D3DXMATRIX inverse{};
        D3DXVECTOR3 worldMin{}, worldMax{};
    };
    const std::vector<Entry>& Objects() const { return m_Objects; }
    // How many objects the last PickObjects took to the model-space test,
    // and how many caches it remade.
    size_t LastTested() const { return m_nLastTested; }
    size_t LastRefreshed() const { return m_nLastRefreshed; }
    const std::deque<PickHit>& Hover() const { return m_Hover; }
    float MaxDist() const { return m_fMaxDist; }
    int ViewX() const { return m_nViewX; }
    int ViewY() const { return m_nViewY; }
    int HalfWidth() const { return m_nHalfWidth; }
    int HalfHeight() const { return m_nHalfHeight; }
    LM3D_EyeProj* EyeProj() const { return live(m_pEyeProj.get()); }
    LM3D_Camera* Camera() const { return live(m_pCamera.get()); }
    float LastX() const { return m_fLastX; }
    float LastY() const { return m_fLastY; }

    // The one hit list of the plug-in: every pick empties and refills it.
    static std::deque<PickHit>& HitList();

private:
    template <class T> static T* live(T* p) { return p && !p->isDestroyed() ? p : nullptr; }
    IPickListener* GetInterface(Item* object);
    // Drops registered objects that have been destroyed (no notification).
    void DropDestroyed();
    void InsertHit(const PickHit& hit);
    // The posed-geometry test of one object whose box the segment met.
    // now: the pick's clock, read at its first geometry test (0 until then).
    void PickGeometry(const Entry& e, const D3DXMATRIX& world, const K3Line3& line, int64_t& now);
    static void Refresh(Entry& e, const D3DXMATRIX& world, const K3RadiusBox3& box);
    // Brings every cache and the tree up to date; nothing is asked while no
    // movable anywhere can have changed since the last time.
    void Update();
    void BuildTree();
    void RefitTree();
    // The indices of the entries the segment must be tested against, in
    // registration order.
    void Candidates(const D3DXVECTOR3& origin, const D3DXVECTOR3& delta, float slack);
    // removals: the removal count when the hits were found.
    bool Dispatch(const std::vector<PickHit>& hits, float nx, float ny, int kind, int param, unsigned removals);
    bool NotifyMove(const PickHit* front, int param, float nx, float ny);
    void NotifyClick(bool click, const PickHit& front, int param);
    // The five events through the hit's listener kind.
    void SendClick(const PickHit& hit, int param);
    void SendUnclick(Item* object, int kind, int param);
    void SendEnter(const PickHit& hit, int param, bool moved);
    void SendLeave(Item* object, int kind, int param, bool moved);
    void SendMove(const PickHit& hit, int param, bool moved);
    bool IsRegistered(const Item* object) const;

    std::vector<Entry> m_Objects;

    // The broad phase: a bounding-volume tree over the world boxes of the
    // boxed entries (by index), and the entries that have none but must be
    // tested all the same. Children follow their parent in the array.
    struct Node
    {
        D3DXVECTOR3 lo, hi;
        // A leaf holds count entries of m_TreeItems from first; an inner
        // node has its children at first and first + 1.
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Node> m_Tree;
    std::vector<uint32_t> m_TreeItems;
    std::vector<uint32_t> m_Unboxed;
    std::vector<uint32_t> m_Candidates;
    std::vector<uint32_t> m_Stack;
    // Set by registration, removal and every change of which entries are
    // boxed: the tree is built again.
    bool m_bTreeStale = true;
    bool m_bSynced = false;
    uint64_t m_nGeneration = 0;
    bool m_bDropSynced = false;
    uint64_t m_nDropGeneration = 0;
    unsigned m_nRefits = 0;
    size_t m_nLastTested = 0;
    size_t m_nLastRefreshed = 0;

    float m_fMaxDist = kDefaultMaxDist;
    script::VREFT<LM3D_EyeProj> m_pEyeProj;
    script::VREFT<LM3D_Camera> m_pCamera;
    int m_nViewX = 0;
    int m_nViewY = 0;
    int m_nHalfWidth = 0;
    int m_nHalfHeight = 0;
    std::deque<PickHit> m_Hover;
    float m_fLastX = FLT_MAX;
    float m_fLastY = FLT_MAX;
    // Counts resets, so that a move pick whose listener switched picking
    // off does not put back the hover state the reset cleared.
    unsigned m_nResets = 0;
    // Counts removals, so that the hover list is checked against the
    // registered objects only when one went during the pick.
    unsigned m_nRemovals = 0;
};
} // namespace VPicking
