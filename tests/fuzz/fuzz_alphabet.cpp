// SPDX-License-Identifier: GPL-3.0-or-later
// Alphabet loader and the character decoder: any bytes as alphabet.txt, then
// the same bytes as a stream of received bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/rx/varicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vorka::Varicode v;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    v.LoadAlphabet(in);
    for (auto w : v.VaricodeEnc)
        if (w < 4) std::abort(); // every word ends in the separator and its end mark
    vorka::VaricodeDecoder d;
    int popped = 0;
    for (std::size_t i = 0; i < size; ++i)
        for (int b = 0; b < 8; ++b) {
            if (const auto c = d.VaricodeBit((data[i] >> b) & 1, v.VaricodeDec)) v.RxCharPush(*c);
            if (v.RxCharHead > 255 || v.RxCharTail > 255) std::abort();
        }
    uint8_t c;
    while (v.RxCharPop(c))
        ++popped;
    if (popped > 255) std::abort();
    return 0;
}
