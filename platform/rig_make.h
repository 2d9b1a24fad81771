// SPDX-License-Identifier: GPL-3.0-or-later
// The rig a PTT choice names: rigctld or hamlib CAT; nothing for none and serial.
#pragma once

#include <memory>

#include "core/station/ptt_choice.h"
#include "core/station/rig.h"

namespace vorka {

std::unique_ptr<Rig> MakeRig(const PttChoice& choice, RigTiming timing = {});

} // namespace vorka
