#!/usr/bin/env python3
"""What the Python package adds to a booklet call.

    SADDLIX_LIBRARY=build/libsaddlix.so bench/python_call.py [--rounds N]

Makes the booklet of a one-page document over and over, alternately through
saddlix.create() and through saddlix_create_report() called directly with a
ready options object and ready byte paths (the C call, plus the few hundred
nanoseconds of one ctypes transition), and prints the median and the 90th
percentile of each and of their difference. The package's promise is at
most 5 ms over the C call.

Needs pikepdf for the one-page document. This is a measurement, not a test.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python" / "src"))

import saddlix  # noqa: E402
from saddlix import _native  # noqa: E402


def one_page(directory: Path) -> Path:
    import pikepdf

    path = directory / "one.pdf"
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    pdf.save(path, static_id=True)
    return path


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=500)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        src = one_page(work)
        lib = _native.lib
        opts = lib.saddlix_options_new()
        lib.saddlix_options_set(opts, b"content", b"kept")  # create()'s default
        raw_src, raw_dst = os.fsencode(src), os.fsencode(work / "c.pdf")
        report = _native.CReport(size=ctypes.sizeof(_native.CReport))

        def c_call() -> None:
            if not lib.saddlix_create_report(raw_src, raw_dst, opts, ctypes.byref(report)):
                raise RuntimeError(lib.saddlix_last_error())

        def python_call() -> None:
            saddlix.create(src, work / "py.pdf")

        for _ in range(20):  # warm the file cache and the allocator
            c_call()
            python_call()
        c_times, py_times = [], []
        for _ in range(args.rounds):
            t0 = time.perf_counter()
            c_call()
            t1 = time.perf_counter()
            python_call()
            t2 = time.perf_counter()
            c_times.append(t1 - t0)
            py_times.append(t2 - t1)
        lib.saddlix_options_free(opts)
        assert (work / "c.pdf").read_bytes() == (work / "py.pdf").read_bytes()

    def ms(values, q):
        return statistics.quantiles(values, n=10)[8] * 1e3 if q == 90 else statistics.median(values) * 1e3

    diffs = [p - c for p, c in zip(py_times, c_times)]
    print(f"one-page booklet, {args.rounds} rounds each, library {_native.library_path()}")
    print(f"{'':22} {'median ms':>10} {'p90 ms':>10}")
    for label, values in (("C call", c_times), ("saddlix.create()", py_times), ("difference", diffs)):
        print(f"{label:22} {ms(values, 50):10.4f} {ms(values, 90):10.4f}")
    overhead = ms(diffs, 50)
    print(f"Python overhead: {overhead * 1e3:.1f} us per call (budget 5 ms)")
    return 0 if overhead <= 5.0 else 1


if __name__ == "__main__":
    sys.exit(main())
