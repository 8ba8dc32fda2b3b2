#pragma once
// Script helpers the controls share.
#include <initializer_list>

#include "scrivoobject.h"
#include "scrivomembers.h"

// Interns the names a control compares call ids with, through the runtime's
// System::hascord, so the ids are known before any page runs. A source calls
// it from a namespace-scope initializer (run when the plug-in loads); the
// answer is always true.
bool Lumo2CtrlInternNames(std::initializer_list<const char*> names);

// A property of the same name as a method: its value parsed by the type
// letters and passed to the method (call id `id`) when it parses; the
// method's answer is dropped and the write counts as done.
bool Lumo2CtrlSetByCall(script::ScrivoObject& self, script::MemberArgs& a, int id, const char* letters);
