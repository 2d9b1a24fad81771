#!/usr/bin/env python3
"""Where both receivers end, started beside the carrier, through the tools.

For each start offset, mode and seed a transmission is made once with
vorka-encode and vorka-channel (noise at the SNR given, the carrier moved by
the offset from the 1000 Hz the receiver is tuned to) and decoded with
vorka-decode --report-freq, with the standard chain (--receiver seed, the lock
guard as --lock-guard says) and with the enhanced receiver. Prints a markdown
table: per cell the largest distance from the carrier at the end over the
seeds, the latest second from which every report stayed within 1 Hz of it
("-" when one never did), and the characters printed that were not sent
(substitutions and insertions of the alignment: garbage) and those lost.

    bench/offset_sweep.py BIN_DIR [SEEDS [SNR [GUARD [OFFSETS...]]]]

BIN_DIR holds vorka-encode, vorka-channel and vorka-decode (a Release build).
SEEDS seeds per cell (default 3), each its own noise and text; SNR in dB in
2500 Hz (default 0); GUARD on|off (default on); OFFSETS in Hz (default -20..20
in 1 Hz steps and +-31.25).
"""
import concurrent.futures
import os
import re
import subprocess
import sys

TEXTS = [
    "cq cq de w1abc w1abc pse k ",
    "w1abc de g4xyz gm ann, ur 579 in york. name john. hw? w1abc de g4xyz kn ",
    "g4xyz de w1abc r r fb john, tnx qso 73 es gd dx. g4xyz de w1abc sk ",
    "The quick brown fox jumps over the lazy dog 0123456789. ",
    "QRL? de dl2abc. rig 5 watts, ant dipole. wx cold, 2 degrees. bk ",
]
RATE = 11025
TUNED = 1000.0
REPORT = re.compile(r"^(at (\d+) s|end): (-?[0-9.]+) Hz$")


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=True)


def alignment(sent, got):
    """(garbage, lost): substitutions + insertions, deletions, of a shortest edit."""
    n, m = len(sent), len(got)
    # cost, garbage, lost per cell, row by row
    prev = [(j, j, 0) for j in range(m + 1)]
    for i in range(1, n + 1):
        cur = [(i, 0, i)]
        for j in range(1, m + 1):
            d = prev[j - 1]
            same = sent[i - 1] == got[j - 1]
            options = [
                (d[0] + (0 if same else 1), d[1] + (0 if same else 1), d[2]),
                (prev[j][0] + 1, prev[j][1], prev[j][2] + 1),  # lost
                (cur[j - 1][0] + 1, cur[j - 1][1] + 1, cur[j - 1][2]),  # printed, not sent
            ]
            cur.append(min(options))
        prev = cur
    return prev[m][1], prev[m][2]


def case(bindir, mode, offset, seed, snr, guard):
    text = TEXTS[seed % len(TEXTS)] * 2
    audio = run([os.path.join(bindir, "vorka-encode"), "--mode", mode, "--freq", str(TUNED),
                 "-o", "-", text]).stdout
    noisy = run([os.path.join(bindir, "vorka-channel"), "--rate", str(RATE), "--snr",
                 str(snr), "--offset", str(offset), "--seed", str(seed)], audio).stdout
    carrier = TUNED + offset
    out = {}
    for receiver in ("seed", "enhanced"):
        r = run([os.path.join(bindir, "vorka-decode"), "--rate", str(RATE), "--mode", mode,
                 "--freq", str(TUNED), "--receiver", receiver, "--lock-guard", guard,
                 "--report-freq", "-"], noisy)
        got = r.stdout.decode("latin-1").replace("\r\n", "\n")
        reports = []
        end = None
        for line in r.stderr.decode().splitlines():
            m = REPORT.match(line)
            if not m:
                continue
            if m.group(2):
                reports.append((int(m.group(2)), float(m.group(3))))
            else:
                end = float(m.group(3))
        settled = None  # first second from which every report is within 1 Hz
        for t, f in reports:
            if abs(f - carrier) > 1.0:
                settled = None
            elif settled is None:
                settled = t
        garbage, lost = alignment(text, got)
        out[receiver] = (abs(end - carrier), settled, garbage, lost)
    return out


def cell(results):
    end = max(r[0] for r in results)
    settled = [r[1] for r in results]
    t = "-" if any(s is None for s in settled) else "%d s" % max(settled)
    garbage = sum(r[2] for r in results)
    lost = sum(r[3] for r in results)
    return "%.2f Hz, %s, %d / %d" % (end, t, garbage, lost)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    bindir = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    snr = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    guard = sys.argv[4] if len(sys.argv) > 4 else "on"
    offsets = [float(x) for x in sys.argv[5:]] or (
        [-31.25] + [float(x) for x in range(-20, 21)] + [31.25])
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for mode in ("bpsk", "qpsk"):
            for offset in offsets:
                for seed in range(1, seeds + 1):
                    jobs[(mode, offset, seed)] = pool.submit(case, bindir, mode, offset, seed,
                                                             snr, guard)
    print("| start offset | BPSK chain | BPSK enhanced | QPSK chain | QPSK enhanced |")
    print("| --- | --- | --- | --- | --- |")
    for offset in offsets:
        row = []
        for mode in ("bpsk", "qpsk"):
            results = [jobs[(mode, offset, s)].result() for s in range(1, seeds + 1)]
            for receiver in ("seed", "enhanced"):
                row.append(cell([r[receiver] for r in results]))
        print("| %+g Hz | %s |" % (offset, " | ".join(row)))


if __name__ == "__main__":
    main()
