#pragma once
// Versioned records of run-time typed objects in a stream.
//
// A record is: class identifier (8 bytes, low half first), body length
// (4 bytes, the bytes after the 16-byte head), highest section number v
// (4 bytes, signed), then sections 0 .. v as Serialize writes them.
#include <cstdint>

#include "vobject.h"

class VFile_Base;

class ORVANECORE_API VISerialize : public VIUnknown
{
public:
    enum
    {
        modeRead = 0,
        modeWrite = 1,
        // Returns 0 when the stored section matches the object.
        modeVerify = 2,
    };
    // Reads, writes or verifies one version section of the object's data.
    virtual int Serialize(VFile_Base& file, int mode, int version) = 0;

    // Writes the object's record with sections 0 .. version at the current
    // position and leaves the stream after it. 0 when the object is not a
    // VIObject, version is over 0xFFFF or a write falls short.
    int SaveObject(VFile_Base& file, int version);
    // Reads a record of this object's class; the stream is left after the
    // record. 0 (stream restored) on a short read, another class, a body the
    // stream cannot hold, a section number over 0xFFFF or over the body's
    // length (each section after the first holds at least one byte), or a
    // section that reads past the body (the object may then hold part of
    // what was read).
    int ReadObject(VFile_Base& file);
    // Compares the stored record with the object section by section; the
    // stream is left after the record either way. 0 on the first mismatch;
    // 0 with the stream restored on the refusals of ReadObject.
    int VerifyObject(VFile_Base& file);

    // Creates an object of the class of the record at the current position
    // without moving the stream; the caller then reads it with ReadObject.
    // Null when the class is unknown or not a VIObject.
    static VIObject* CreateObject(VFile_Base& file);
    // Steps over the record at the current position; 0 (stream restored)
    // when its head is short or its body reaches past the end.
    static int SkipObject(VFile_Base& file);
};
