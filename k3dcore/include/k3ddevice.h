#pragma once
// k3d::_Device, the engine's Direct3D 9 device: here its resource chain and
// its loop objects. The chain links every device-dependent object in
// creation order; the device walks it from the last member to the first, so
// objects created later are invalidated and deleted first. The loop list
// holds the objects called around each frame's drawing (not counted, no
// duplicates).
#include <vector>

#include "k3dinterface.h"

namespace k3d
{
class K3DCORE_API _Device : public ResInterface
{
public:
    explicit _Device(VIUnknown* outer = nullptr) : ResInterface(outer) {}
    // Members still linked are unlinked (they outlive the device unowned).
    ~_Device() override;

    // The null id, the resource-interface id and the enumeration id.
    int QueryInterface(uint64_t iid, void** out) override;

    // Appends the object to the chain and makes this device its owner.
    // Null and objects already linked (to any device) are ignored.
    void AddResourceObject(ResChain* res);
    // Unlinks the object. Null and objects of another device are ignored.
    void DelResourceObject(ResChain* res);
    // Appends the object to the loop list unless it is there already.
    void AddLoopObject(LoopObject* obj);
    // Removes it from the loop list when present.
    void DelLoopObject(LoopObject* obj);

    // The chain walks of loss, reset and release, last member first.
    void InvalidateResChain();
    void DeleteResChain();
    // FinalCleanup of the last member until the chain is empty; a member
    // whose FinalCleanup leaves it linked is unlinked here.
    void FinalCleanupResChain();

    ResChain* GetFirstResource() const { return m_pFirstRes; }
    ResChain* GetLastResource() const { return m_pLastRes; }
    const std::vector<LoopObject*>& GetLoopObjects() const { return m_LoopObjects; }

protected:
    template <class F> void WalkResChainBackward(F call);

    ResChain* m_pFirstRes = nullptr;
    ResChain* m_pLastRes = nullptr;
    std::vector<LoopObject*> m_LoopObjects;
};
} // namespace k3d
