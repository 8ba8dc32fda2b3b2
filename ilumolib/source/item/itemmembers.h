#pragma once
// Item's own script members (tree, identity, life cycle, loading, sources,
// downloads, file watches, input, layout, view, logging), its property reads
// and the assignments it refuses or turns into calls, as rows of Item's
// member table. The six members that answer even before an object's
// procedure of the same name (checkfilemodify, loadex, srcex, importex,
// XEBEGINEX, XEEND) are named by isItemEarlyMember.
#include <vector>

#include "lumo2_api.h"
#include "scrivomembers.h"

LUMO2_API std::vector<script::MemberEntry> itemOwnMemberRows();
// Whether id is one of the six members tested before anything else.
LUMO2_API bool isItemEarlyMember(int id);
// Every group of Item's rows, gathered; the methods other than the six stand
// after the object's procedure of the same name, as Item's members come
// after the whole Item2D, ItemSystem and engine chain.
LUMO2_API std::vector<script::MemberEntry> itemMemberRows();
