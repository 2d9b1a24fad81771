// SPDX-License-Identifier: GPL-3.0-or-later
// A rig on a CAT port, driven through hamlib, and hamlib's list of rig models.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/station/rig.h"
#include "platform/rig_link.h"

namespace vorka {

// model: hamlib's rig model number (1 is its dummy rig); device: the CAT port
// (empty: the model's default); speed: the serial speed (0: the model's
// default). hamlib's own time-out is set to the command time-out, without
// retries, so each call returns in about that time.
std::unique_ptr<RigLink> MakeHamlibLink(int model, const std::string& device, int speed,
                                        std::chrono::milliseconds commandTimeout);
std::unique_ptr<Rig> MakeHamlibRig(int model, const std::string& device, int speed,
                                   RigTiming timing = {});

struct RigModelInfo {
    int model = 0;
    std::string maker; // "Icom"
    std::string name;  // "IC-7300"
};

// Every rig model hamlib knows, by maker and then name.
std::vector<RigModelInfo> ListRigModels();

// The models whose maker, name or number hold every blank-separated word of
// query, ignoring case ("ic 73" finds the Icom IC-7300); all for an empty query.
std::vector<RigModelInfo> FindRigModels(const std::vector<RigModelInfo>& models,
                                        std::string_view query);

} // namespace vorka
