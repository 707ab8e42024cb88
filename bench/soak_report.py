#!/usr/bin/env python3
"""The soak's report: reads what bench/soak-class left in FOLDER (samples.tsv,
events.txt, class.flv) and prints a table a minute, the growth of memory, descriptors
and threads after the first two minutes, CPU by class mode, and the drift of the audio
and video timestamps. Writes plot.tsv for the plot. Exits 1 when a target is missed.

    soak_report.py FOLDER
"""
import statistics
import subprocess
import sys
from pathlib import Path

SETTLE = 120.0  # seconds after the class started before growth counts
RSS_TARGET_KB = 2048  # over 30 minutes
DRIFT_TARGET_MS = 40.0


def read_samples(folder):
    ticks = 100
    rows = []
    for line in (folder / "samples.tsv").read_text().splitlines():
        if line.startswith("# clk_tck"):
            ticks = int(line.split()[2])
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        wall, rss, fds, threads, cpu, children, load = fields[:7]
        anon = int(fields[7]) if len(fields) > 7 else 0
        rows.append(dict(wall=float(wall), rss=int(rss), fds=int(fds), threads=int(threads),
                         cpu=int(cpu), children=int(children), load=float(load), anon=anon))
    for before, row in zip(rows, rows[1:]):
        span = row["wall"] - before["wall"]
        row["cpu_pct"] = 100.0 * (row["cpu"] - before["cpu"]) / ticks / span if span > 0 else 0.0
    if rows:
        rows[0]["cpu_pct"] = float("nan")
    return rows


def read_events(folder):
    events = []
    for line in (folder / "events.txt").read_text().splitlines():
        wall, _, what = line.partition(" ")
        events.append((float(wall), what))
    return events


def first_event(events, name):
    return next((wall for wall, what in events if what.startswith(name)), None)


