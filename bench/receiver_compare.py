#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Character error rates of vorka-decode's two receivers on the same inputs.

Each recording is made once with the project's own tools (vorka-encode, then
vorka-channel for noise, offset, drift and clock error) and decoded with
--receiver seed and with --receiver enhanced. Prints markdown tables.

    bench/receiver_compare.py BIN_DIR [SEEDS [snr|impair|neighbour|fading]]

BIN_DIR holds vorka-encode, vorka-channel and vorka-decode (a Release build:
build/bench/bin). SEEDS noise seeds per cell (default 3). The third argument
picks one table (default: snr and impair). FIRST_SEED in the environment
moves the seeds (default 0), so figures can be taken on seeds other than
those a change was tried on.
"""
import concurrent.futures
import array
import math
import os
import subprocess
import sys
import tempfile

TEXTS = [
    "cq cq cq de w1abc w1abc w1abc pse k "
    "good morning om and thanks for the call. your signal is 579 here in the city "
    "of boston, the name is ann and the rig is running 25 watts into a dipole up "
    "about ten metres. the weather is cold with a little snow this morning. ",
    "w1abc de g4xyz r r thanks ann, fine copy here too. name here is john and the qth "
    "is near york. my rig is a homebrew transceiver with 10 watts and the antenna "
    "is an end fed wire in the garden. how copy? w1abc de g4xyz kn ",
    "g4xyz de w1abc all copied john, many thanks for the nice qso. i will send a "
    "card via the bureau. 73 and good dx, hope to meet you again on the band "
    "soon. g4xyz de w1abc sk ",
]
RATE = 11025


def levenshtein(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diag, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            up = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1]))
            diag = up
    return row[len(b)]


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True).stdout


def encode(bindir, mode, text, freq):
    return run([os.path.join(bindir, "vorka-encode"), "--mode", mode, "--freq", str(freq),
                "-o", "-", text])


def mix(a, b, gain_b):
    # Both recordings come at full scale: the sum is scaled down with the
    # power ratio kept, so that it does not clip.
    x = array.array("h", a)
    y = array.array("h", b)
    n = max(len(x), len(y))
    scale = 0.9 / (1.0 + gain_b)
    out = array.array("h", [0]) * n
    for i in range(n):
        v = scale * ((x[i] if i < len(x) else 0) + gain_b * (y[i] if i < len(y) else 0))
        out[i] = max(-32768, min(32767, int(round(v))))
    return out.tobytes()


def channel(bindir, raw, seed, args):
    return run([os.path.join(bindir, "vorka-channel"), "--rate", str(RATE), "--seed", str(seed)]
               + args, raw)


def decode(bindir, mode, raw, receiver, freq, squelch="auto"):
    out = run([os.path.join(bindir, "vorka-decode"), "--mode", mode, "--rate", str(RATE),
               "--freq", str(freq), "--receiver", receiver, "--squelch", squelch, "-"], raw)
    return out.decode("latin-1")


FIRST_SEED = int(os.environ.get("FIRST_SEED", "0"))


def fading_cell(bindir, mode, seeds, args):
    """Errors per receiver and squelch on recordings through args."""
    keys = [(r, q) for q in ("auto", "off") for r in ("seed", "enhanced")]
    errors = dict.fromkeys(keys, 0)
    sent = 0
    for s in range(FIRST_SEED, FIRST_SEED + seeds):
        for t, text in enumerate(TEXTS):
            raw = channel(bindir, encode(bindir, mode, text, 1000), 100 * s + t + 1, args)
            for r, q in keys:
                errors[(r, q)] += levenshtein(decode(bindir, mode, raw, r, 1000, q), text)
            sent += len(text)
    return {k: 100.0 * e / sent for k, e in errors.items()}, sent


def fading_table(bindir, seeds):
    rows = [(f"{name}, {snr:+g} dB", ["--fading", fading, "--snr", str(snr)])
            for name, fading in (("moderate", "moderate"), ("poor", "poor"))
            for snr in (10, 3, 0, -3)]
    rows += [(f"{spread} Hz, 0.5 ms, {snr:+g} dB", ["--fading", f"{spread},0.5", "--snr", str(snr)])
             for spread in (2, 5) for snr in (10, 0)]
    jobs = [(name, mode, args) for name, args in rows for mode in ("bpsk", "qpsk")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        done = list(pool.map(lambda j: fading_cell(bindir, j[1], seeds, j[2]), jobs))
    print("\nTwo-path fading (vorka-channel --fading), noise in 2500 Hz\n")
    print("| channel, SNR | mode | chain | enhanced | chain, squelch off | enhanced, squelch off |")
    print("| --- | --- | --- | --- | --- | --- |")
    for (name, mode, _), (c, sent) in zip(jobs, done):
        cells = [f"{c[(r, q)]:.2f}%" for q in ("auto", "off") for r in ("seed", "enhanced")]
        print(f"| {name} | {mode.upper()} | " + " | ".join(cells) + " |")
    print(f"\n({sent} characters per cell, seeds {FIRST_SEED} to {FIRST_SEED + seeds - 1})")


def cell(bindir, mode, seeds, make, freq=1000):
    errors = {"seed": 0, "enhanced": 0}
    sent = 0
    for s in range(seeds):
        for t, text in enumerate(TEXTS):
            raw = make(text, 100 * s + t + 1)
            for r in errors:
                errors[r] += levenshtein(decode(bindir, mode, raw, r, freq), text)
            sent += len(text)
    return {r: 100.0 * e / sent for r, e in errors.items()}, sent


def table(title, rows, bindir, seeds):
    print(f"\n{title}\n")
    print("| input | BPSK chain | BPSK enhanced | QPSK chain | QPSK enhanced |")
    print("| --- | --- | --- | --- | --- |")
    for name, make, freq in rows:
        cells = []
        for mode in ("bpsk", "qpsk"):
            c, sent = cell(bindir, mode, seeds, lambda text, seed: make(mode, text, seed), freq)
            cells += [f"{c['seed']:.2f}%", f"{c['enhanced']:.2f}%"]
        print(f"| {name} | " + " | ".join(cells) + " |", flush=True)
    print(f"\n({sent} characters per cell)")


def main():
    bindir = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    which = sys.argv[3] if len(sys.argv) > 3 else "all"

    def plain(snr, extra=(), freq=1000):
        return lambda mode, text, seed: channel(
            bindir, encode(bindir, mode, text, freq), seed, ["--snr", str(snr)] + list(extra))

    if which in ("all", "snr"):
        rows = [(f"{snr:+g} dB", plain(snr), 1000)
                for snr in (-14, -13, -12, -11, -10.5, -10, -9, -8, -6, -4, 0, 10, 20)]
        table("SNR (noise in 2500 Hz), 1000 Hz carrier, tuned on it", rows, bindir, seeds)
    if which in ("all", "impair"):
        rows = [
            ("−6 dB, signal 15 Hz above the tuning", plain(-6, freq=1015), 1000),
            ("−6 dB, signal 15 Hz below the tuning", plain(-6, freq=985), 1000),
            ("−6 dB, drift +1 Hz/s", plain(-6, ["--drift", "1"]), 1000),
            ("−6 dB, drift −1 Hz/s", plain(-6, ["--drift", "-1"]), 1000),
            ("−8 dB, drift +1 Hz/s", plain(-8, ["--drift", "1"]), 1000),
            ("−6 dB, clock +1000 ppm", plain(-6, ["--ppm", "1000"]), 1000),
            ("−6 dB, clock −1000 ppm", plain(-6, ["--ppm", "-1000"]), 1000),
            ("−10 dB, clock +1000 ppm", plain(-10, ["--ppm", "1000"]), 1000),
        ]
        # A neighbour 50 Hz up, 10 dB stronger, sending other text all the
        # time; vorka-channel's SNR counts both signals' power, 10.41 dB more
        # than the wanted signal's, so it is raised by that much.
        for snr in (-6, -10):
            def neighbour(mode, text, seed, snr=snr):
                wanted = encode(bindir, mode, text, 1000)
                other = encode(bindir, mode, (TEXTS[2] + TEXTS[1]) * 2, 1050)
                return channel(bindir, mix(wanted, other, 10 ** 0.5), seed,
                               ["--snr", str(snr + 10.41)])
            rows.append((f"{snr} dB, neighbour 50 Hz up, 10 dB stronger", neighbour, 1000))
        table("Impairments", rows, bindir, seeds)
    if which == "fading":
        fading_table(bindir, seeds)
    if which == "neighbour":
        # The wanted signal at 1000 Hz, a neighbour 10 or 20 dB stronger 50 Hz
        # above or below sending other text all the time; decoded tuned on the
        # signal and 8 Hz to either side of it.
        rows = []
        for db in (10, 20):
            for side in (50, -50):
                for snr, starts in ((-6, (0, 8, -8)), (-10, (0,))):
                    def neighbour(mode, text, seed, snr=snr, db=db, side=side):
                        wanted = encode(bindir, mode, text, 1000)
                        other = encode(bindir, mode, (TEXTS[2] + TEXTS[1]) * 2, 1000 + side)
                        # vorka-channel's SNR counts both signals' power.
                        both = 10 * math.log10(1 + 10 ** (db / 10))
                        return channel(bindir, mix(wanted, other, 10 ** (db / 20)), seed,
                                       ["--snr", str(snr + both)])
                    for start in starts:
                        rows.append((f"{snr} dB, neighbour {side:+d} Hz, {db} dB stronger, "
                                     f"tuned {1000 + start} Hz", neighbour, 1000 + start))
        table("Neighbour 50 Hz away", rows, bindir, seeds)


if __name__ == "__main__":
    main()
