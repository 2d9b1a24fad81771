// The station: one of each subsystem's state, and the operations that cross
// between them. A fresh station is in the state start-up leaves it in.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/display/waterfall.h"
#include "core/enhanced/enhanced_receiver.h"
#include "core/files/settings.h"
#include "core/rx/dsp_tables.h"
#include "core/rx/lock_guard.h"
#include "core/rx/rate_plan.h"
#include "core/rx/receiver.h"
#include "core/rx/varicode.h"
#include "core/station/capture.h"
#include "core/station/devices.h"
#include "core/station/frequency.h"
#include "core/station/host.h"
#include "core/station/sound_card.h"
#include "core/tx/modulator.h"
#include "core/tx/tx_queue.h"

namespace vorka {

class Station {
  public:
    explicit Station(Host& host);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Host& host;
    Settings settings;
    Controls controls;
    int OperatingMode = ModeBpsk;

    RatePlan plan;
    DspTables tables;
    Frequencies freq; // the transmit side; the receive side is the receiver's
    // The alphabet, and the ring of received characters the window drains.
    Varicode varicode;
    Waterfall waterfall;
    TxQueueState txq;
    Modulator mod;
    SoundCard sound;
    // Gain on each rendered playback block (see core/tx/tx_level.h); 0 dB: none.
    double TxLevelDb = 0.0;

  private:
    // The operator's receiver reads these; RxSample and the other entry points
    // below copy the controls into them first, so it follows the window live.
    ReceiverOptions rxOptions_;
    class ReceiverLink : public RxCharSink, public ReceiverObserver {
      public:
        explicit ReceiverLink(Station& s) : st_(s) {}
        void RxChar(uint8_t c) override;
        void SymbolFrontEnd(FrontEnd& front) override;
        void SymbolDecoded(uint8_t phaseDelta, uint16_t amplitude, bool open) override;
        void AfcMoving(double hz) override;

      private:
        Station& st_;
    };
    ReceiverLink rxLink_{*this};
    const ReceiverOptions& SyncRxOptions();

  public:
    // The operator's signal. Its characters go to varicode's ring, its
    // symbols to the scope and the waterfall, its AFC moves to the receive box.
    Receiver receiver;
    double RxFreq() const { return receiver.Frequency(); }
    // With settings.Receiver Enhanced, the enhanced receiver decodes the
    // operator's signal beside the chain above: its characters go to the ring
    // in place of the chain's, its AFC moves the receive box, and the chain,
    // its own AFC idle, follows it to drive the displays.
    // Null otherwise (and until the first capture block).
    const enhanced::EnhancedReceiver* Enhanced() const { return enhanced_.get(); }

    // Devices; null ones until the caller attaches real ones.
    CaptureDevice* capture;
    PlaybackDevice* playback;
    PttLine* ptt;
    void AttachDevices(CaptureDevice* c, PlaybackDevice* p, PttLine* l);
    // Hears the captured samples after the receive chain (see capture.h); none by default.
    CaptureObserver* captureObserver = nullptr;

    // Enabled states of the controls the transmit chain changes.
    bool Enabled(Control c) const { return enabled_[static_cast<std::size_t>(c)]; }
    void SetEnabled(Control c, bool on);

    // Sample-rate plan. 0 is stored as "not set" and changes nothing else. A
    // rate the chain cannot run at (outside 750..16000 Hz, or not finite) is
    // refused: it is stored as 0, so nothing opens, and false is returned.
    bool ComputeRatePlan(double sampleRate);

    // which: SideReceive, SideTransmit or SideBoth.
    void SetFrequency(double value, int which);

    // The receiver's steps with the window's current controls.
    void RxSample(int16_t x) {
        SyncRxOptions();
        receiver.Execute(x);
    }
    // Every whole sample of a capture block (see CaptureBlockDone).
    void ReceiveBlock(const uint8_t* data, uint32_t bytes);
    void ProcessSymbol(uint16_t phase, uint16_t amplitude);
    void BitDecided(int bit);
    void SetDcd(bool open);
    void AfcTrack(uint8_t delta);
    void ViterbiDecode(uint8_t delta);

    // Sound card (both directions never open together).
    void OpenCapture();
    void CloseCapture();
    void OpenPlayback();
    void ClosePlayback();
    // A played block came back from the device with its tag.
    void PlaybackBlockDone(uint32_t tag);
    // A device stopped working while open (unplugged, driver error). Reported
    // once; the transmitter is un-keyed and the station goes back to receive,
    // or waits for capture to come back.
    void PlaybackFailed(const std::string& error);
    void CaptureFailed(const std::string& error);
    // Called now and then by the event loop: reopens capture once a failed
    // device is back. Silent while it is still missing.
    void RetryCapture();
    bool WaitingForCapture() const { return captureWaiting_; }
    // Called now and then with a steady clock in seconds: a transmission whose
    // playback has returned no block for kPlaybackStallSeconds is ended as a
    // failed device, so the transmitter is never left keyed with nothing playing.
    void CheckPlayback(double nowSeconds);
    static constexpr double kPlaybackStallSeconds = 2.0;

