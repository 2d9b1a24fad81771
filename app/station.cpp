#include "app/station.h"

namespace vorka {

Station::Station(Host& h) : host(h) {
    // The receive side's start state: tables built, decoder reset, carrier
    // detect closed with the bit history all ones, every phase at 0.
    tables.BuildDspTables();
    viterbi.ViterbiInit();
    sym.BitHistory = 0x3FFFF;
    sym.DcdOpen = false;
    ResetRxAverages();
}

} // namespace vorka
