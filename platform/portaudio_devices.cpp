// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portaudio_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <mutex>
#include <system_error>
#include <thread>

#include <portaudio.h>

#include "platform/sound_library_lines.h"

#if VORKA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if VORKA_HAVE_JACK
#include <jack/jack.h>
#endif

namespace vorka {

namespace {

// Closing a stream joins PortAudio's audio thread. A thread wedged by a
// vanished device would take the processing thread with it, so a failed
// stream is closed on a helper thread instead, and PortAudio (which is not
// thread-safe) is left alone until that is done.
std::atomic<bool> gClosingInBackground{false};

// Waits up to limit for a close in the background; false if it is still going.
bool BackgroundCloseDone(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (gClosingInBackground.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A healthy stream closes in milliseconds; a wedged one is not waited for.
constexpr std::chrono::milliseconds kCloseWait{1000};

#if VORKA_HAVE_ALSA
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#if VORKA_HAVE_JACK
void QuietJack(const char*) {}
#endif

// PortAudio probes every ALSA configuration and a JACK server when it starts;
// the libraries print each one that is not there on standard error, and
// PortAudio its own internal failures. None of it concerns the operator: a
// failure that matters comes back as an error.
void QuietenSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        DropSoundLibraryLines();
#if VORKA_HAVE_ALSA
        snd_lib_error_set_handler(QuietAlsa);
#endif
#if VORKA_HAVE_JACK
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
#endif
    });
}

std::string ErrorText(PaError e) {
    std::string text = Pa_GetErrorText(e);
    if (e == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && info->errorText[0])
            text += std::string(": ") + info->errorText;
    }
    return text;
}

// PortAudio started for as long as the object lives.
class Session {
  public:
    Session() {
        QuietenSoundLibraries();
        error_ = Pa_Initialize();
    }
    ~Session() {
        if (error_ == paNoError) Pa_Terminate();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    PaError error() const { return error_; }

  private:
    PaError error_;
};

int Channels(const PaDeviceInfo& d, bool input) {
    return input ? d.maxInputChannels : d.maxOutputChannels;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The device for name among those with channels in the direction; paNoDevice
// with a reason when there is none.
PaDeviceIndex FindDevice(const std::string& name, bool input, std::string& error) {
    const char* direction = input ? "input" : "output";
    if (name.empty()) {
        const PaDeviceIndex d = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (d == paNoDevice) error = std::string("no default ") + direction + " device";
        return d;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    auto usable = [&](PaDeviceIndex i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        return d && Channels(*d, input) > 0;
    };
    for (PaDeviceIndex i = 0; i < count; ++i)
        if (usable(i) && name == Pa_GetDeviceInfo(i)->name) return i;

    // "default" is PortAudio's default device unless a device has that name.
    if (name == "default") return FindDevice("", input, error);

    int index = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (ec == std::errc() && end == name.data() + name.size()) {
        if (index < 0 || index >= count) {
            error = "there is no sound device " + name;
            return paNoDevice;
        }
        if (!usable(index)) {
            error = "sound device " + name + " (" + Pa_GetDeviceInfo(index)->name + ") has no " +
                    direction;
            return paNoDevice;
        }
        return index;
    }

    const std::string wanted = Lower(name);
    for (PaDeviceIndex i = 0; i < count; ++i)
        if (usable(i) && Lower(Pa_GetDeviceInfo(i)->name).find(wanted) != std::string::npos)
            return i;
    error = std::string("no ") + direction + " device matches '" + name + "'";
    return paNoDevice;
}

} // namespace

bool ListSoundDevices(std::vector<SoundDeviceInfo>& devices, std::string& error) {
    if (!BackgroundCloseDone(kCloseWait)) {
        error = "a sound device that failed has not closed yet";
        return false;
    }
    Session session;
    if (session.error() != paNoError) {
        error = ErrorText(session.error());
        return false;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) {
        error = ErrorText(count);
        return false;
    }
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d) continue;
        SoundDeviceInfo info;
        info.name = d->name ? d->name : "";
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi); api && api->name)
            info.hostApi = api->name;
        info.inputChannels = d->maxInputChannels;
        info.outputChannels = d->maxOutputChannels;
        info.defaultRate = d->defaultSampleRate;
        info.index = i;
        devices.push_back(std::move(info));
    }
    return true;
}

struct PortAudioStreamState {
    PortAudioDevice* device = nullptr;
    std::size_t channels = 1;
    std::atomic<bool> closing{false};
    std::atomic<int> inside{0}; // callbacks running now
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> progress{0};
};

