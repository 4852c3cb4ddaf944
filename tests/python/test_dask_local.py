"""kelvara.dask on Dask's own schedulers, without a cluster (this module runs
after the cluster of test_dask.py has closed)."""

import pandas
import pytest

pytest.importorskip("dask.dataframe")

import kelvara
import kelvara.dask
from conftest import write_clean, write_cut, write_garbage


@pytest.fixture()
def paths(tmp_path):
    return [str(write_clean(tmp_path / "a.dav")), str(write_cut(tmp_path / "b.dav")),
            str(write_clean(tmp_path / "c.dav", repeats=2)), str(write_garbage(tmp_path / "d.bin")),
            str(tmp_path / "missing.dav")]


@pytest.mark.parametrize("scheduler, files_per_task", [("threads", 2), ("single-threaded", None)])
def test_scan_runs_on_the_local_schedulers(paths, scheduler, files_per_task):
    table = kelvara.dask.scan(paths, files_per_task=files_per_task).compute(scheduler=scheduler)
    assert table["path"].tolist() == paths
    for path, row in zip(paths[:3], table.itertuples()):
        assert row.frames == kelvara.info(path)["records"]
    assert table["error"][:3].isna().all() and table["error"][3:].notna().all()
    assert pandas.isna(table["frames"].iloc[4])


def test_findings_run_on_the_threads_scheduler(paths):
    table = kelvara.dask.findings(paths).compute(scheduler="threads")
    assert set(table["path"]) == {paths[1], paths[2]}
    assert set(table["kind"]) == {"dropped", "sequence_break", "time_jump"}


def test_scan_of_no_paths_is_empty():
    table = kelvara.dask.scan([]).compute(scheduler="single-threaded")
    assert table.empty and list(table.columns)[:3] == ["path", "format", "stream_type"]
