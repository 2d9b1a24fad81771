// SPDX-License-Identifier: GPL-3.0-or-later
// Transmit queue (items) and symbol FIFO (one code per 32 ms symbol).
#pragma once

#include <array>
#include <cstdint>

namespace vorka {

// Queue codes below 5.
inline constexpr uint8_t TxEnd = 0;
inline constexpr uint8_t TxTune = 1;
inline constexpr std::size_t kTxQueueSize = 2048;
// Typed keys are refused below this much room.
inline constexpr int TxMinFree = 20;

struct TxQueueState {
    std::array<uint8_t, kTxQueueSize> TxQueue{};
    uint16_t head = 0;
    uint16_t tail = 0;
    uint8_t LastQueuedMode = 0;
    uint8_t TxMode = 0; // 0 idle or ending, 1 Tune, 2 BPSK, 3 QPSK, 4 Send CW

    // The FIFO has room for 255 codes, twice what one item and the direct
    // expansions can add together, so a push never meets a full FIFO in use;
    // if one ever did, the new code is dropped rather than overwrite queued ones.
    std::array<uint8_t, 256> SymbolFifo{};
    uint8_t fifoWrite = 0;
    uint8_t fifoRead = 0;
    uint8_t CurrentSymbol = 0;
    uint8_t PrimeCount = 0;
    bool TxOffPending = false;

    bool FifoEmpty() const { return fifoWrite == fifoRead; }
    std::size_t FifoCount() const { return static_cast<uint8_t>(fifoWrite - fifoRead); }
    bool FifoPush(uint8_t code) {
        if (static_cast<uint8_t>(fifoWrite + 1) == fifoRead) return false;
        SymbolFifo[fifoWrite] = code;
        ++fifoWrite;
        return true;
    }
    // The oldest code; false (nothing taken) when the FIFO is empty, so the read
    // index never passes the write index.
    bool FifoPop(uint8_t& code) {
        if (FifoEmpty()) return false;
        code = SymbolFifo[fifoRead++];
        return true;
    }
    void ClearFifo() { fifoWrite = fifoRead = 0; }
    void ClearQueue() { head = tail = 0; }
    bool QueueEmpty() const { return head == tail; }

    // Room left in the item queue.
    int QueueFree() const { return static_cast<int>((tail - head - 1u) & (kTxQueueSize - 1)); }
    // Queues an item: a mode code (0..4 written only here; a caller's 2..4
    // is refused) or a character, behind a mode change to `mode` when the
    // last item queued was in another mode. Nothing when fewer than 2 left.
    void Queue(uint8_t c, int mode) {
        if (c >= 2 && c <= 4) return;
        if (QueueFree() < 2) return;
        if (c <= TxTune) {
            LastQueuedMode = c;
        } else if (LastQueuedMode != mode) {
            Put(static_cast<uint8_t>(mode));
            LastQueuedMode = static_cast<uint8_t>(mode);
        }
        Put(c);
    }
    // The oldest item; false when the queue is empty.
    bool Take(uint8_t& c) {
        if (QueueEmpty()) return false;
        c = TxQueue[tail];
        tail = static_cast<uint16_t>((tail + 1u) & (kTxQueueSize - 1));
        return true;
    }

  private:
    void Put(uint8_t code) {
        TxQueue[head] = code;
        head = static_cast<uint16_t>((head + 1u) & (kTxQueueSize - 1));
    }
};

} // namespace vorka