namespace {

// A callback's way in: it may touch the device only while the device is not
// closing. The closer sets closing and then waits until no callback is
// inside; either the callback sees closing or the closer sees it inside.
class Entry {
  public:
    explicit Entry(PortAudioStreamState& state) : state_(state) {
        state_.inside.fetch_add(1);
        open_ = !state_.closing.load();
    }
    ~Entry() { state_.inside.fetch_sub(1); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool open() const { return open_; }

  private:
    PortAudioStreamState& state_;
    bool open_;
};

} // namespace

// The PortAudio callbacks: audio thread only. They copy samples, hand blocks
// over and wake the processing thread; never a lock, never the station.
struct PortAudioCallbacks {
    static int Capture(const void* input, void*, unsigned long frames,
                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto& state = *static_cast<PortAudioStreamState*>(user);
        state.progress.fetch_add(1, std::memory_order_relaxed);
        const Entry entry(state);
        if (!entry.open()) return paContinue;
        auto& dev = static_cast<PortAudioCapture&>(*state.device);
        const auto* in = static_cast<const int16_t*>(input);
        std::size_t handed = 0;
        if (state.channels == 1 || !in) {
            handed = dev.blocks_.Append(in, frames, dev.overruns_);
        } else {
            // The first channel of interleaved frames.
            std::array<int16_t, 256> mono;
            for (unsigned long done = 0; done < frames;) {
                const std::size_t n = std::min<std::size_t>(mono.size(), frames - done);
                for (std::size_t i = 0; i < n; ++i)
                    mono[i] = in[(done + i) * state.channels];
                handed += dev.blocks_.Append(mono.data(), n, dev.overruns_);
                done += n;
            }
        }
        if (handed > 0) dev.waker_.Wake();
        return paContinue;
    }

    static int Playback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto& state = *static_cast<PortAudioStreamState*>(user);
        state.progress.fetch_add(1, std::memory_order_relaxed);
        auto* out = static_cast<int16_t*>(output);
        const std::size_t channels = state.channels;
        const Entry entry(state);
        if (!entry.open()) {
            std::fill(out, out + frames * channels, int16_t{0});
            return paContinue;
        }
        auto& dev = static_cast<PortAudioPlayback&>(*state.device);
        if (dev.paused_.load(std::memory_order_acquire)) {
            std::fill(out, out + frames * channels, int16_t{0});
            return paContinue;
        }
        std::size_t finished = 0;
        if (channels == 1) {
            finished = dev.blocks_.Render(out, frames, dev.underruns_);
        } else {
            // The same sound on every channel.
            std::array<int16_t, 256> mono;
            for (unsigned long done = 0; done < frames;) {
                const std::size_t n = std::min<std::size_t>(mono.size(), frames - done);
                finished += dev.blocks_.Render(mono.data(), n, dev.underruns_);
                for (std::size_t i = 0; i < n; ++i)
                    std::fill_n(out + (done + i) * channels, channels, mono[i]);
                done += n;
            }
        }
        if (finished > 0) dev.waker_.Wake();
        return paContinue;
    }

    // PortAudio: the stream has stopped, by a close or by itself.
    static void Finished(void* user) {
        auto& state = *static_cast<PortAudioStreamState*>(user);
        state.finished.store(true);
        const Entry entry(state);
        if (entry.open()) state.device->waker_.Wake();
    }
};

// ---- shared ----

PortAudioDevice::PortAudioDevice(std::string name, const Waker& waker, bool input)
    : waker_(waker), name_(std::move(name)), input_(input) {}

PortAudioDevice::~PortAudioDevice() {
    CloseStream(false);
    // A failed stream closing in the background is given a moment to finish,
    // so that PortAudio is shut down before the program ends; a wedged one
    // does not hold it up for long.
    BackgroundCloseDone(2 * kCloseWait);
}

bool PortAudioDevice::OpenStream(uint32_t samplesPerSec, unsigned long framesPerBuffer,
                                 std::string& error) {
    CloseStream(false);
    if (!BackgroundCloseDone(kCloseWait)) {
        error = "the sound device that failed has not closed yet";
        return false;
    }
    // Started afresh for every open, so that a card plugged in since is found.
    QuietenSoundLibraries();
    const PaError init = Pa_Initialize();
    if (init != paNoError) {
        error = ErrorText(init);
        return false;
    }
    initialized_ = true;
    auto fail = [&](const std::string& why) {
        error = why;
        CloseStream(false);
        return false;
    };
    const PaDeviceIndex device = FindDevice(name_, input_, error);
    if (device == paNoDevice) return fail(error);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);

    failed_ = false;
    state_ = std::make_shared<PortAudioStreamState>();
    state_->device = this;
    PaStreamCallback* callback =
        input_ ? &PortAudioCallbacks::Capture : &PortAudioCallbacks::Playback;
    PaError e = paInvalidChannelCount;
    // Mono, or the first two channels of a device that takes no fewer.
    for (int channels = 1; channels <= 2 && e == paInvalidChannelCount; ++channels) {
        if (channels > Channels(*info, input_)) break;
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = channels;
        p.sampleFormat = paInt16;
        p.suggestedLatency =
            input_ ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
        state_->channels = static_cast<std::size_t>(channels);
        e = Pa_OpenStream(&stream_, input_ ? &p : nullptr, input_ ? nullptr : &p,
                          static_cast<double>(samplesPerSec), framesPerBuffer, paNoFlag, callback,
                          state_.get());
        if (e != paNoError) stream_ = nullptr;
    }
    if (e != paNoError) return fail(ErrorText(e));
    e = Pa_SetStreamFinishedCallback(stream_, &PortAudioCallbacks::Finished);
    if (e != paNoError) return fail(ErrorText(e));
    seenProgress_ = 0;
    opened_ = lastProgress_ = std::chrono::steady_clock::now();
    e = Pa_StartStream(stream_);
    if (e != paNoError) return fail(ErrorText(e));
    return true;
}