def packets(recording):
    """(kind, pts seconds) of every packet, in the order the server wrote them (the order
    they were sent)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts_time",
                          "-of", "csv=p=0", str(recording)], capture_output=True, text=True,
                         check=True).stdout
    result = []
    for line in out.splitlines():
        kind, _, rest = line.partition(",")
        pts = rest.split(",")[0]
        if kind in ("audio", "video") and pts not in ("", "N/A"):
            result.append((kind, float(pts)))
    return result


def send_order_offsets(stream):
    """For each audio packet: its timestamp minus that of the last video packet sent
    before it. Both stamps come from the same moment of sending, so a change of this
    offset over the class is how far the two clocks drifted apart."""
    last_video = None
    offsets = []
    for kind, pts in stream:
        if kind == "video":
            last_video = pts
        elif last_video is not None:
            offsets.append((pts, pts - last_video))
    return offsets


def mean_in(offsets, start, end):
    values = [offset for pts, offset in offsets if start <= pts < end]
    return (statistics.mean(values), len(values)) if values else (float("nan"), 0)


def main():
    folder = Path(sys.argv[1])
    rows = read_samples(folder)
    events = read_events(folder)
    start = first_event(events, "class-started")
    ending = first_event(events, "class-ending")
    if start is None or not rows:
        print("soak: the class never started; nothing to report")
        return 1
    ending = ending or rows[-1]["wall"]
    for row in rows:
        row["t"] = row["wall"] - start
    during = [row for row in rows if 0 <= row["t"] <= ending - start]
    settled = [row for row in during if row["t"] >= SETTLE]
    missed = []

    loads = [row["load"] for row in during]
    print(f"Soak of a {(ending - start) / 60:.1f}-minute class (room process, desktop + test camera"
          f" + test microphone); load average {min(loads):.2f}-{max(loads):.2f} on"
          f" {subprocess.run(['nproc'], capture_output=True, text=True).stdout.strip()} cores"
          f" (a shared machine: the figures come from a loaded machine)\n")
    print(f"{'t':>6} {'mode':<13} {'RSS MB':>8} {'ΔRSS kB':>8} {'fds':>5} {'threads':>7}"
          f" {'CPU %':>6} {'WebKit MB':>9} {'load':>5}")
    modes = [(wall - start, what.split()[1]) for wall, what in events if what.startswith("mode ")]

    def mode_at(t):
        current = "-"
        for when, name in modes:
            if when <= t:
                current = name
        return current

    base = settled[0]["rss"] if settled else during[0]["rss"]
    next_minute = 0.0
    for row in during:
        if row["t"] + 5 >= next_minute or row is during[-1]:
            print(f"{row['t'] / 60:5.1f}m {mode_at(row['t']):<13} {row['rss'] / 1024:8.1f}"
                  f" {row['rss'] - base:+8d} {row['fds']:5d} {row['threads']:7d}"
                  f" {row['cpu_pct']:6.1f} {row['children'] / 1024:9.1f} {row['load']:5.2f}")
            next_minute = (int((row["t"] + 5) // 60) + 1) * 60
    with open(folder / "plot.tsv", "w") as plot:
        plot.write("# minutes\trss_MB\tcpu_pct\tchildren_MB\tload1\n")
        for row in rows[1:]:
            plot.write(f"{row['t'] / 60:.3f}\t{row['rss'] / 1024:.2f}\t{row['cpu_pct']:.2f}\t"
                       f"{row['children'] / 1024:.2f}\t{row['load']:.2f}\n")

    print()
    if len(settled) >= 2:
        ts = [row["t"] for row in settled]
        rss = [row["rss"] for row in settled]
        slope = statistics.linear_regression(ts, rss).slope * 60  # kB a minute
        growth = settled[-1]["rss"] - settled[0]["rss"]
        span = (settled[-1]["t"] - settled[0]["t"]) / 60
        over30 = slope * 28
        ok = over30 <= RSS_TARGET_KB and growth <= RSS_TARGET_KB
        if not ok:
            missed.append("RSS")
        print(f"RSS after {SETTLE / 60:.0f} min: {settled[0]['rss']} kB -> {settled[-1]['rss']} kB"
              f" ({growth:+d} kB in {span:.1f} min; peak {max(rss)} kB); trend {slope:+.1f} kB/min,"
              f" {over30:+.0f} kB over 28 min (target <= {RSS_TARGET_KB} kB): {'ok' if ok else 'MISSED'}")
        anon = [row["anon"] for row in settled]
        if any(anon):
            print(f"of which anonymous (allocations): {anon[0]} kB -> {anon[-1]} kB"
                  f" ({anon[-1] - anon[0]:+d} kB; peak {max(anon)} kB)")
        third = max(1, len(settled) // 3)
        for key in ("fds", "threads"):
            values = [row[key] for row in settled]
            flat = max(values[-third:]) <= max(values[:third])
            if not flat:
                missed.append(key)
            print(f"{key} after {SETTLE / 60:.0f} min: {min(values)}-{max(values)}"
                  f" (first third max {max(values[:third])}, last third max {max(values[-third:])}):"
                  f" {'flat' if flat else 'GROWING'}")
        child = [row["children"] for row in settled if row["children"]]
        if child:
            print(f"WebKit processes' RSS after {SETTLE / 60:.0f} min: {child[0]} kB -> {child[-1]} kB"
                  f" ({child[-1] - child[0]:+d} kB)")
    else:
        print("too short to judge growth (needs samples past the first two minutes)")
    cpu = {}
    for row in during[1:]:
        cpu.setdefault(mode_at(row["t"] - 5), []).append(row["cpu_pct"])
    print("CPU of the room process by mode (% of one core, mean of the 10 s samples): " +
          ", ".join(f"{mode} {statistics.mean(v):.1f}" for mode, v in sorted(cpu.items())))

    print()
    stream = packets(folder / "class.flv")
    video = [pts for kind, pts in stream if kind == "video"]
    audio = [pts for kind, pts in stream if kind == "audio"]
    if not video or not audio:
        print("the recording lacks video or audio")
        return 1
    offsets = send_order_offsets(stream)
    end = min(video[-1], audio[-1])
    first, n_first = mean_in(offsets, 10, 70)
    last, n_last = mean_in(offsets, end - 60, end)
    drift = (last - first) * 1000
    spans = ((audio[-1] - audio[0]) - (video[-1] - video[0])) * 1000
    print(f"recording: video {video[0]:.3f}-{video[-1]:.3f} s ({len(video)} packets),"
          f" audio {audio[0]:.3f}-{audio[-1]:.3f} s ({len(audio)} packets)")
    print("audio minus video timestamp as sent (mean a minute): " + ", ".join(
        f"{mean_in(offsets, m * 60, m * 60 + 60)[0] * 1000:.0f}" for m in range(int(end // 60) + 1)
        if mean_in(offsets, m * 60, m * 60 + 60)[1]) + " ms")
    ok = abs(drift) <= DRIFT_TARGET_MS
    if not ok:
        missed.append("A/V drift")
    print(f"A/V drift: audio minus video {first * 1000:.1f} ms in the first minute ({n_first}"
          f" packets), {last * 1000:.1f} ms in the last ({n_last}): {drift:+.1f} ms"
          f" (target |drift| <= {DRIFT_TARGET_MS:.0f} ms): {'ok' if ok else 'MISSED'};"
          f" spans differ by {spans:+.0f} ms (one packet is 32-50 ms)")
    stamps = [what.split() for _, what in events if what.startswith("stamps ")]
    stamps = [s for s in stamps if len(s) == 4]
    if len(stamps) >= 2:
        (_, w1, v1, a1), (_, w2, v2, a2) = stamps[0], stamps[-1]
        wall = float(w2) - float(w1)
        print(f"against the wall clock over {wall:.1f} s: video {(float(v2) - float(v1) - wall) * 1000:+.0f} ms,"
              f" audio {(float(a2) - float(a1) - wall) * 1000:+.0f} ms (each within about one packet"
              " and the server's write delay)")
    print()
    print("targets: " + ("all met" if not missed else "MISSED: " + ", ".join(missed)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
