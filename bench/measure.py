#!/usr/bin/python3
"""Runs saddlix, its peers and the floors on the prepared inputs and writes
the Markdown report. Called by bench/run, which installs, builds and
prepares; see there for the environment variables.

Every measurement is one whole process: wall time from a monotonic clock
around it, CPU time (user + system) and peak resident set size from the
kernel's accounting of the process and the children it waited for (wait4,
the same figures /usr/bin/time prints, at microsecond resolution). The
programs run alternately, round after round, so that a slow phase of the
machine hits all of them alike; the median of the rounds is reported.
"""
import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

MB = 1024 * 1024


def sh(argv, timeout=60):
    """Text output of a small helper command, or "" when it fails."""
    try:
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=timeout)
        return (r.stdout + r.stderr).strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def page_count(path):
    out = sh(["qpdf", "--show-npages", path])
    try:
        return int(out.split()[0])
    except (ValueError, IndexError):
        return -1


class Result:
    def __init__(self):
        self.walls, self.cpus, self.rss = [], [], []
        self.size = None
        self.error = None
        self.n_runs = 0

    def add(self, wall, cpu, rss):
        self.walls.append(wall)
        self.cpus.append(cpu)
        self.rss.append(rss)

    @property
    def ok(self):
        return self.error is None and bool(self.walls)

    def wall(self):
        return statistics.median(self.walls)

    def cpu(self):
        return statistics.median(self.cpus)

    def peak(self):
        return statistics.median(self.rss)


