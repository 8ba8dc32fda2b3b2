#pragma once
// A scene's physics file: its static and kinematic triangle meshes and its
// dynamic and trigger boxes become actors of the physics manager's scene,
// and every object with an id gets a script object of className (a physics
// body) whose proxy record hangs on the actor.
//
// The file is little-endian: an 8-byte header, then four sections, each a
// record count followed by that many records:
//
//   static     name[64] id vertexCount triangleCount vertices indices
//   kinematic  name[64] id reserved[64] pose[12] vertexCount triangleCount
//              vertices indices
//   dynamic,   name[64] id pose[12] shapeKind, then size[3] for kind 0
//   trigger
//
// Integers are int32, reals float; vertices are three floats, indices three
// int32 per triangle; a pose is a rotation stored column by column and a
// translation. Nothing in the file is trusted: a record that does not fit
// what is left ends its section and the sections after it (what was made
// stays), and a record with a negative count, an index outside its vertices
// or a value that is not finite is skipped with a trace naming it.
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9math.h"

class Item;
class PhyActor;
class PhyMgr;
class PhyProxy;

class ScePhyLoader
{
public:
    ScePhyLoader() = default;
    ~ScePhyLoader();
    ScePhyLoader(const ScePhyLoader&) = delete;
    ScePhyLoader& operator=(const ScePhyLoader&) = delete;

    // Loads the file through the runtime's file system and creates what it
    // holds; static records are placed at offset (null: the origin). False,
    // after a message box, only when the file yields no bytes.
    bool LoadPhyFile(const char* path, const D3DXVECTOR3* offset);

    // Each reads one section from its count word, never past end, and
    // answers the bytes it consumed.
    int32_t LoadStatic(const D3DXVECTOR3* offset, const uint8_t* p, const uint8_t* end);
    int32_t LoadKinematic(const uint8_t* p, const uint8_t* end);
    int32_t LoadDynamic(const uint8_t* p, const uint8_t* end);
    int32_t LoadTrigger(const uint8_t* p, const uint8_t* end);

    PhyMgr* manager = nullptr;
    int32_t staticCount = 0;
    int32_t kinematicCount = 0;
    int32_t dynamicCount = 0;
    int32_t triggerCount = 0;
    // Every script object made, in creation order; each holds one reference
    // for whoever takes the list over.
    std::vector<Item*> items;
    std::string className;
    // The item under which script objects are made.
    Item* itemParent = nullptr;
    // The objects of kinematic and trigger records.
    std::vector<Item*> movers;

private:
    // Where the section reading stopped early (a record that did not fit).
    bool m_truncated = false;
    uint8_t* m_buffer = nullptr;

    void freeBuffer();
    // Reads a section's count word, then records while they fit: readRecord
    // (index, record, bytes left) answers a record's bytes, 0 when it does
    // not fit.
    template <class ReadRecord>
    int32_t readSection(const uint8_t* p, const uint8_t* end, int32_t& count, ReadRecord readRecord);
    void makeStatic(const uint8_t* vertices, int32_t vertexCount, const uint8_t* indices,
                    int32_t triangleCount, int32_t id, const D3DXVECTOR3& at);
    int32_t loadBoxes(const uint8_t* p, const uint8_t* end, bool triggers);
    void makeBox(const D3DXVECTOR3& size, const D3DXMATRIX& pose, int32_t id, bool trigger);
    // The record's proxy on the actor, then its object, configured; null
    // without a class, a parent or memory.
    PhyProxy* attachProxy(PhyActor* actor, int32_t id);
    Item* makeItem(bool mover);
    void configure(Item* item, PhyProxy* proxy, const char* moveControl, const char* poseUpdate);
};
