// The AI functions every NPC's script shares. Each client must hold this
// file byte for byte as the server does: the brain's check text
// ("SelfThink(1, 1)") is the digest of this file's and the NPC's own
// script's digests. Designers copy these functions into the scripts that
// use them.

// Keeps every plan's end as "plan:allDone;" in the script's "ends".
function OnPlanEnd(plan, allDone) {
    ends = ends + plan + ":" + allDone + ";";
}

// Engine decision mode: keeps the kind of each task the engine gives in
// the script's "kinds".
function EventSeqStart(kind) {
    kinds = kinds + kind + ";";
}

// Engine decision mode: the brain's own events change nothing of what the
// engine decided.
function AIEDecision() {
    return 0;
}
