#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A crowded band through the tools: 36 signals 40 Hz apart (600..2000 Hz),
# levels spread over 30 dB, random starts in the first 15 s of 60 s, each
# made by vorka-encode; and the score of vorka-decode --all records on it.
#   crowded_band.py make ENCODE SEED bpsk|qpsk OUT.raw   (also OUT.raw.json)
#   crowded_band.py score OUT.raw.json RECORDS.json
import array, json, random, subprocess, sys


def make(enc, seed, mode, out):
    rnd = random.Random(seed)
    rate = 11025; total = rate * 60
    mix = [0.0] * total
    truth = []
    words = "the quick brown fox jumps over lazy dog name is rig here wx sunny temp antenna dipole power watts tnx fer call qso".split()
    for i in range(36):
        f = 600 + 40 * i
        call = "%s%d%s" % (rnd.choice(["DL","G","K","VK","JA","F","OH"]), rnd.randint(1,9), "".join(rnd.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(3)))
        text = "CQ CQ de %s %s " % (call, call) + " ".join(rnd.choice(words) for _ in range(18)) + " %s k" % call
        level = -rnd.uniform(0, 30)
        raw = subprocess.run([enc, "--mode", mode, "--freq", str(f), "--level", "%.1f" % level, "-o", "-", text],
                             capture_output=True, check=True).stdout
        a = array.array("h"); a.frombytes(raw)
        start = rnd.randint(0, rate * 15)
        n = min(len(a), total - start)
        for k in range(n):
            mix[start + k] += a[k] / 36.0 * 6
        truth.append({"freq": f, "call": call, "text": text, "level": level})
    o = array.array("h", [max(-32768, min(32767, int(round(v)))) for v in mix])
    open(out, "wb").write(o.tobytes())
    json.dump(truth, open(out + ".json", "w"))



def score(truth_path, records_path):
    truth = json.load(open(truth_path))
    recs = [json.loads(l) for l in open(records_path) if l.strip()]
    def lev(a, b):
        if len(a) < len(b): a, b = b, a
        prev = list(range(len(b) + 1))
        for i, ca in enumerate(a, 1):
            cur = [i]
            for j, cb in enumerate(b, 1):
                cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
            prev = cur
        return prev[-1]
    found = 0; worst = 0.0; errs = 0; chars = 0
    for t in truth:
        near = [r for r in recs if abs(r["freq"] - t["freq"]) <= 3]
        if not near: continue
        found += 1
        text = " ".join(r["text"] for r in near)
        e = lev(text.strip(), t["text"]) / len(t["text"])
        worst = max(worst, e); errs += lev(text.strip(), t["text"]); chars += len(t["text"])
    phantom = sum(len(r["text"]) for r in recs if all(abs(r["freq"] - t["freq"]) > 3 for t in truth))
    print("found %d/36 records %d cer %.2f%% worst %.1f%% phantom_chars %d" % (found, len(recs), 100.0*errs/max(chars,1), 100*worst, phantom))



if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
else:
    score(sys.argv[2], sys.argv[3])
