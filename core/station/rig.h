// SPDX-License-Identifier: GPL-3.0-or-later
// A transceiver under computer control: keyed over CAT or through rigctld, and
// read for its dial frequency and mode. A Rig is a PttLine, so the station keys
// it as it keys a serial port; the dial reading is extra.
//
// Every exchange with the rig runs on the rig's own thread with a time-out, so
// the caller's thread (the window's) never waits on the rig, except in Open and
// Close, which wait at most the connect and command time-outs. Start opens
// and CloseWithoutWaiting closes without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/station/devices.h"

namespace vorka {

enum class Sideband { Unknown, Usb, Lsb };

// The sideband a rig's mode name stands for: USB, PKTUSB, ECSSUSB are upper,
// LSB, PKTLSB, ECSSLSB lower; anything else (CW, AM, FM, RTTY...) is unknown,
// as an audio tone there has no single radio frequency.
Sideband SidebandOfMode(std::string_view mode);

struct RigDial {
    double frequencyHz = 0.0; // the dial (suppressed-carrier) frequency
    std::string mode;         // the rig's mode name, e.g. "USB", "PKTLSB", "CW"
    Sideband sideband = Sideband::Unknown;

    bool operator==(const RigDial&) const = default;
};

// The radio frequency of an audio tone: dial + audio on the upper sideband,
// dial - audio on the lower; nothing when the sideband is unknown.
std::optional<double> RfFrequency(const RigDial& dial, double audioHz);

// The dial when its sideband is known; nothing otherwise (no radio frequency
// can be given for an audio tone then).
std::optional<RigDial> WithKnownSideband(const std::optional<RigDial>& dial);

// The dial and the radio frequency of an audio tone as the window shows them,
// to the hertz: "Dial 14.070000 MHz USB  RF 14.071000 MHz"; without the RF
// part when the sideband is unknown.
std::string DialText(const RigDial& dial, double audioHz);

// What the rig's thread last learned; a copy, taken under a lock.
struct RigStatus {
    bool opening = false;        // Start or Open is making the first connection
    bool connected = false;      // the link to the rig is up
    bool keyRequested = false;   // what SetKeyed last asked for
    bool keyed = false;          // the PTT state the rig last confirmed
    bool pttPending = false;     // a PTT command is queued or on its way
    std::optional<RigDial> dial; // nothing until the rig has told
    uint64_t dialChanges = 0;    // counts changes of dial
    uint64_t faults = 0;         // counts faults; a new one changes it
    std::string fault;           // the last fault as one line for the operator
    bool retunePending = false;  // a SetDialFrequency not yet answered
    uint64_t retunes = 0;        // counts SetDialFrequency requests finished with
    std::string retuneError;     // why the last one failed; empty: it worked
    // Why the rig may still be keyed: a PTT off it refused or did not confirm
    // after every try. Empty again once an un-key is confirmed.
    std::string unkeyError;
    uint64_t unkeyFailures = 0; // counts them; a new one changes it
};

struct RigTiming {
    std::chrono::milliseconds connect{2000}; // connecting and the first PTT off
    std::chrono::milliseconds command{1500}; // one command and its answer
    std::chrono::milliseconds poll{1000};    // between dial readings (and reconnects)
};

class Rig : public PttLine {
  public:
    // PttLine, for a rig:
    //  Open(port, error): connects (the port number is not used: the rig's
    //   address was given when it was made) and un-keys before anything else.
    //   Waits at most the connect and command time-outs; false with a reason
    //   (which is also a fault in Status).
    //  SetKeyed(keyed): queues the PTT command and returns at once; false only
    //   when the rig is not connected. A PTT on the rig refuses or does not
    //   confirm within the command time-out is a fault; a PTT off is tried a
    //   few times, each within the command time-out, and then an un-key
    //   failure (see Status).
    //  Close(): un-keys (tried as above) and disconnects, waiting at most the
    //   time that takes; an un-key that failed is in Status after. Also done
    //   on destruction.
    // Call these from one thread. Status and the listener are thread-safe.

    // Open without waiting: returns at once, and the rig's thread connects and
    // un-keys. Status tells when it is connected; a failure is a fault, and the
    // rig's thread tries again every poll period until Close.
    virtual void Start() = 0;
    // Close without waiting: returns at once, and the rig's thread un-keys
    // and lets go of the rig on its own, in the time Close would take. The
    // process waits for it on its way out (see the backends); the next Start
    // of any rig connects only once it is done. No call-backs after this.
    virtual void CloseWithoutWaiting() { Close(); }

    // Retunes the rig's dial to hz: queued for the rig's thread, sent once no
    // PTT command is pending, and returns at once; a request not yet sent is
    // replaced by a later one. false, with nothing sent, while the rig is not
    // connected, or is keyed or asked to key: a rig is never retuned on the
    // air (the rig's thread checks again just before it sends). The dial is
    // read again at once after; the outcome is in retunes and retuneError.
    virtual bool SetDialFrequency(double hz) = 0;

    virtual RigStatus Status() const = 0;
    // Called on one of the rig's threads after each change of Status (connected,
    // keyed, dial, fault). Must return quickly: wake the caller's thread and
    // read Status there. Set it before Open.
    virtual void SetListener(std::function<void()> listener) = 0;
    // The rig's address for messages, e.g. "rigctld 127.0.0.1:4532".
    virtual std::string Name() const = 0;
};

} // namespace vorka
