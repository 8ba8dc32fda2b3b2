#pragma once
// Bone particle and animation set documents written by hand, record by
// record, as the files lay them out: the tests compare the engine's own
// saves with them, the fuzz target seeds its corpus from them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xbcfile.h"

namespace bonetest
{
struct Bone
{
    std::string name;
    int32_t id;
    float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct Relation
{
    int32_t parent, child;
};
struct Attach
{
    std::string file, type, bone;
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float position[3] = {0, 0, 0};
};

// The field as stored: the text (cut to fit), then zeros.
inline void PutField(VMemFile& out, const std::string& text, size_t field = 64)
{
    std::vector<char> bytes(field, 0);
    std::memcpy(bytes.data(), text.data(), text.size() < field ? text.size() : field);
    out.Write(bytes.data(), uint32_t(field));
}
inline void PutInt(VMemFile& out, int32_t v)
{
    out.Write(&v, 4);
}
inline void PutFloats(VMemFile& out, const float* v, int n)
{
    out.Write(v, uint32_t(4 * n));
}

// A bone particle file's root. The counts are those of the records unless
// given.
struct ParticleDoc
{
    std::vector<Bone> bones;
    std::vector<Relation> relations;
    std::vector<Attach> attached;
    int64_t boneNum = -2, relationNum = -2, renderAbleNum = -2; // -2: the record count

    void Write(XbcNodeWriter& w) const
    {
        w.SetValueI("BoneNum", int32_t(boneNum == -2 ? int64_t(bones.size()) : boneNum));
        XbcNodeWriter* b = w.GetNodeForce("BoneInfo");
        for (const Bone& r : bones)
        {
            PutField(b->m_data, r.name);
            PutInt(b->m_data, r.id);
            PutFloats(b->m_data, r.mat, 16);
        }
        w.SetValueI("BoneRelationNum", int32_t(relationNum == -2 ? int64_t(relations.size()) : relationNum));
        XbcNodeWriter* rel = w.GetNodeForce("BoneRelation");
        for (const Relation& r : relations)
        {
            PutInt(rel->m_data, r.parent);
            PutInt(rel->m_data, r.child);
        }
        w.SetValueI("RenderAbleNum", int32_t(renderAbleNum == -2 ? int64_t(attached.size()) : renderAbleNum));
        XbcNodeWriter* ra = w.GetNodeForce("RenderAbleInfo");
        for (const Attach& a : attached)
        {
            PutField(ra->m_data, a.file);
            PutField(ra->m_data, a.type);
            PutField(ra->m_data, a.bone);
            PutFloats(ra->m_data, a.rotation, 3);
            PutFloats(ra->m_data, a.scale, 3);
            PutFloats(ra->m_data, a.position, 3);
        }
    }
};

// One controller of an animation set document.
struct Controller
{
    int32_t bone = 0;
    int32_t type = 0;             // 0 rules, 1 keys
    float rule[24] = {};          // the rule block's floats, flags zero
    std::vector<std::pair<int32_t, std::vector<float>>> keys; // time, 16 floats
    int64_t keyNum = -2;          // -2: the key count
};

inline Controller Ctl(int32_t bone, int32_t type)
{
    Controller c;
    c.bone = bone;
    c.type = type;
    return c;
}

struct AnimationDoc
{
    std::vector<Controller> controllers;
    int64_t animationNum = -2;

    void Write(XbcNodeWriter& w) const
    {
        w.SetValueI("AnimationNum", int32_t(animationNum == -2 ? int64_t(controllers.size()) : animationNum));
        XbcNodeWriter* ids = w.GetNodeForce("BoneHaveAnimationInfo");
        for (const Controller& c : controllers)
            PutInt(ids->m_data, c.bone);
        for (const Controller& c : controllers)
        {
            char name[16];
            std::snprintf(name, sizeof name, "%d", c.bone);
            XbcNodeWriter* n = w.GetNodeForce(name);
            n->SetValueI("AnimationType", c.type);
            n->SetValueI("BoneID", c.bone);
            n->SetValueI("KeyNum", int32_t(c.keyNum == -2 ? int64_t(c.keys.size()) : c.keyNum));
            if (c.type == 0)
            {
                // Speed, max, min, flag+pad; speed, flag+pad; speed, max, min, flag+pad.
                const uint8_t zero[4] = {0, 0, 0, 0};
                PutFloats(n->m_data, c.rule, 9);
                n->m_data.Write(zero, 4);
                PutFloats(n->m_data, c.rule + 9, 3);
                n->m_data.Write(zero, 4);
                PutFloats(n->m_data, c.rule + 12, 9);
                n->m_data.Write(zero, 4);
            }
            else if (c.type == 1)
            {
                for (const auto& [time, m] : c.keys)
                {
                    PutInt(n->m_data, time);
                    PutFloats(n->m_data, m.data(), 16);
                }
            }
        }
    }
};

inline std::vector<float> Translation(float x, float y, float z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
} // namespace bonetest