def run_once(args, argv, err_path):
    """One timed run through the launcher: (exit status, wall s, cpu s,
    peak RSS bytes); the status is "timeout" when it had to be killed."""
    res_path = err_path + ".time"
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([args.timed, res_path] + argv, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            proc.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass
            proc.wait()
            return "timeout", args.timeout, 0.0, 0
    try:
        status, wall, cpu, rss = open(res_path).read().split()
    except (OSError, ValueError):
        return "no timing (%s)" % proc.returncode, 0.0, 0.0, 0
    return int(status), float(wall), float(cpu), int(rss) * 1024


def fmt_time(s):
    if s is None:
        return "-"
    if s < 0.001:
        return "%.1f us" % (s * 1e6)
    if s < 1:
        return "%.1f ms" % (s * 1000) if s < 0.1 else "%.0f ms" % (s * 1000)
    return "%.2f s" % s


def fmt_size(b):
    if b is None:
        return "-"
    if b >= 10 * MB:
        return "%.0f MB" % (b / MB)
    if b >= MB:
        return "%.1f MB" % (b / MB)
    return "%.0f KB" % (b / 1024)


def fmt_ratio(r):
    if r is None:
        return "-"
    # Three decimals below 1, so that a ratio just over a target of 0.10
    # does not print as 0.10.
    return "%.3f" % r if r < 1 else "%.2f" % r


class Tool:
    def __init__(self, name, kind, argv, note=""):
        self.name, self.kind, self.argv, self.note = name, kind, argv, note


def tools_for(args, here):
    floor = os.path.join(args.work, "floor")
    peers = os.path.join(here, "peers")
    py = "/usr/bin/python3"
    # The command as a user runs it: content kept as the source has it and a
    # summary line (from the booklet call's report); -q leaves the line out;
    # --content decoded writes every content stream decoded, as the
    # library's original functions do.
    t = [Tool("saddlix", "saddlix", lambda i, o, c: [args.saddlix, i, o]),
         Tool("saddlix -q", "saddlix", lambda i, o, c: [args.saddlix, "-q", i, o]),
         Tool(DECODED, "saddlix", lambda i, o, c: [args.saddlix, "-q", "--content", "decoded", i, o]),
         # The two ways of writing the objects that the default (auto)
         # chooses between.
         Tool(PLAIN, "saddlix", lambda i, o, c: [args.saddlix, "-q", "--objects", "plain", i, o]),
         Tool(PACKED, "saddlix", lambda i, o, c: [args.saddlix, "-q", "--objects", "packed", i, o])]
    # What is printed before the real run, against the booklet: the plan
    # (on stdout, thrown away), the dummy, and the page count, which reads
    # the document as they do and writes nothing.
    t += [Tool(PLAN, "proof", lambda i, o, c: [args.saddlix, "--plan", i]),
          Tool(DUMMY, "proof", lambda i, o, c: [args.saddlix, "-q", "--dummy", i, o]),
          Tool(PAGES, "proof", lambda i, o, c: [args.saddlix, "--pages", i])]
    # The same pages in the cells of other layouts, against the saddle
    # booklet: each must cost at most LAYOUT_LIMIT times its time.
    t += [Tool(QUARTO, "layout", lambda i, o, c: [args.saddlix, "-q", "--layout", "quarto", i, o]),
          Tool(OCTAVO, "layout", lambda i, o, c: [args.saddlix, "-q", "--layout", "octavo", i, o])]

    def have_module(m):
        return subprocess.run([py, "-c", "import " + m], capture_output=True).returncode == 0

    if have_module("fitz"):
        t.append(Tool("PyMuPDF", "peer", lambda i, o, c: [os.path.join(peers, "pymupdf"), i, o]))
    else:
        t.append(Tool("PyMuPDF", "peer", None, "python3-fitz not installed"))
    if shutil.which("podofoimpose"):
        t.append(Tool("podofoimpose", "peer",
                      lambda i, o, c: [os.path.join(peers, "podofoimpose"), i, o]))
    else:
        t.append(Tool("podofoimpose", "peer", None, "libpodofo-utils not installed"))
    if have_module("pikepdf"):
        t.append(Tool("pikepdf", "peer", lambda i, o, c: [os.path.join(peers, "pikepdf"), i, o]))
    else:
        t.append(Tool("pikepdf", "peer", None, "python3-pikepdf not installed"))
    if shutil.which("pdfjam") and shutil.which("pdflatex"):
        t.append(Tool("pdfjam", "peer", lambda i, o, c: [os.path.join(peers, "pdfjam"), i, o]))
    else:
        t.append(Tool("pdfjam", "peer", None, "texlive-extra-utils not installed"))

    have_floor = os.access(floor, os.X_OK)
    nofloor = "floor program not built (needs cc and zlib1g-dev)"
    t.append(Tool("read the file", "floor",
                  (lambda i, o, c: [floor, "read", i]) if have_floor else None, nofloor))
    # The command started and stopped without a document: below this no
    # run of it can go, the plan and the dummy included.
    t.append(Tool(STARTUP, "floor", lambda i, o, c: [args.saddlix, "--version"]))
    t.append(Tool("copy the file (cp)", "floor", lambda i, o, c: ["cp", i, o]))
    t.append(Tool(CAT, "floor", lambda i, o, c: ["sh", "-c", 'cat "$1" > "$2"', "sh", i, o]))
    t.append(Tool("inflate every Flate stream (zlib)", "floor",
                  (lambda i, o, c: [floor, "inflate", i]) if have_floor else None, nofloor))
    t.append(Tool("read + inflate content + write booklet bytes", "floor",
                  (lambda i, o, c: [floor, "content", i, o, str(c["size"])]) if have_floor else None,
                  nofloor))
    t.append(Tool("qpdf --stream-data=uncompress", "floor",
                  (lambda i, o, c: ["qpdf", "--stream-data=uncompress", i, o])
                  if shutil.which("qpdf") else None, "qpdf not installed"))
    t.append(Tool("mutool clean", "floor",
                  (lambda i, o, c: ["mutool", "clean", i, o]) if shutil.which("mutool") else None,
                  "mupdf-tools not installed"))
    return t


COMPOSITE = "read + inflate content + write booklet bytes"
CAT = "cat IN > OUT"
DECODED = "saddlix -q --content decoded"
PLAIN = "saddlix -q --objects plain"
PACKED = "saddlix -q --objects packed"
# The booklet with the objects as the command chooses them, at most this
# share of its input; packing, at most this share of plain's time.
AUTO_SIZE_SHARE = 1.0
PACKED_TIME_SHARE = 1.3
PLAN = "saddlix --plan"
DUMMY = "saddlix -q --dummy"
PAGES = "saddlix --pages"
STARTUP = "start and stop (saddlix --version)"
# The plan and the dummy against the booklet (saddlix -q), at most.
PROOF_SHARE = 0.10
QUARTO = "saddlix -q --layout quarto"
OCTAVO = "saddlix -q --layout octavo"
LAYOUT_LIMIT = 1.2
# Inputs whose kept booklet must stay within 1.1x their size.
KEPT_SIZE_INPUTS = ("guides", "guide-en", "text")
# The time of the kept booklet in multiples of cat's, where it is a target.
CAT_LIMITS = {"images": 2, "guides": 3}


def measure_input(args, name, path, tools, log, smaller=None):
    pages = page_count(path)
    sides = (pages + 3) // 4 * 2 if pages > 0 else -1
    outdir = os.path.join(args.work, "out")
    os.makedirs(outdir, exist_ok=True)
    results = {t.name: Result() for t in tools}
    ctx = {"size": 0}
    runs = args.runs_scaled if name.endswith("x16") else args.runs
    active = []
    for t in tools:
        r = results[t.name]
        if t.argv is None:
            r.error = "unavailable: " + t.note
            continue
        if t.name == COMPOSITE:
            # The floor writes as many bytes as the decoded booklet has
            # (the one that inflates content), or the smallest peer's when
            # saddlix made none.
            made = lambda x: results[x].error is None and results[x].size is not None
            sizes = [results[x.name].size for x in tools
                     if x.kind in ("saddlix", "peer") and made(x.name)]
            if made(DECODED):
                ctx["size"] = results[DECODED].size
            elif sizes:
                ctx["size"] = min(sizes)
            else:
                r.error = "no booklet to take the size of"
                continue
        if smaller is not None:
            # The scaled input only for programs that were quick enough on
            # the one it was scaled from.
            base = smaller["results"][t.name]
            if base.ok and base.wall() > args.skip_scaled:
                r.error = "skipped: %s on the 1x input" % fmt_time(base.wall())
                continue
        out = os.path.join(outdir, "%s-%s.pdf" % (name, re.sub(r"[^a-z0-9]+", "-", t.name.lower()).strip("-")))
        argv = t.argv(path, out, ctx)
        if os.path.exists(out):
            os.remove(out)
        err = out + ".err"
        # The first run warms the caches and checks the result; not counted.
        status, wall, cpu, rss = run_once(args, argv, err)
        log("  %-45s warm-up %s (status %s)" % (t.name, fmt_time(wall), status))
        if status != 0:
            msg = open(err, errors="replace").read().strip().splitlines()
            if status == "timeout":
                r.error = "timed out after %s" % fmt_time(args.timeout)
            else:
                r.error = "failed (%s): %s" % (status, msg[-1][:120] if msg else "no message")
            continue
        if t.kind in ("saddlix", "peer"):
            got = page_count(out)
            if got != sides:
                r.error = "wrong output: %d pages, %d expected" % (got, sides)
                continue
        r.size = os.path.getsize(out) if os.path.exists(out) else None
        # Quick programs get more rounds: they cost little, and their
        # medians carry the ratios that decide the targets.
        r.n_runs = runs * args.quick_factor if wall < 1.0 else runs
        if wall > args.slow:
            # Caches matter nothing at this length: the warm-up is the run.
            r.n_runs = 1
            r.add(wall, cpu, rss)
        active.append((t, argv, out, err))
    for rnd in range(max([results[t.name].n_runs for t, _, _, _ in active] or [0])):
        # Rotate the order every round so no program always goes first.
        k = rnd % len(active)
        for t, argv, out, err in active[k:] + active[:k]:
            r = results[t.name]
            if len(r.walls) >= r.n_runs:
                continue
            if os.path.exists(out):
                os.remove(out)
            status, wall, cpu, rss = run_once(args, argv, err)
            if status != 0:
                r.error = "failed in round %d (%s)" % (rnd + 1, status)
                continue
            r.add(wall, cpu, rss)
    for t, _, out, err in active:
        if os.path.exists(out):
            results[t.name].size = os.path.getsize(out)
            if not args.keep:
                os.remove(out)
    for f in os.listdir(outdir):
        if f.endswith((".err", ".time")) and not args.keep:
            os.remove(os.path.join(outdir, f))
    return {"pages": pages, "sides": sides, "bytes": os.path.getsize(path), "results": results}


def input_table(name, desc, m, tools):
    res = m["results"]
    s = res["saddlix"]
    lines = ["### %s" % name, "",
             "%s: %d pages, %s." % (desc, m["pages"], fmt_size(m["bytes"])), "",
             "| program | median wall | CPU | peak RSS | output | runs | saddlix / program (wall) |",
             "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for t in tools:
        r = res[t.name]
        label = t.name if t.kind != "floor" else "floor: " + t.name
        if t.kind == "saddlix":
            label = "**%s**" % t.name
        if not r.ok:
            lines.append("| %s | %s | | | | | |" % (label, r.error or "no runs"))
            continue
        ratio = s.wall() / r.wall() if s.ok and t.name != "saddlix" else None
        lines.append("| %s | %s | %s | %s | %s | %d | %s |" % (
            label, fmt_time(r.wall()), fmt_time(r.cpu()), fmt_size(r.peak()),
            fmt_size(r.size), len(r.walls), fmt_ratio(ratio)))
    lines.append("")
    return lines


def targets(all_m, tools):
    """The targets of the issue, one row per input, and the growth check."""
    peer_names = [t.name for t in tools if t.kind == "peer"]
    lines = ["## Targets", "",
             "| input | saddlix | fastest peer | saddlix / fastest peer (target <= 0.10) "
             "| floor (read + inflate content + write) | saddlix / floor (target <= 2) "
             "| first target met | peak RSS | input + output + 32 MB | memory met |",
             "| --- | ---: | --- | ---: | ---: | ---: | :---: | ---: | ---: | :---: |"]
    variants = [t.name for t in tools if t.kind == "saddlix"]
    for name, m in all_m.items():
        for v in variants:
            res = m["results"]
            s = res[v]
            row = name if v == "saddlix" else "%s (%s)" % (name, v)
            peers = [(res[p].wall(), p) for p in peer_names if res[p].ok]
            fastest = min(peers) if peers else None
            fl = res[COMPOSITE]
            if not s.ok:
                lines.append("| %s | %s | | | | | | | | |" % (row, s.error or "no runs"))
                continue
            r_peer = s.wall() / fastest[0] if fastest else None
            r_floor = s.wall() / fl.wall() if fl.ok else None
            # A tenth of the fastest peer, or twice the floor where the floor
            # itself is above that tenth (images copied, not decoded).
            met = None
            if fastest:
                met = r_peer <= 0.10
                if not met and fl.ok and fl.wall() > fastest[0] / 10:
                    met = r_floor <= 2
            limit = m["bytes"] + (s.size or 0) + 32 * MB
            mem_ok = s.peak() <= limit
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                row, fmt_time(s.wall()),
                "%s %s" % (fastest[1], fmt_time(fastest[0])) if fastest else "none ran",
                fmt_ratio(r_peer), fmt_time(fl.wall()) if fl.ok else "-", fmt_ratio(r_floor),
                "-" if met is None else ("yes" if met else "**no**"),
                fmt_size(s.peak()), fmt_size(limit), "yes" if mem_ok else "**no**"))
    lines.append("")
    lines += ["### Kept content", "",
              "The command keeps content streams as the source has them. Its booklet against "
              "the input's size (at most 1.1x on %s), its time against `cat IN > OUT` (at most "
              "%s), and its peak memory against the input's size + 32 MB." % (
                  ", ".join(KEPT_SIZE_INPUTS),
                  ", ".join("%dx on %s" % (v, k) for k, v in CAT_LIMITS.items())), "",
              "| input | output / input | size met | saddlix | cat IN > OUT | saddlix / cat | time met "
              "| peak RSS | input + 32 MB | memory met | decoded output / input |",
              "| --- | ---: | :---: | ---: | ---: | ---: | :---: | ---: | ---: | :---: | ---: |"]
    for name, m in all_m.items():
        res = m["results"]
        s, cat, dec = res["saddlix"], res[CAT], res[DECODED]
        if not s.ok:
            lines.append("| %s | %s | | | | | | | | | |" % (name, s.error or "no runs"))
            continue
        ratio = s.size / m["bytes"] if s.size else None
        size_met = "-" if name not in KEPT_SIZE_INPUTS or ratio is None else ("yes" if ratio <= 1.1 else "**no**")
        r_cat = s.wall() / cat.wall() if cat.ok else None
        lim = CAT_LIMITS.get(name)
        time_met = "-" if lim is None or r_cat is None else ("yes" if r_cat <= lim else "**no**")
        mem_limit = m["bytes"] + 32 * MB
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, fmt_ratio(ratio), size_met, fmt_time(s.wall()), fmt_time(cat.wall()) if cat.ok else "-",
            fmt_ratio(r_cat), time_met, fmt_size(s.peak()), fmt_size(mem_limit),
            "yes" if s.peak() <= mem_limit else "**no**",
            fmt_ratio(dec.size / m["bytes"]) if dec.ok and dec.size else "-"))
    lines.append("")
    lines += ["### Objects", "",
              "The command's default (`auto`, the `saddlix -q` rows) packs the objects into object "
              "streams when the input has any, or when writing them one each would make the booklet larger "
              "than the input and packing makes it smaller; otherwise one each. Its booklet against "
              "the input's size (target <= %.1f), both ways side by side, and the time of `packed` against "
              "`plain` (target <= %.1f)." % (AUTO_SIZE_SHARE, PACKED_TIME_SHARE), "",
              "| input | auto chose | auto output / input | met | plain output / input "
              "| packed output / input | plain | packed | packed / plain | met |",
              "| --- | --- | ---: | :---: | ---: | ---: | ---: | ---: | ---: | :---: |"]
    for name, m in all_m.items():
        res = m["results"]
        a, pl, pk = res["saddlix -q"], res[PLAIN], res[PACKED]
        if not (a.ok and pl.ok and pk.ok and a.size and pl.size and pk.size):
            lines.append("| %s | %s | | | | | | | | |" % (name, a.error or pl.error or pk.error or "no runs"))
            continue
        ra = a.size / m["bytes"]
        rt = pk.wall() / pl.wall()
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, "packed" if a.size == pk.size else "plain", fmt_ratio(ra),
            "yes" if ra <= AUTO_SIZE_SHARE else "**no**", fmt_ratio(pl.size / m["bytes"]),
            fmt_ratio(pk.size / m["bytes"]), fmt_time(pl.wall()), fmt_time(pk.wall()), fmt_ratio(rt),
            "yes" if rt <= PACKED_TIME_SHARE else "**no**"))
    lines.append("")
    lines += ["### Before the real run", "",
              "The plan (`--plan`, text thrown away) and the dummy (`--dummy`) against the booklet "
              "(`saddlix -q`), target at most %.2f of its time; the page count (`--pages`) reads the "
              "document as both do and writes nothing: the loader's part of every run; start and stop "
              "(`--version`) is the command without a document, below which no run can go." % PROOF_SHARE, "",
              "| input | booklet | plan | plan / booklet | met | dummy | dummy / booklet | met "
              "| page count | page count / booklet | start and stop / booklet |",
              "| --- | ---: | ---: | ---: | :---: | ---: | ---: | :---: | ---: | ---: | ---: |"]
    for name, m in all_m.items():
        res = m["results"]
        b = res["saddlix -q"]
        if not b.ok:
            continue
        cells = [name, fmt_time(b.wall())]
        for v in (PLAN, DUMMY):
            r = res[v]
            if not r.ok:
                cells += [r.error or "no runs", "", ""]
                continue
            q = r.wall() / b.wall()
            cells += [fmt_time(r.wall()), fmt_ratio(q), "yes" if q <= PROOF_SHARE else "**no**"]
        pc = res[PAGES]
        cells += [fmt_time(pc.wall()), fmt_ratio(pc.wall() / b.wall())] if pc.ok else ["-", "-"]
        st = res.get(STARTUP)
        cells.append(fmt_ratio(st.wall() / b.wall()) if st is not None and st.ok else "-")
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    scaled = [(n, n[:-4]) for n in all_m if n.endswith("-x16") and n[:-4] in all_m]
    for big, small in scaled:
        for v in variants:
            b, sm = all_m[big]["results"][v], all_m[small]["results"][v]
            if b.ok and sm.ok:
                g = b.wall() / sm.wall()
                lines.append("Growth: `%s` takes %.1fx the time on %s that it takes on %s, for "
                             "%.0fx the pages (target <= 18x): %s." % (
                                 v, g, big, small,
                                 all_m[big]["pages"] / max(1, all_m[small]["pages"]),
                                 "met" if g <= 18 else "**missed**"))
            for p in peer_names:
                pb, ps = all_m[big]["results"][p], all_m[small]["results"][p]
                if pb.ok and ps.ok:
                    lines.append("For comparison, %s grows %.1fx." % (p, pb.wall() / ps.wall()))
            lines.append("")
    # The layouts place the same pages in other cells: the saddle booklet
    # of the same input is their yardstick.
    for name, m in all_m.items():
        res = m["results"]
        base = res["saddlix -q"]
        for v in (QUARTO, OCTAVO):
            if v in res and res[v].ok and base.ok:
                r = res[v].wall() / base.wall()
                lines.append("Layout: `%s` on %s takes %.2fx the time of `saddlix -q` (target <= %.1f): %s." % (
                    v, name, r, LAYOUT_LIMIT, "met" if r <= LAYOUT_LIMIT else "**missed**"))
    lines.append("")
    return lines


