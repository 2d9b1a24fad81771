// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/device_choice.h"

#include "platform/file_devices.h"
#include "platform/portaudio_devices.h"

namespace vorka {

std::string FileDevicePath(const std::string& name) {
    // The match is case-sensitive and at the start only: "file:/tmp/a.wav" gives "/tmp/a.wav".
    const std::string prefix = kFileDevicePrefix;
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : "";
}

std::unique_ptr<LiveCapture> MakeCaptureDevice(const std::string& name, const Waker& waker) {
    // A bare "file:" has an empty path and so falls through to PortAudio under that name.
    if (const std::string path = FileDevicePath(name); !path.empty())
        return std::make_unique<FileCapture>(path, waker);
    return std::make_unique<PortAudioCapture>(name, waker);
}

// Same choice as for capture, so one naming scheme serves both directions.
std::unique_ptr<LivePlayback> MakePlaybackDevice(const std::string& name, const Waker& waker) {
    if (const std::string path = FileDevicePath(name); !path.empty())
        return std::make_unique<FilePlayback>(path, waker);
    return std::make_unique<PortAudioPlayback>(name, waker);
}

} // namespace vorka
