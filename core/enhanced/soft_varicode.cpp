// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/soft_varicode.h"

#include <algorithm>
#include <limits>

#include "core/rx/varicode.h"

namespace vorka::enhanced {

SoftVaricode::SoftVaricode(const Varicode& alphabet, double threshold)
    : decode_(alphabet.VaricodeDec), threshold_(threshold) {
    // The receive index of each character's code: its digits, first digit
    // highest, without the final 1.
    for (const uint16_t word : alphabet.VaricodeEnc) {
        int top = 15;
        while (top > 0 && !(word >> top & 1u))
            --top;
        const int digits = top - 2; // below the end-mark 1 and the two separator 0s
        if (digits < 1 || digits > 12) continue;
        unsigned index = 0;
        for (int k = 0; k + 1 < digits; ++k)
            index = (index << 1) | ((word >> k) & 1u);
        used_[index] = true;
    }
    Reset();
}

void SoftVaricode::Reset() {
    syncing_ = false;
    lastZero_ = false;
    shift_ = 0;
    length_ = 0;
    weakest_ = std::numeric_limits<double>::infinity();
    weakestZero_ = std::numeric_limits<double>::infinity();
}

std::optional<SoftVaricode::Result> SoftVaricode::Bit(int bit, double reliability) {
    if (syncing_) {
        syncing_ = !(lastZero_ && !bit);
        lastZero_ = !bit;
        return std::nullopt;
    }
    if (length_ == 0) {
        if (!bit) {
            // Idle 0 bits between characters. A 1 read as 0 here would have cut
            // a character short, so the separator before the code counts too.
            weakestZero_ = reliability;
            return std::nullopt;
        }
        weakest_ = std::min(weakestZero_, reliability);
        shift_ = 1;
        length_ = 1;
        return std::nullopt;
    }
    shift_ = (shift_ << 1) | (bit ? 1u : 0u);
    if (length_ < 64) ++length_; // a steady carrier sends 1 bits for ever
    weakest_ = std::min(weakest_, reliability);
    if ((shift_ & 3u) != 0 || length_ < 3) return std::nullopt;
    // Two 0 bits: the character is complete.
    const int digits = length_ - 2;
    const uint32_t code = shift_ >> 2;
    const double weakest = weakest_;
    shift_ = 0;
    length_ = 0;
    weakestZero_ = reliability;
    if (digits > 12) return std::nullopt; // overlong: dropped, as the decoder does
    const uint32_t index = code >> 1;
    Result r;
    r.code = decode_[index];
    r.erased = !used_[index] || weakest < threshold_;
    return r;
}

} // namespace vorka::enhanced