def micro_benchmarks(args, log):
    """Runs the Google Benchmark binaries that were built; Markdown lines."""
    lines = ["## Micro-benchmarks", ""]
    found = False
    bdir = os.path.join(args.build, "bench")
    built = sorted(n for n in (os.listdir(bdir) if os.path.isdir(bdir) else [])
                   if n.startswith("bench_") and os.access(os.path.join(bdir, n), os.X_OK)
                   and os.path.isfile(os.path.join(bdir, n)))
    wanted = built if args.micro == "all" else args.micro.split()
    names = [n for n in wanted if n in built]
    for n in wanted:
        if n not in built:
            lines.append("- %s: not built" % n)
    for name in names:
        exe = os.path.join(bdir, name)
        found = True
        out = os.path.join(args.work, name + ".json")
        log("  %s" % name)
        try:
            subprocess.run([exe, "--benchmark_out=" + out, "--benchmark_out_format=json"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=args.timeout * 4)
            data = json.load(open(out))
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            lines.append("- %s: failed (%s)" % (name, e))
            continue
        lines += ["", "`%s`:" % name, "",
                  "| benchmark | time | throughput | counters |", "| --- | ---: | ---: | --- |"]
        times = {}
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            bname = b["name"].split("/min_time")[0]
            if b.get("error_occurred"):
                lines.append("| %s | %s | | |" % (bname, b.get("error_message", "error")))
                continue
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            real = b["real_time"] * unit
            times[bname] = real
            thr = "%.0f MB/s" % (b["bytes_per_second"] / MB) if "bytes_per_second" in b else ""
            skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                    "iterations", "real_time", "cpu_time", "time_unit", "bytes_per_second",
                    "family_index", "per_family_instance_index", "items_per_second", "label",
                    "aggregate_name", "aggregate_unit", "error_occurred", "error_message"}
            counters = ", ".join("%s=%.4g" % (k, v) for k, v in b.items()
                                 if k not in skip and isinstance(v, (int, float)))
            lines.append("| %s | %s | %s | %s |" % (bname, fmt_time(real), thr, counters))
        # The decoder against zlib and libdeflate on the same streams.
        cases = sorted({k.split("/", 1)[1] for k in times if k.startswith("BM_Ours/")})
        rows = []
        for c in cases:
            ours, z, ld = (times.get("BM_%s/%s" % (w, c)) for w in ("Ours", "Zlib", "Libdeflate"))
            if ours and z:
                rows.append("| %s | %.2f | %s |" % (c, z / ours, "%.2f" % (ld / ours) if ld else "-"))
        if rows:
            lines += ["", "Decoder speed relative to ours (above 1: ours is faster; "
                      "target: at least zlib's, aiming at libdeflate's):", "",
                      "| stream | zlib time / ours | libdeflate time / ours |",
                      "| --- | ---: | ---: |"] + rows
        if name == "bench_decrypt" and all(k in times for k in ("BM_LoadEncrypted", "BM_LoadPlain", "BM_InflateAll")):
            cost = times["BM_LoadEncrypted"] - times["BM_LoadPlain"]
            r = cost / times["BM_InflateAll"]
            lines += ["", "Decryption: loading the encrypted file costs %s more than loading its decrypted "
                      "copy, %.2fx the time of inflating every Flate stream once; target <= 1: %s." % (
                          fmt_time(cost), r, "met" if r <= 1 else "**missed**")]
        if name == "bench_writer" and "BM_Create" in times and "BM_Floor" in times:
            r = times["BM_Create"] / times["BM_Floor"]
            lines += ["", "Writer: the whole create takes %.2fx its floor (read, zlib-inflate "
                      "the content streams, write the booklet's bytes); target <= 2: %s." % (
                          r, "met" if r <= 2 else "**missed**")]
        if name == "bench_writer" and "BM_Booklet" in times and "BM_BookletPlacement" in times:
            r = times["BM_BookletPlacement"] / times["BM_Booklet"]
            lines += ["", "Placement options: the booklet with every one of them set takes %.2fx the "
                      "default booklet's time (target: within noise of 1)." % r]
        if name == "bench_writer" and "BM_BookletTrim" in times and "BM_BookletPrintShop" in times:
            r = times["BM_BookletPrintShop"] / times["BM_BookletTrim"]
            lines += ["", "Bleed and marks: the booklet placed by its trim boxes with 3 mm bleed and every "
                      "mark takes %.2fx the time of the same booklet without them (target: within noise "
                      "of 1)." % r]
    if not found:
        lines.append("")
        lines.append("No micro-benchmark binary was built.")
    lines.append("")
    return lines