void PortAudioDevice::CloseStream(bool drain) {
    if (state_) {
        // From here on no callback touches the device.
        state_->closing.store(true);
        while (state_->inside.load() != 0)
            std::this_thread::yield();
    }
    // A stream that failed, or whose callbacks have stalled (its device may
    // have vanished while it started), may have wedged PortAudio's thread.
    const bool suspect =
        stream_ && (failed_ || (state_->progress.load() == seenProgress_ &&
                                std::chrono::steady_clock::now() - lastProgress_ > kStallLimit));
    if (suspect) {
        PaStream* stream = stream_;
        const bool initialized = initialized_;
        gClosingInBackground.store(true, std::memory_order_release);
        // The state goes along: callbacks may yet run until the stream is closed.
        std::thread([stream, initialized, state = state_] {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
            if (initialized) Pa_Terminate();
            gClosingInBackground.store(false, std::memory_order_release);
        }).detach();
        stream_ = nullptr;
        initialized_ = false;
        ++generation_;
    } else if (stream_) {
        // Stop lets the host play out what it holds.
        if (drain)
            Pa_StopStream(stream_);
        else
            Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        ++generation_;
    }
    if (initialized_) {
        Pa_Terminate();
        initialized_ = false;
    }
    state_.reset();
}

bool PortAudioDevice::CheckFailed(std::string& why) {
    if (!stream_ || failed_) return false;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t progress = state_->progress.load(std::memory_order_relaxed);
    if (state_->finished.load()) {
        why = "the sound device stopped working";
    } else if (const PaError active = Pa_IsStreamActive(stream_); active < 0) {
        why = ErrorText(active);
    } else if (active == 0) {
        why = "the sound device stopped working";
    } else if (progress != seenProgress_) {
        seenProgress_ = progress;
        lastProgress_ = now;
        return false;
    } else if (now - lastProgress_ > kStallLimit && now - opened_ > kStartGrace) {
        why = "the sound device stopped responding";
    } else {
        return false;
    }
    failed_ = true;
    return true;
}

// ---- capture ----

PortAudioCapture::PortAudioCapture(std::string name, const Waker& waker)
    : PortAudioDevice(std::move(name), waker, true) {}

PortAudioCapture::~PortAudioCapture() {
    Close();
}

bool PortAudioCapture::Open(uint32_t samplesPerSec, std::string& error) {
    Close();
    blocks_.Reset();
    return OpenStream(samplesPerSec, kCaptureBlockSamples, error);
}

void PortAudioCapture::Close() {
    CloseStream(false);
    blocks_.Reset(); // queued audio is dropped
}

void PortAudioCapture::Pump(DeviceEvents& events) {
    if (!StreamOpen()) return;
    const uint64_t generation = generation_;
    while (const CaptureBlocks::Block* b = blocks_.NextFilled()) {
        events.CaptureBlock(b->data.data(), b->bytes);
        if (generation_ != generation) return; // closed meanwhile: the blocks are gone
        blocks_.GiveBack();
    }
    std::string why;
    if (CheckFailed(why)) events.CaptureFailed(why);
}

// ---- playback ----

PortAudioPlayback::PortAudioPlayback(std::string name, const Waker& waker)
    : PortAudioDevice(std::move(name), waker, false) {}

PortAudioPlayback::~PortAudioPlayback() {
    Close();
}

bool PortAudioPlayback::Open(uint32_t samplesPerSec, std::string& error) {
    Close();
    blocks_.Reset();
    paused_.store(false, std::memory_order_release);
    return OpenStream(samplesPerSec, paFramesPerBufferUnspecified, error);
}

void PortAudioPlayback::Write(unsigned, const int16_t* samples, std::size_t count, uint32_t tag) {
    if (!StreamOpen()) return;
    // Nine blocks are in flight at most, so the ring has room; should it not,
    // the block is lost and counted.
    if (!blocks_.Write(samples, count, tag)) overruns_.fetch_add(1, std::memory_order_relaxed);
}

void PortAudioPlayback::Close() {
    CloseStream(true);
    blocks_.Reset();
}

void PortAudioPlayback::Pump(DeviceEvents& events) {
    if (!StreamOpen()) return;
    const uint64_t generation = generation_;
    uint32_t tag = 0;
    while (blocks_.NextDone(tag)) {
        events.PlaybackBlockDone(tag);
        if (generation_ != generation) return; // the transmission ended with this block
    }
    std::string why;
    if (CheckFailed(why)) events.PlaybackFailed(why);
}

} // namespace vorka
