#pragma once
// What the file system and System's path members share.

namespace lumopath
{
// The path of a "file:///" name: after "file:///" for a drive form
// ("file:///c:/x" gives "c:/x"), after "file://" otherwise, so that
// "file:///tmp/x" stays the absolute "/tmp/x". Other names come back whole.
const char* skipFileUrl(const char* name);
} // namespace lumopath
