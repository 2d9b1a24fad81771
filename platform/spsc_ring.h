// SPDX-License-Identifier: GPL-3.0-or-later
// Lock-free ring between exactly one producer thread and one consumer thread.
// The audio callback and the processing thread hand blocks to each other
// through it without locks, allocation or system calls.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace vorka {

template <typename T, std::size_t Capacity> class SpscRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                  "the capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied in and out of slots");

  public:
    static constexpr std::size_t capacity() { return Capacity; }

    // ---- producer side ----
    // Slot for the next item, or null when the ring is full. Fill it, then Publish.
    T* Back() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == Capacity) return nullptr;
        return &slots_[head & (Capacity - 1)];
    }
    void Publish() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // false (and nothing stored) when the ring is full.
    bool Push(const T& item) {
        T* slot = Back();
        if (!slot) return false;
        *slot = item;
        Publish();
        return true;
    }

    // ---- consumer side ----
    // The oldest item, left in the ring until PopFront; null when empty.
    T* Front() {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return nullptr;
        return &slots_[tail & (Capacity - 1)];
    }
    void PopFront() {
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    bool Pop(T& out) {
        T* slot = Front();
        if (!slot) return false;
        out = *slot;
        PopFront();
        return true;
    }

    // Items in the ring as either side sees it at this moment.
    std::size_t Size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    bool Empty() const { return Size() == 0; }

    // Empties the ring. Only while neither side is using it (the stream is stopped).
    void Clear() {
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_relaxed);
    }

  private:
    std::array<T, Capacity> slots_{};
    // Free-running counts of items published and consumed; their difference
    // is the fill, so all Capacity slots can be used.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace vorka