def machine(load_start):
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    ram = "unknown"
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                ram = "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    except OSError:
        pass
    py = "/usr/bin/python3"
    versions = [
        ("compiler", sh(["c++", "--version"]).splitlines()[:1]),
        ("qpdf", sh(["qpdf", "--version"]).splitlines()[:1]),
        ("mutool", sh(["mutool", "-v"]).splitlines()[:1]),
        ("PyMuPDF", [sh([py, "-c", "import fitz; print(fitz.VersionBind)"])]),
        ("pikepdf", [sh([py, "-c", "import pikepdf; print(pikepdf.__version__)"])]),
        ("podofo", [l for l in sh(["podofoimpose"]).splitlines() if "Version" in l][:1]),
        ("pdfjam", sh(["pdfjam", "--version"]).splitlines()[:1]),
    ]
    rev = os.environ.get("BENCH_REVISION") or sh(
        ["git", "-C", os.path.dirname(os.path.abspath(__file__)), "describe", "--always", "--dirty"])
    lines = ["## Machine", "",
             "- saddlix revision %s, Release build" % (rev or "unknown"),
             "- %d logical CPUs (nproc), %s, %s RAM" % (os.cpu_count() or 0, cpu, ram),
             "- %s %s, %s" % (platform.system(), platform.release(),
                              sh(["sh", "-c", ". /etc/os-release && echo $PRETTY_NAME"])),
             "- load average (1 min) %.1f at the start, %.1f at the end: other work on the "
             "machine slows every program alike, as they alternate" % (load_start, os.getloadavg()[0])]
    for k, v in versions:
        if v and v[0]:
            lines.append("- %s: %s" % (k, v[0].strip()))
    lines.append("")
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--saddlix", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--runs-scaled", type=int, default=3)
    ap.add_argument("--quick-factor", type=int, default=3,
                    help="programs whose warm-up is under a second run this many times more")
    ap.add_argument("--slow", type=float, default=20.0,
                    help="a program whose warm-up takes longer runs once more only")
    ap.add_argument("--timeout", type=float, default=300.0)
    ap.add_argument("--skip-scaled", type=float, default=10.0,
                    help="skip the 16x input for programs slower than this on the 1x one")
    ap.add_argument("--timed", required=True, help="the launcher built from bench/timed.c")
    ap.add_argument("--keep", action="store_true", help="keep the outputs")
    ap.add_argument("--no-micro", action="store_true")
    ap.add_argument("--micro", default="bench_loader bench_inflate bench_writer bench_objects_to_copy bench_decrypt",
                    help='the micro-benchmark binaries to run, or "all"')
    ap.add_argument("--out", required=True)
    ap.add_argument("input", nargs="+", help="NAME=PATH=DESCRIPTION")
    args = ap.parse_args()

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    load_start = os.getloadavg()[0]
    tools = tools_for(args, here)
    all_m, descs = {}, {}
    for spec in args.input:
        name, path, desc = spec.split("=", 2)
        if not os.path.exists(path):
            log("input %s missing (%s), skipped" % (name, path))
            continue
        log("input %s" % name)
        smaller = all_m.get(name[:-4]) if name.endswith("-x16") else None
        all_m[name] = measure_input(args, name, path, tools, log, smaller)
        descs[name] = desc

    md = ["# Benchmark results", "",
          "Generated by bench/run on %s. Medians of alternating runs; whole processes; "
          "warm page cache." % time.strftime("%Y-%m-%d"), ""]
    md += targets(all_m, tools)
    md += ["## Per input", ""]
    for name, m in all_m.items():
        md += input_table(name, descs[name], m, tools)
    if not args.no_micro:
        log("micro-benchmarks")
        md += micro_benchmarks(args, log)
    md += machine(load_start)
    text = "\n".join(md) + "\n"
    with open(args.out, "w") as f:
        f.write(text)
    with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
        json.dump({n: {"pages": m["pages"], "bytes": m["bytes"],
                       "results": {k: {"walls": r.walls, "cpus": r.cpus, "rss": r.rss,
                                       "size": r.size, "error": r.error}
                                   for k, r in m["results"].items()}}
                   for n, m in all_m.items()}, f, indent=1)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
