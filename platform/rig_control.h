// A Rig driven over a RigLink on a thread of its own: PTT commands are queued
// and sent at once, the dial is read every poll period in between, and a
// watchdog turns a PTT command that is not confirmed in time into a fault.
//
// After a lost connection the rig thread reconnects every poll period and
// un-keys first; it never re-keys by itself: the next SetKeyed(true) does.
// A rig closed without waiting goes on un-keying on its thread; a rig started
// meanwhile connects once that is over, so the two never talk to the rig at
// once, and a late un-key never drops the new opening's transmission.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/station/rig.h"
#include "platform/rig_link.h"

namespace vorka {

class RigControl final : public Rig {
  public:
    // makeLink gives a fresh, unconnected link for each Open.
    RigControl(std::string name, std::function<std::unique_ptr<RigLink>()> makeLink,
               RigTiming timing = {});
    ~RigControl() override;
    RigControl(const RigControl&) = delete;
    RigControl& operator=(const RigControl&) = delete;

    void Start() override;
    bool Open(int port, std::string& error) override;
    bool SetKeyed(bool keyed) override;
    void Close() override;
    void CloseWithoutWaiting() override;
    bool SetDialFrequency(double hz) override;

    RigStatus Status() const override;
    void SetListener(std::function<void()> listener) override;
    std::string Name() const override { return name_; }

    struct Shared; // what one opening's threads share with the caller

  private:
    // Stops the rig's threads, waiting for the worker at most `wait`.
    void Stop(std::chrono::milliseconds wait);
    // How long a close may take: the last un-key may need a reconnect.
    std::chrono::milliseconds CloseWait() const;

    std::string name_;
    std::function<std::unique_ptr<RigLink>()> makeLink_;
    RigTiming timing_;
    std::function<void()> listener_; // handed to each opening
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::thread watchdog_;
};

// Waits for the rigs closed without waiting to finish un-keying and letting
// go, each at most as long as its Close would have waited; true when all did.
// Each that may be left keyed (its last un-key failed, or it never finished)
// adds a line to notUnkeyed ("rigctld 127.0.0.1:4532: PTT off refused...").
// Called on the way out of the process.
bool WaitForRigsToClose(std::vector<std::string>* notUnkeyed = nullptr);

// Whether a rig this process keyed has not confirmed an un-key since.
// Async-signal-safe.
bool AnyRigMayBeKeyed() noexcept;

// "1.5 s" for a time-out in messages.
std::string SecondsText(std::chrono::milliseconds ms);

} // namespace vorka
