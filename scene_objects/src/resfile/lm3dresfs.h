#pragma once
// What the resource factory asks of the runtime's file system besides
// loading a file: whether a file is at hand, its size, and a background
// read. The runtime's File answers by default; tests put a fake in its
// place to hold a background read back.
struct LM3D_ResFileSystem
{
    // Nonzero when the file's data is at hand now (loaded or cached).
    int (*FileIsLoad)(const char* name);
    // Its size in bytes, below 1 when it is missing or empty.
    int (*GetFileSize)(const char* name);
    // Starts reading it on the file-loading thread, reporting to nobody.
    void (*LoadByThread)(const char* name);
};

// The one in use.
const LM3D_ResFileSystem& LM3D_GetResFileSystem();
// Null puts the runtime's File back.
void LM3D_SetResFileSystem(const LM3D_ResFileSystem* fs);
