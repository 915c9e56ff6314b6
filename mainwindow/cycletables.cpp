/*
 * Answers, from a fixed table per machine type, which role an input plays and how the cycle reacts
 * to it. The role lookups share one first-match search over a pair of entries. The other helpers
 * are pure functions of the table and the flags passed in, used for event order, trigger matching,
 * start outputs and countdown-to-detect mapping.
 */
#include "mainwindow/cycletables.h"

#include <initializer_list>

namespace cycle {

namespace {

// Input 0 mould-open end, 2 ejector-back end, 3 the second station's input.
const MachineRules kRules[] = {
    {"standard",
     {{0, -1, -1, false, false}, {2, -1, -1, false, true}},
     {{2, -1, -1, true, false}, {}},
     {-1, -1},
     false},
    {"two-colour",
     {{0, -1, -1, false, false}, {2, -1, -1, false, true}},
     {{2, 1, 1, false, false}, {3, 0, 0, false, false}},
     {2, 3},
     true},
    {"turntable",
     {{0, 1, 1, false, false}, {3, 0, 0, false, false}},
     {{2, -1, -1, false, false}, {}},
     {0, 3},
     true},
};

const InputRole* findRole(const InputRole (&roles)[2], int pos, int mouldSide, bool semiAutomatic,
                          bool separateSignals)
{
    for (const InputRole& role : roles) {
        // Empty `{}` entries carry input -1 and never match. The first entry that passes all tests
        // wins, so entry order in the table decides ties.
        if (role.input < 0 || role.input != pos || role.excludedSide == mouldSide)
            continue;
        if (role.needsSemiAutomatic && !semiAutomatic)
            continue;
        if (role.needsSeparateSignals && !separateSignals)
            continue;
        return &role;
    }
    return nullptr;
}

}  // namespace

const MachineRules& machineRules(int machineType)
{
    // Types 1 and 2 index the table directly; every other value falls back to the standard rules.
    if (machineType == 1 || machineType == 2)
        return kRules[machineType];
    return kRules[0];
}

const InputRole* cycleStartRole(const MachineRules& rules, int pos, int mouldSide, bool separateSignals)
{
    return findRole(rules.cycleStarts, pos, mouldSide, false, separateSignals);
}

const InputRole* cavityArmRole(const MachineRules& rules, int pos, int mouldSide, bool semiAutomatic)
{
    return findRole(rules.cavityArms, pos, mouldSide, semiAutomatic, false);
}

bool triggerMatches(const MachineRules& rules, int triggerInput, int pos)
{
    if (triggerInput == pos)
        return true;
    if (triggerInput != 255)
        return false;
    // On the standard machine both wildcards are -1, so a trigger of 255 matches none of inputs
    // 0–7 there.
    return rules.wildcardInputs[0] == pos || rules.wildcardInputs[1] == pos;
}

StartOutputs startOutputs(const StartReactions& r, int pos, bool productCheck)
{
    // Separate signals on the standard machine: mould open cuts only the ejector, ejector back
    // only the clamp.
    const bool separate = r.machineType == 0 && r.separateSignals == 1;
    StartOutputs out;
    // Standard with separate signals: input 0 never cuts the clamp; input 2 cuts it when preCut is
    // 0 and no cavity-alarm cut is set.
    out.cutClamp = !(separate && pos == 0) && r.preCut == 0 && !r.clampCutOnCavityAlarm;
    out.restOutputs = productCheck && (r.productNgEjectorPulse || r.ejectorCutOnProductAlarm);
    // Resting the outputs and cutting the ejector exclude each other.
    out.cutEjector = !out.restOutputs && productCheck && !r.productNoEjectorControl && !(separate && pos == 2);
    return out;
}

void eventOrder(const MachineRules& rules, int mouldSide, bool separateSignals, int (&order)[8])
{
    int ordered = 0;
    for (const bool starts : {true, false}) {
        for (int pos = 0; pos < 8; ++pos) {
            // Two stable passes: a turntable on mould side 2 gives 0, 3, 1, 2, 4, 5, 6, 7.
            if ((cycleStartRole(rules, pos, mouldSide, separateSignals) != nullptr) == starts)
                order[ordered++] = pos;
        }
    }
}

int countdownCount(const MachineRules& rules, int detectsPerCamera)
{
    return rules.twoStations ? 2 : detectsPerCamera;
}

int countdownDetect(const MachineRules& rules, int k, int station)
{
    // Second station: k 1 reads detect 3's enable flag.
    return rules.twoStations && station == 0 ? k + 2 : k;
}

int roundDetect(const MachineRules& rules, int k, int station)
{
    if (!rules.twoStations)
        return k;
    if (station == 1)
        return k >= 2 ? k - 2 : k;
    // Station 0 maps k 0 and 1 to detects 2 and 3.
    return k < 2 ? k + 2 : k;
}

}  // namespace cycle