    // Every way out: both directions closed and the transmitter un-keyed.
    void StopDevices() {
        CloseCapture();
        ClosePlayback();
        PttOff();
    }

    // Everything the station tells the operator goes through here. While the
    // transmitter is keyed a message waits until it has been un-keyed, so no
    // box ever waits for OK over a keyed transmitter.
    void Tell(MessageKind kind, const std::string& text);
    // The PTT lines were raised and have not been lowered since.
    bool PttKeyed() const { return pttKeyed_; }

    // PTT line: COM1..COM4 by the fourth character of PttPortName, or, when
    // pttRigName is set, the attached line is a rig (CAT or rigctld) of that
    // name, opened whatever PttPortName says. A rig opens and closes without
    // waiting when rigStartsInBackground is set (the window), else it is
    // connected and un-keyed before OpenPttPort returns, and un-keyed and let
    // go before ClosePttPort returns (the tools).
    std::string pttRigName;
    bool rigStartsInBackground = false;
    void OpenPttPort();
    void ClosePttPort();
    void PttOn();
    void PttOff();
    // The rig keying the transmitter has failed (no answer in time, the
    // connection lost). While transmitting: un-keyed, playback closed and the
    // queues emptied, and only then is the operator told, once. true when a
    // transmission was ended.
    bool PttLineFailed(const std::string& error);

    // Transmit queue and sequencer.
    void QueueTx(uint8_t code);
    int TxQueueFree() const;
    void NextTxItem();
    void DispatchTxItem(uint8_t code);
    void SendSymbol(uint8_t code);
    void TxOff();
    void StopTxNow();
    bool Transmitting() const { return sound.PlaybackHandle; }

    // Modulator and character expanders.
    void RenderSymbol(uint8_t code);
    void SendCharBpsk(uint8_t c);
    void SendCharQpsk(uint8_t c);
    void SendCharMorse(uint8_t c);

    // Canned messages, Tune and file sending.
    void SendCwId(const std::string& text);
    void SendCq();
    void CwIdBtnClick() { SendCwId("DE " + settings.Callsign); }
    void CqBtnClick() { SendCq(); }
    void TuneBtnClick();
    // Opens the file and starts sending it; false (after telling the operator)
    // when it cannot be opened.
    bool StartFileSend(const std::string& fileName);
    // The bytes of a send file as they are sent: a bare LF becomes CR LF, the
    // queue codes 0..4 (NUL among them) are skipped, and a file that is valid
    // UTF-8 is sent as the Windows-1252 codes of its characters; those without
    // one are skipped and counted in `skipped`.
    static std::string SendFileText(const std::string& raw, std::size_t& skipped);
    void ReadSendFile();
    void EndFileSend();
    void FileAbortBtnClick();
    bool FileSending() const { return fileSending_; }

    // What opening capture does to the receive averages.
    void ResetRxAverages() {
        receiver.ResetAverages();
        enhanced_.reset(); // made afresh with the next block
    }

  private:
    // Playback would not open: tell the operator, stay un-keyed, back to receive.
    void AbandonTransmission(const std::string& error);
    // Transmit queues emptied and the controls given back.
    void EndTransmission();
    uint8_t PostambleCode(uint8_t fromMode) const;
    void SetPttLines(bool keyed);
    void ReleaseHeldMessages();

    // Makes, remakes or drops the enhanced receiver as the settings and
    // controls now ask.
    void SyncEnhanced();
    // Retunes the chain to the enhanced receiver's frequency and shows it.
    void FollowEnhanced();
    void ShowReceiveFrequency(double hz);
    // Beside the chain while its AFC is on (settings.LockGuardOn): each
    // symbol, the chain resting beside a carrier is retuned onto it.
    ChainLockGuard guard_;
    void GuardSymbol(const FrontEnd& front);
    std::unique_ptr<enhanced::EnhancedReceiver> enhanced_;
    std::vector<int16_t> enhancedBlock_;

    NullCapture nullCapture_;
    NullPtt nullPtt_;
    std::unique_ptr<PlaybackDevice> nullPlayback_;
    std::array<bool, kControlCount> enabled_{};
    // The send file as it goes on the air (see SendFileText), and how far.
    std::string sendText_;
    std::size_t sendPos_ = 0;
    bool fileSending_ = false;
    // Set when a transmission could not start; the rest of that expansion is dropped.
    bool txAbandoned_ = false;
    // Capture failed and is retried quietly until it opens again.
    bool captureWaiting_ = false;
    bool pttFaultReported_ = false;
    bool pttKeyed_ = false;
    std::vector<std::pair<MessageKind, std::string>> heldMessages_;
    uint64_t playbackBlocksReturned_ = 0;
    uint64_t watchedBlocks_ = 0;
    double watchedSince_ = 0.0;
    bool watching_ = false;
    bool quietCaptureOpen_ = false;
};

} // namespace vorka
