// SPDX-License-Identifier: GPL-3.0-or-later
// A station wired to scripted devices that log what they are asked to do.
#pragma once

#include <string>
#include <vector>

#include "core/station/block_queue.h"
#include "core/station/station.h"
#include "recording_host.h"

namespace vorka {

// The devices share one log by reference, so a test can check the order of calls across them. The
// log must outlive them.
class LoggingCapture : public CaptureDevice {
  public:
    explicit LoggingCapture(std::vector<std::string>& log) : log_(log) {}
    bool Open(uint32_t, std::string& error) override {
        log_.push_back("capture open");
        // A non-empty fail makes every open fail with that text; the attempt is logged either way.
        if (fail.empty()) return true;
        error = fail;
        return false;
    }
    void Close() override { log_.push_back("capture close"); }
    std::string fail;

  private:
    std::vector<std::string>& log_;
};

// Each override logs first and then hands on to BlockQueuePlayback, so the blocks really queue and
// can be played back by Pump.
class LoggingPlayback : public BlockQueuePlayback {
  public:
    explicit LoggingPlayback(std::vector<std::string>& log) : log_(log) {}
    bool Open(uint32_t rate, std::string& error) override {
        log_.push_back("playback open");
        return BlockQueuePlayback::Open(rate, error);
    }
    void Pause() override {
        log_.push_back("pause");
        BlockQueuePlayback::Pause();
    }
    void Restart() override {
        log_.push_back("restart");
        BlockQueuePlayback::Restart();
    }
    void Close() override {
        log_.push_back("playback close");
        BlockQueuePlayback::Close();
    }

  private:
    std::vector<std::string>& log_;
};

class LoggingPtt : public PttLine {
  public:
    explicit LoggingPtt(std::vector<std::string>& log) : log_(log) {}
    bool Open(int port, std::string& error) override {
        log_.push_back("ptt open " + std::to_string(port));
        // The error text is written only on failure.
        if (fail) error = "no such port";
        return !fail;
    }
    bool SetKeyed(bool k) override {
        log_.push_back(k ? "key" : "unkey");
        // The request is logged, but keyed keeps its old value: a failed unkey leaves it true, as
        // a stuck line would.
        if (failKeying) return false;
        keyed = k;
        return true;
    }
    void Close() override { log_.push_back("ptt close"); }
    bool fail = false;
    bool failKeying = false; // the port is gone: setting the lines fails
    bool keyed = false;

  private:
    std::vector<std::string>& log_;
};

// Member order matters: the log comes before the devices that refer to it, and st comes last of
// those, so it is destroyed while its host and devices still exist.
struct TxRig {
    std::vector<std::string> log;
    RecordingHost host;
    LoggingCapture capture{log};
    LoggingPlayback playback{log};
    LoggingPtt ptt{log};
    Station st{host};
    std::vector<uint8_t> played; // tags of the blocks played, in order
    std::vector<std::vector<int16_t>> playedSamples;
    std::string echo;

    explicit TxRig(double rate = 11025) {
        // The devices are attached, and the port named, before the calls that open them.
        st.AttachDevices(&capture, &playback, &ptt);
        EXPECT_TRUE(st.varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
        st.settings.PttPortName = "COM1";
        st.OpenPttPort();
        st.ComputeRatePlan(rate);
        st.SetFrequency(1000, SideBoth);
        st.OpenCapture();
        // Drops the entries of the set-up, so a test's log starts with its own actions.
        log.clear();
        host.keyedProbe = [this] { return ptt.keyed; };
    }
    // No message is ever shown while the transmitter is keyed.
    ~TxRig() {
        // Runs at the end of every test that uses the rig, while host is still alive.
        for (std::size_t i = 0; i < host.keyedAtMessage.size(); ++i)
            EXPECT_FALSE(host.keyedAtMessage[i]) << "message " << i << " shown while keyed";
    }

    // Plays one block back to the station; false when nothing is playing.
    bool Pump() {
        BlockQueuePlayback::Block b;
        if (!playback.PlayOldest(b)) return false;
        // Recorded before the station is told, since PlaybackBlockDone may already act on the
        // finished block.
        played.push_back(static_cast<uint8_t>(b.tag));
        playedSamples.push_back(b.samples);
        st.PlaybackBlockDone(b.tag);
        uint8_t c;
        // Emptied after each block, because the ring holds only 255 characters.
        while (st.varicode.RxCharPop(c))
            echo += static_cast<char>(c);
        return true;
    }
    // Plays until the transmission has ended (bounded).
    void PumpToEnd(int limit = 100000) {
        // Pump's result is ignored: with nothing queued the limit still runs down, so a stalled
        // transmission ends the loop. A caller who needs the end must check Transmitting().
        while (st.Transmitting() && limit-- > 0)
            Pump();
    }
    void Type(const std::string& text) {
        for (char ch : text) {
            // The cast keeps characters above 127 as their byte value where char is signed.
            st.QueueTx(static_cast<uint8_t>(ch));
            st.NextTxItem();
        }
    }
    // The codes sent so far that have not been played: queued blocks, then the FIFO.
    std::vector<uint8_t> Pending() const {
        std::vector<uint8_t> out;
        // A copy, so that popping it leaves the station's own queue as it was.
        TxQueueState q = st.txq;
        for (uint8_t c = 0; q.FifoPop(c);)
            out.push_back(c);
        return out;
    }
};

inline std::vector<uint8_t> Repeat(int n, uint8_t code) {
    // Parentheses are needed: Repeat(3, 7) gives 7, 7, 7, while braces would ask for a list of the
    // two values n and code.
    return std::vector<uint8_t>(n, code);
}
// Joins the parts in order, so Cat({Repeat(2, 0), {5}}) gives 0, 0, 5; empty parts add nothing.
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace vorka
