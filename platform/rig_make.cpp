// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rig_make.h"

#include "platform/rig_hamlib.h"
#include "platform/rig_rigctld.h"

namespace vorka {

// Callers must expect null: None and Serial build no rig here. Without a default label, compilers
// can warn when a new method is not handled.
std::unique_ptr<Rig> MakeRig(const PttChoice& c, RigTiming timing) {
    switch (c.method) {
    case PttMethod::Rigctld:
        return MakeRigctldRig(c.host, c.port, timing);
    case PttMethod::Cat:
        return MakeHamlibRig(c.rigModel, c.rigDevice, c.rigSpeed, timing);
    case PttMethod::None:
    case PttMethod::Serial:
        break;
    }
    return nullptr;
}

} // namespace vorka
