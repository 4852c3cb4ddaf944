"""Reads recorded and live audio/video streams (DHAV, JFAV, start-code and
AVI) into frames, with the library's own handle (`Parser`) and with the
command-line tool's model of a whole recording (`info`, `frames`,
`frames_table`). `kelvara.dask` scans many recordings on a Dask cluster."""

from ._errors import FormatError
from ._files import LeftOutWarning, frames, frames_table, info
from ._kelvara import Frame, Parser

STREAM_TYPE_AUTO = 0
STREAM_TYPE_STARTCODE = 4
STREAM_TYPE_STARTCODE_TENTATIVE = 6
STREAM_TYPE_DHAV = 8
STREAM_TYPE_JFAV = 10
STREAM_TYPE_AVI = 11

__all__ = ["FormatError", "Frame", "LeftOutWarning", "Parser", "frames", "frames_table", "info"]
__version__ = "1.0.0"
