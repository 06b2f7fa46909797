"""Booklets on several Python threads at once: the GIL is released while the
library works, outputs are those of serial calls, and each thread reads its
own error."""

from __future__ import annotations

import os
import threading
from pathlib import Path
from typing import Dict, List, Tuple

import saddlix

from conftest import CORPUS, SAMPLE

THREADS = 8
ROUNDS = 3

# (input, keywords): different documents and options on each thread.
JOBS: List[Tuple[Path, Dict]] = [
    (SAMPLE, {}),
    (SAMPLE, dict(sheet="a5", binding="right")),
    (CORPUS / "gs-17.pdf", dict(signature=2)),
    (CORPUS / "cairo-mixed.pdf", dict(sheet="a3", content="decoded")),
    (CORPUS / "q-objstm.pdf", dict(duplex="long")),
    (CORPUS / "rl-dct.pdf", dict(margin="5mm")),
    (CORPUS / "groff-6.pdf", dict(sides="front")),
    (CORPUS / "q-linearized.pdf", dict(sheet="letter")),
]


def test_eight_threads_make_the_serial_booklets(tmp_path: Path) -> None:
    serial = {}
    for i, (src, keywords) in enumerate(JOBS):
        report = saddlix.create(src, tmp_path / f"serial-{i}.pdf", **keywords)
        serial[i] = (report, (tmp_path / f"serial-{i}.pdf").read_bytes())

    start = threading.Barrier(THREADS)
    problems: List[str] = []
    done = [0] * THREADS

    def work(t: int) -> None:
        mine = tmp_path / f"thread-{t}"
        mine.mkdir()
        start.wait()
        for r in range(ROUNDS):
            i = (t + r) % len(JOBS)
            src, keywords = JOBS[i]
            report = saddlix.create(src, mine / "out.pdf", **keywords)
            if (report, (mine / "out.pdf").read_bytes()) != serial[i]:
                problems.append(f"thread {t} round {r}: job {i} differs from the serial booklet")
            # Each thread's failures name its own file and raise its own type.
            missing = mine / f"missing-{t}-{r}.pdf"
            try:
                saddlix.create(missing, mine / "never.pdf")
            except FileNotFoundError as e:
                if str(e) != f"cannot open {missing}: No such file or directory" or e.filename != missing:
                    problems.append(f"thread {t}: got another thread's message {e!s}")
            try:
                saddlix.create(src, mine / "never.pdf", **{f"opt_{t}_{r}": 1})
            except saddlix.OptionError as e:
                if str(e) != f"unknown option 'opt-{t}-{r}'":
                    problems.append(f"thread {t}: got another thread's message {e!s}")
            if saddlix.page_count(src) != report.input_pages:
                problems.append(f"thread {t}: page count of {src.name} differs")
        done[t] = ROUNDS

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert problems == []
    assert done == [ROUNDS] * THREADS


def test_the_gil_is_released_during_a_call(tmp_path: Path) -> None:
    # The library blocks in fopen() on a pipe until someone opens it for
    # writing. Only this thread can do that, and only if the call on the
    # other thread has let go of the GIL; otherwise both wait for ever.
    pipe = tmp_path / "pipe.pdf"
    os.mkfifo(pipe)
    outcome: List[BaseException] = []

    def count() -> None:
        try:
            saddlix.page_count(pipe)
        except saddlix.Error as e:
            outcome.append(e)

    reader = threading.Thread(target=count, daemon=True)
    reader.start()
    # Blocks until the library has the pipe open for reading.
    os.close(os.open(pipe, os.O_WRONLY))
    reader.join(timeout=120)  # a guard against a hang, not a measure
    assert not reader.is_alive()
    # A pipe cannot be measured, so the library refuses it: the refusal shows
    # that the call ran to its end on its own thread.
    assert len(outcome) == 1 and str(pipe) in str(outcome[0])
