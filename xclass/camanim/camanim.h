#pragma once
// The game world's camera rules and camera animation files, shared by the
// debug tools' track camera and the game client (one implementation; an
// object library compiled into each of them).
//
// A camera animation file, little-endian:
//   total length (8 bytes: low 32-bit word, then high word);
//   key count N (32-bit);
//   N records of 44 bytes: time (32-bit), a word not read, eye position,
//     look-at point and up vector (3 floats each);
//   N records of 40 bytes, of which the third 32-bit word is the key's field
//     of view (a float, as the eye projection takes it).
// Main thread only (loads through the runtime's File).
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9math.h"

class CameraAnim
{
public:
    struct Key
    {
        int index = 0;
        uint32_t time = 0;
        D3DXVECTOR3 eye{0, 0, 0};
        D3DXVECTOR3 lookAt{0, 0, 0};
        D3DXVECTOR3 up{0, 1, 0};
        // Unit vector from the eye to the look-at point.
        D3DXVECTOR3 dir{0, 0, 1};
        float fov = 0;
    };

    // Reads the whole file through the runtime's File. Always true; a file
    // that cannot be read, or whose key count does not fit its length,
    // leaves the animation as it was.
    bool LoadCameraAnim(const char* name);
    // The same from bytes already in memory; false (nothing changed) when
    // they do not hold a whole animation.
    bool LoadFromBytes(const void* bytes, size_t size);

    // The pose at a time in milliseconds: t = time / 5 modulo the length,
    // between key i and key i + 1 with key i time <= t < key i + 1 time;
    // position and field of view linear, direction and up linear then
    // normalised, index that of key i. False, out untouched, outside the
    // keys: before the first, at or after the last, a single key, length 0.
    bool Sample(uint32_t timeMs, Key& out) const;

    bool HasKeys() const { return !m_keys.empty(); }
    const std::vector<Key>& Keys() const { return m_keys; }
    uint64_t Length() const { return m_length; }
    void Clear()
    {
        m_keys.clear();
        m_length = 0;
    }

private:
    uint64_t m_length = 0;
    std::vector<Key> m_keys;
};

// A camera rule. The defaults are those of a rule nobody filled.
class CameraRule
{
public:
    CameraRule() = default;
    CameraRule(const CameraRule&) = default;
    CameraRule& operator=(const CameraRule&) = default;
    virtual ~CameraRule() = default;

    int32_t m_nId = 0;
    std::string m_strName;
    int32_t m_nKind = 1;
    bool m_bSwitch = false; // column 5 of the camera table
    int32_t m_nMode = 0;
    D3DXVECTOR3 m_vLineStart{0, 0, 0};
    D3DXVECTOR3 m_vAxis{0, 0, 1};
    D3DXVECTOR3 m_vLineEnd{0, 0, 0};
    D3DXVECTOR3 m_vOffset{0, 0, 0};
    float m_fValue6 = 0.1f; // column 6
    float m_fValue7 = 0.1f; // column 7
    float m_fAngle = 180.0f;
    float m_fStep = 0.1f;
    float m_fDistance = 2.5f;
    CameraAnim m_anim;
    D3DXVECTOR3 m_vViewDir{0, 0, 0};
    float m_fFov = 40.0f; // degrees
    float m_fFixedFactor = 0.5f;
    bool m_bFlag = true;
    bool m_bHasLine = false;
    bool m_bHasBox = false;
    D3DXVECTOR3 m_vBoxMin{-10000, -10000, -10000};
    D3DXVECTOR3 m_vBoxMax{10000, 10000, 10000};
    D3DXVECTOR3 m_vColumn16{0, 0, 0};
    float m_fNearest = 5.0f;
    float m_fFarthest = 10.0f;
};
