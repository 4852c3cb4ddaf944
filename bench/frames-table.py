#!/usr/bin/env python3
"""kelvara.frames_table against pandas.read_csv over `kelvara frames --csv`
of the same recording, in one run: the time of each (median of alternating
repetitions, the file and the CSV text in the page cache), and the peak memory
of building the table, in a fresh interpreter, against the table's own size.

    bench/frames-table.py [BUILD_DIR] [REPEATS]

BUILD_DIR is a build with the Python package (default build/native); the
recording is the DHAV sample repeated REPEATS times (default 281, about
112,000 rows), written into a temporary folder. Add --rows to also time the
table built from the rows of kelvara.frames one by one (the way before the
columns)."""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]

# Run in a fresh interpreter, so that the peaks are those of building one table.
MEMORY_PROBE = r"""
import sys, tracemalloc
import numpy, pandas
import kelvara

def own_size(table):
    # The arrays' buffers and masks, plus each distinct text object once:
    # what the table holds, however many rows refer to one text.
    size = int(table.memory_usage(index=True, deep=False).sum())
    seen = set()
    for column in table.columns:
        if table[column].dtype == "string":
            for text in table[column].array._ndarray:
                if isinstance(text, str) and id(text) not in seen:
                    seen.add(id(text))
                    size += sys.getsizeof(text)
    return size

def resident():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

# The peak so far is set back to the resident set of now (Linux 4.0 and later).
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = resident()
tracemalloc.start()
if sys.argv[2] == "reading":
    # The reading alone, which keeps nothing per frame: what the reader's
    # window of the mapped file adds to the resident set.
    kelvara.info(sys.argv[1])
    table = pandas.DataFrame({"index": [0]})
elif sys.argv[2] == "columns":
    table = kelvara.frames_table(sys.argv[1])
else:
    table = pandas.DataFrame.from_records(list(kelvara.frames(sys.argv[1]))).convert_dtypes()
traced = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
after = resident()
print(len(table), own_size(table), int(table.memory_usage(index=True, deep=True).sum()), traced, after - before)
"""


def median_seconds(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = pathlib.Path(arguments[0] if arguments else "build/native").resolve()
    repeats = int(arguments[1]) if len(arguments) > 1 else 281
    with_rows = "--rows" in sys.argv
    tool = build / "bin" / "kelvara"
    sys.path.insert(0, str(build / "python"))
    import pandas
    import kelvara

    with tempfile.TemporaryDirectory() as work:
        recording = pathlib.Path(work) / "camera.dav"
        recording.write_bytes((ROOT / "samples" / "camera.dav").read_bytes() * repeats)
        csv = pathlib.Path(work) / "frames.csv"
        with open(csv, "wb") as out:
            subprocess.run([str(tool), "frames", "--csv", "--no-progress", str(recording)], stdout=out, check=True)

        # Alternating rounds of each, so that both see the same machine.
        columns_times, csv_times, rows_times = [], [], []
        for _ in range(7):
            columns_times.append(median_seconds(lambda: kelvara.frames_table(recording), 1))
            csv_times.append(median_seconds(lambda: pandas.read_csv(csv), 1))
            if with_rows:
                rows_times.append(median_seconds(
                    lambda: pandas.DataFrame.from_records(list(kelvara.frames(recording))).convert_dtypes(), 1))
        table_seconds, csv_seconds = statistics.median(columns_times), statistics.median(csv_times)
        recording_bytes, csv_bytes = recording.stat().st_size, csv.stat().st_size

        environment = dict(os.environ, PYTHONPATH=str(build / "python"))
        ways = ["reading", "columns"] + (["rows"] if with_rows else [])
        peaks = {}
        for way in ways:
            done = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(recording), way], capture_output=True,
                                  text=True, env=environment, check=True)
            peaks[way] = list(map(int, done.stdout.split()))

    rows, own, deep, traced, resident = peaks["columns"]
    print("recording: %.0f MB, %d rows; CSV text %.1f MB" % (recording_bytes / 1e6, rows, csv_bytes / 1e6))
    print("%-40s %8.3f s" % ("pandas.read_csv(frames --csv)", csv_seconds))
    print("%-40s %8.3f s   %.2f times as fast (target: at least 2)" % ("kelvara.frames_table", table_seconds,
                                                                       csv_seconds / table_seconds))
    if with_rows:
        print("%-40s %8.3f s" % ("table from the rows of kelvara.frames", statistics.median(rows_times)))
    reading = peaks["reading"][4]
    print("the reading alone (kelvara.info) grew the resident set by %.1f MB" % (reading / 1e6))
    for way in ways[1:]:
        rows, own, deep, traced, resident = peaks[way]
        print("%-8s table %6.1f MB (pandas' deep count %6.1f MB); peak traced %6.1f MB (%.2f of the table), "
              "resident set grew %6.1f MB (%.2f of the table; %.2f beyond the reading's)"
              % (way, own / 1e6, deep / 1e6, traced / 1e6, traced / own, resident / 1e6, resident / own,
                 (resident - reading) / own))


if __name__ == "__main__":
    main()
