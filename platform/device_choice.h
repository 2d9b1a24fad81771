// SPDX-License-Identifier: GPL-3.0-or-later
// The device a name stands for: "file:PATH" a sound file, anything else a
// PortAudio device (empty: the default one).
#pragma once

#include <memory>
#include <string>

#include "platform/live_device.h"
#include "platform/waker.h"

namespace vorka {

inline constexpr const char* kFileDevicePrefix = "file:";

// The path of a "file:PATH" name; empty for other names.
std::string FileDevicePath(const std::string& name);

std::unique_ptr<LiveCapture> MakeCaptureDevice(const std::string& name, const Waker& waker);
std::unique_ptr<LivePlayback> MakePlaybackDevice(const std::string& name, const Waker& waker);

} // namespace vorka
