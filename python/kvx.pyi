"""Stratigraphic diagram files (.KVX, versions 1.10 to @KVX_CURRENT_FORMAT@) in numpy and pandas."""

import os
from typing import Any, Literal, NamedTuple, Sequence, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str
current_version: float

class FormatError(ValueError):
    """Not a diagram file, too old, or cut inside a record (then offset, section, record say where)."""

    offset: int | None
    section: str | None
    record: str | None

class LipdError(ValueError):
    problems: list[str]

class Variable(NamedTuple):
    code: str
    name: str
    column: str
    entries: int

class Picture:
    """kvxplot's picture of a file, made by Diagram.plot(); a notebook shows it."""

    @property
    def svg(self) -> str:
        """The SVG document, as kvxplot writes it with the same options."""
    def save(self, path: _Path) -> None:
        """Write the SVG document into a file; never over a diagram file (FileExistsError)."""
    def _repr_svg_(self) -> str: ...
    def _repr_html_(self) -> str: ...
    def _repr_mimebundle_(self, include: Any = None, exclude: Any = None) -> dict[str, str]: ...

class Diagram:
    """The content of a diagram file, made by kvx.read()."""

    @property
    def version(self) -> float: ...
    @property
    def complete(self) -> bool: ...
    @property
    def counts(self) -> dict[str, int]: ...
    @property
    def layouts(self) -> dict[str, str]: ...
    @property
    def values(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def flags(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    @property
    def levels(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def level_names(self) -> list[str]: ...
    @property
    def variables(self) -> list[Variable]: ...
    @property
    def data(self) -> Any:
        """A pandas.DataFrame over .values (no copy)."""
    def long(self) -> Any:
        """A pandas.DataFrame, one row per data entry (kvxdump --csv=long)."""
    @property
    def zones(self) -> Any: ...
    @property
    def dates(self) -> Any: ...
    @property
    def lithology(self) -> Any: ...
    @property
    def groups(self) -> Any: ...
    def to_dict(self) -> dict[str, Any]:
        """kvxdump's JSON document of the file."""
    def to_lipd(
        self,
        path: _Path,
        meta: dict[str, Any] | _Path | None = None,
        *,
        check: bool = False,
        dataset: str | None = None,
        site: str | None = None,
        latitude: float | None = None,
        longitude: float | None = None,
        elevation: float | None = None,
        archive: str | None = None,
        depth_unit: str | None = None,
        kind: str | None = None,
        units: str | None = None,
        kinds: dict[str, str] | None = None,
        units_by_code: dict[str, str] | None = None,
    ) -> Any:
        """The file exported as LiPD into path, as kvxdump --lipd exports it; with check=True, the problems."""
    def plot(
        self,
        *,
        style: Literal["area", "line", "bars"] = "area",
        exaggerate: float = 5.0,
        dendrogram: bool = False,
        italic: bool = False,
        width: float | None = None,
        height: float | None = None,
    ) -> Picture:
        """kvxplot's picture of the file with kvxplot's options."""
    def _repr_svg_(self) -> str | None:
        """kvxplot's picture of the file, without its XML declaration."""
    def _repr_html_(self) -> str | None:
        """The same picture inline in HTML."""
    def _repr_mimebundle_(self, include: Any = None, exclude: Any = None) -> dict[str, str] | None: ...
    def __buffer__(self, flags: int) -> memoryview: ...

def read(path: _Path, encoding: str = "cp437", partial: bool = False) -> Diagram: ...
def check(paths: _Path | Sequence[_Path], drop_trailing: bool = False) -> list[dict[str, Any]]: ...
def convert(path: _Path, drop_trailing: bool = False, keep_time: bool = False) -> None: ...
