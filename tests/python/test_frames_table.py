"""kelvara.frames_table, gathered by columns, against a table built from the
rows of kelvara.frames one by one: the same columns in the same order, the
same dtypes and the same values, missing cells included."""

import io

import pandas
import pytest

import kelvara
from conftest import sample, write_cut, write_spoiled, write_truncated, write_two_channels


def _inserted_zeros(path):
    """4096 zero bytes between two frames and one head's bytes flipped."""
    data = bytearray(sample("camera.dav").read_bytes())
    rows = list(kelvara.frames(sample("camera.dav")))
    flipped = rows[120]["offset"]
    data[flipped + 9] ^= 0x5A
    inserted = rows[60]["offset"]
    path.write_bytes(bytes(data[:inserted] + bytes(4096) + data[inserted:]))
    return path


def _spoiled_late(path):
    """The sample three times over, one head's checksum spoiled far in: the
    columns of a dropped record are first set after a thousand rows."""
    data = bytearray(sample("camera.dav").read_bytes() * 3)
    path.write_bytes(bytes(data))
    late = list(kelvara.frames(path))[1000]["offset"]
    data[late + 23] ^= 0xFF
    path.write_bytes(bytes(data))
    return path


def _avi_with_a_hole(path):
    data = sample("camera.avi").read_bytes()
    path.write_bytes(data[:40000] + data[47000:])
    return path


def _from_rows(path, **options):
    return pandas.DataFrame.from_records(list(kelvara.frames(path, **options))).convert_dtypes()


@pytest.mark.parametrize("make, options", [
    (write_cut, {}),
    (write_truncated, {"chunk": 4096}),
    (write_spoiled, {}),
    (_spoiled_late, {}),
    (_inserted_zeros, {"chunk": 1000}),
    (write_two_channels, {"channel": 1, "tz": "+02:00"}),
    (lambda path: sample("camera.avi"), {"from_": "60", "to": "70"}),  # no row at all
    (_avi_with_a_hole, {}),
    (lambda path: sample("camera.avi"), {"from_": "2", "to": "5"}),
    (lambda path: sample("camera-jfav.dav"), {"keyframes": True}),
    (lambda path: sample("startcode-v1.bin"), {"variant": 1}),
    (lambda path: sample("startcode-v0.bin"), {"startcode": True, "chunk": 1}),
])
def test_the_table_is_the_rows_as_a_table(tmp_path, make, options):
    path = make(tmp_path / "input")
    table = kelvara.frames_table(path, **options)
    pandas.testing.assert_frame_equal(table, _from_rows(path, **options))


def test_damaged_rows_keep_their_missing_cells(tmp_path):
    """The spoiled heads' rows set neither a time nor a codec; the other
    rows set no reason."""
    table = kelvara.frames_table(write_spoiled(tmp_path / "spoiled.dav"))
    dropped = table[table["dropped"]]
    assert dropped["index"].tolist() == [20, 21, 22]
    assert dropped["time"].isna().all() and dropped["codec"].isna().all() and dropped["reason"].notna().all()
    assert table.loc[~table["dropped"], "reason"].isna().all()


def test_an_open_file_gives_the_table_of_its_path():
    expected = kelvara.frames_table(sample("camera.avi"))
    with io.BytesIO(sample("camera.avi").read_bytes()) as stream:
        pandas.testing.assert_frame_equal(kelvara.frames_table(stream), expected)


def test_the_table_raises_what_frames_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        kelvara.frames_table(tmp_path / "missing.dav")
    with pytest.raises(ValueError):
        kelvara.frames_table(sample("camera.avi"), from_="2024-05-10T12:30")
