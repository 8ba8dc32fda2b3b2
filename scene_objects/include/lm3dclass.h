#pragma once
// The member-table form of the plug-in's script classes. Each class writes
//
//   class LUMO3D_API LM3D_Fog : public LM3D_Movable
//   {
//       LM3D_SCRIPT_CLASS(LM3D_Fog, LM3D_Movable)
//       ...
//   };
//   const script::MemberTable& LM3D_Fog::scriptMemberTable()
//   {
//       using M = script::Members<LM3D_Fog>;
//       static const script::MemberTable t = script::MemberTable::make<LM3D_Fog, LM3D_Movable>({
//           M::getter("color", ...), M::setter("color", ...),
//       });
//       return t;
//   }
//
// and so describes its property reads, writes and methods once, keyed by the
// compile-time ids of their names (lm3dnames.h); an id the table does not
// hold goes to the base class's dispatchers, down to Item's.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

// The standard members of a 3D script class Cls derived from Base, answering
// to the class name (not the script name it is registered under): the
// tracked allocation; QueryInterface (the object for the class name, other
// names to Base), DeleteThis (destroys, then frees through the allocator),
// type_name and getClassName (the class name), new_object and clone (a new
// default object), duplicate (the object itself, one more reference),
// is_reftype (true), ISTHISCLASS (1 for the id of the class name, else
// Base's answer, down to Item's); kClassId, that id at compile time; and the
// dispatchers of the class's member table in front of Base's.
#define LM3D_SCRIPT_CLASS(Cls, Base)                                                                         \
    LUMO_SCRIPT_CLASS(Cls, #Cls, Base, Base)                                                                 \
    SCRIVO_MEMBER_TABLE(Cls, Base)                                                                           \
    static constexpr int kClassId = ::script::idOf(#Cls);

// The same for a script value that is no item (a texture value): the
// members above without clone, ISTHISCLASS, getClassName and the table.
#define LM3D_SCRIPT_VALUE(Cls, Base) LUMO_SCRIPT_VALUE(Cls, #Cls, Base)
