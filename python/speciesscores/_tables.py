"""Tables as the pipeline takes them: pandas DataFrames or NumPy arrays
into pieces of columns (views where the layout allows), names and site
names, and every fault refused with its place, as the command line refuses
the same table written to a file."""

from __future__ import annotations

import re
from dataclasses import dataclass

import numpy as np
import pandas as pd

from . import _core

# What R and pandas read as a number, as the command line does: a sign,
# digits with a decimal point, an exponent; blanks around it.
_NUMBER = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*\Z")


@dataclass
class Table:
    pieces: list  # 2-D arrays of consecutive columns, n rows each
    names: list  # the columns' names as text, for the pipeline's messages
    columns: object  # the columns as given, for the results' labels
    sites: list | None  # site names when the table sets them
    index: pd.Index  # the rows' labels for the results
    n: int


def _numbered(count, prefix=""):
    return [f"{prefix}{i}" for i in range(1, count + 1)]


def _automatic(index):
    # pandas' default 0, 1, ... names no sites, as R's automatic row names.
    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1 and index.name is None


def _site_names(frame):
    if _automatic(frame.index):
        return None
    return [str(label) for label in frame.index]


def _numeric_kind(dtype):
    # What the binding reads in place: integers, float32 and float64.
    return isinstance(dtype, np.dtype) and dtype.kind in "fiu" and dtype.itemsize in (1, 2, 4, 8) and not (
        dtype.kind == "f" and dtype.itemsize < 4
    )


def _readable(array):
    # Other widths and byte orders are converted once, here.
    if _numeric_kind(array.dtype) and array.dtype.isnative:
        return array
    return array.astype(np.float64)


def _check_unique(names, what, kind):
    seen = {}
    for position, name in enumerate(names, start=1):
        if name in seen:
            raise ValueError(f"{what}: the {kind} '{name}' names columns {seen[name]} and {position}; names must differ")
        seen[name] = position


def _array_pieces(array, what):
    if array.ndim != 2:
        raise ValueError(f"{what}: expected a 2-D array (sites x columns), found {array.ndim} dimensions")
    if array.dtype.kind not in "fiu":
        raise ValueError(f"{what}: expected an array of numbers, found dtype {array.dtype}")
    return [_readable(array)]


def _frame_pieces(frame, what):
    # Runs of columns of one NumPy dtype go over as one view each; only
    # pandas' nullable types are converted here, their missing values to
    # NaN so that they are refused with their place like any other.
    pieces, start = [], 0
    dtypes = list(frame.dtypes)
    for j, dtype in enumerate(dtypes):
        name = str(frame.columns[j])
        if isinstance(dtype, np.dtype):
            if dtype.kind not in "fiu":
                raise ValueError(f"{what}: column '{name}' is not numeric (dtype {dtype})")
        elif not pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype):
            raise ValueError(f"{what}: column '{name}' is not numeric (dtype {dtype})")
    while start < len(dtypes):
        end = start + 1
        while end < len(dtypes) and dtypes[end] == dtypes[start]:
            end += 1
        block = frame.iloc[:, start:end]
        if isinstance(dtypes[start], np.dtype):
            pieces.append(_readable(block.to_numpy()))
        else:
            pieces.append(block.to_numpy(dtype=np.float64, na_value=np.nan))
        start = end
    return pieces


def numeric_table(x, what, prefix="", kind="column"):
    """A table of numbers: its pieces, names and sites."""
    if isinstance(x, pd.Series):
        x = x.to_frame()
    if isinstance(x, pd.DataFrame):
        pieces = _frame_pieces(x, what)
        names = [str(c) for c in x.columns]
        table = Table(pieces, names, x.columns, _site_names(x), x.index, len(x.index))
    elif isinstance(x, np.ndarray):
        pieces = _array_pieces(x, what)
        names = _numbered(x.shape[1], prefix)
        table = Table(pieces, names, pd.Index(names), None, pd.Index(_numbered(x.shape[0])), x.shape[0])
    else:
        raise ValueError(f"{what}: expected a pandas DataFrame or a NumPy array, found {type(x).__name__}")
    if not names:
        raise ValueError(f"{what} has no column")
    _check_unique(names, what, kind)
    return table


def _factor_text(value):
    # A number read as a factor by its text, as pandas' to_csv writes it.
    return str(value.item() if isinstance(value, np.generic) else value)


def _object_column(column, name, as_factor, what):
    texts = []
    for row, value in enumerate(column, start=1):
        if isinstance(value, str):
            texts.append(value)
        elif value is None or (isinstance(value, float) and np.isnan(value)) or value is pd.NA:
            raise ValueError(f"{what}: row {row}, column '{name}': a missing value where a value belongs")
        else:
            raise ValueError(f"{what}: row {row}, column '{name}': {value!r} is neither text nor a category")
    if not as_factor and all(_NUMBER.match(text) for text in texts):
        raise ValueError(
            f"{what}: column '{name}' holds numbers written as text; convert it (pandas.to_numeric), "
            f"or name it in factors= to read its texts as levels"
        )
    return texts


def _frame_columns(frame, factors, what):
    columns = []
    for j in range(frame.shape[1]):
        name = str(frame.columns[j])
        column = frame.iloc[:, j]
        dtype = column.dtype
        as_factor = name in factors
        if isinstance(dtype, pd.CategoricalDtype):
            missing = np.flatnonzero(column.isna().to_numpy())
            if missing.size:
                raise ValueError(f"{what}: row {missing[0] + 1}, column '{name}': a missing value where a value belongs")
            columns.append((name, True, [_factor_text(v) for v in column]))
        elif dtype == object or isinstance(dtype, pd.StringDtype):
            columns.append((name, True, _object_column(column, name, as_factor, what)))
        elif pd.api.types.is_bool_dtype(dtype):
            if column.isna().any():
                row = int(np.flatnonzero(column.isna().to_numpy())[0]) + 1
                raise ValueError(f"{what}: row {row}, column '{name}': a missing value where a value belongs")
            columns.append((name, True, [str(bool(v)) for v in column]))
        elif pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_complex_dtype(dtype):
            values = column.to_numpy(dtype=np.float64, na_value=np.nan)
            _check_finite(values, name, what)
            if as_factor:
                columns.append((name, True, [_factor_text(v) for v in column.to_numpy()]))
            else:
                columns.append((name, False, values))
        else:
            raise ValueError(f"{what}: column '{name}' is of dtype {dtype}; expected numbers, text or categories")
    return columns


def _check_finite(values, name, what):
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size:
        value = values[bad[0]]
        kind = "NaN" if np.isnan(value) else ("inf" if value > 0 else "-inf")
        raise ValueError(f"{what}: row {bad[0] + 1}, column '{name}': {kind} where a number belongs")


@dataclass
class Explanatory:
    frame: pd.DataFrame  # its columns, as given or made of an array
    names: list  # the columns' names as text
    sites: list | None
    index: pd.Index
    n: int
    what: str


def explanatory_frame(x, what="env", prefix="V"):
    """The explanatory table's columns, names and sites, before its
    columns are read: numbers, or factors of texts. An array's columns
    are PREFIX1, PREFIX2, ..."""
    if isinstance(x, pd.Series):
        x = x.to_frame()
    if isinstance(x, pd.DataFrame):
        names = [str(c) for c in x.columns]
        sites, index, n = _site_names(x), x.index, len(x.index)
    elif isinstance(x, np.ndarray):
        if x.ndim != 2:
            raise ValueError(f"{what}: expected a 2-D array (sites x variables), found {x.ndim} dimensions")
        if x.dtype.kind not in "fiu":
            raise ValueError(f"{what}: a NumPy array holds numbers here; a DataFrame holds text or categories")
        names = [f"{prefix}{j}" for j in range(1, x.shape[1] + 1)]
        x = pd.DataFrame(x, columns=names, copy=False)
        sites, index, n = None, pd.Index(_numbered(x.shape[0])), x.shape[0]
    else:
        raise ValueError(f"{what}: expected a pandas DataFrame or a NumPy array, found {type(x).__name__}")
    if not names:
        raise ValueError(f"{what}: no explanatory variable")
    _check_unique(names, what, "variable")
    return Explanatory(x, names, sites, index, n, what)


def explanatory_columns(table, factors):
    """The columns as the pipeline takes them; `factors` are names of
    numeric columns of this table to read as factors."""
    return _frame_columns(table.frame, factors, table.what)


def explanatory_table(x, factors, what="env"):
    """The explanatory columns: numbers, or factors of texts; their sites."""
    factors = factor_names(factors)
    table = explanatory_frame(x, what)
    for factor in factors:
        if factor not in table.names:
            raise ValueError(f"factors: there is no column '{factor}' in {what}")
    return explanatory_columns(table, factors), table.sites, table.index, table.n


def factor_names(factors):
    return [] if factors is None else ([factors] if isinstance(factors, str) else list(factors))


def code_column(codes, what, n):
    """A column of the sites' codes (blocks, plots) given as an array, a
    Series or a list: read as an explanatory column is (texts and
    categories as factors, numbers as numbers), and its sites when a
    Series names them."""
    if isinstance(codes, pd.Series):
        frame = codes.to_frame(name=what)
    else:
        values = np.asarray(codes)
        if values.dtype.kind == "U":  # a list of texts
            values = values.astype(object)
        if values.ndim != 1:
            raise ValueError(f"{what}: expected a column name, or a code a site (a 1-D array, Series or list)")
        frame = pd.DataFrame({what: values})
    if len(frame.index) != n:
        raise ValueError(f"{what}: {len(frame.index)} codes for {n} sites")
    return _frame_columns(frame, [], what)[0], _site_names(frame)


def distance_matrix(x):
    """The sites' distances, refused with their place unless the matrix is
    square, names its columns as its rows, and is symmetric with a zero
    diagonal and no negative or missing distance, as the command line
    refuses a file of them: the doubles in Fortran order, and its sites."""
    what = "distances"
    if isinstance(x, pd.DataFrame):
        table = numeric_table(x, what)
        rows, columns = len(x.index), len(x.columns)
        sites = _site_names(x)
        values = x.to_numpy(dtype=np.float64, na_value=np.nan)
    elif isinstance(x, np.ndarray):
        if x.ndim != 2 or x.dtype.kind not in "fiu":
            raise ValueError(f"{what}: expected a 2-D array of numbers, sites x sites")
        rows, columns = x.shape
        sites = None
        values = x.astype(np.float64)
        table = None
    else:
        raise ValueError(f"{what}: expected a pandas DataFrame or a NumPy array, found {type(x).__name__}")
    if rows != columns:
        raise ValueError(f"{what}: a distance matrix is square, but this one has {rows} rows and {columns} columns")
    names = table.names if table is not None else [str(i) for i in range(1, rows + 1)]
    if sites is not None:
        for c, (column, row) in enumerate(zip(names, sites), start=1):
            if column != row:
                raise ValueError(f"{what}: column {c} is '{column}' where row {c} is '{row}': "
                                 f"a distance matrix names its columns as its rows")
    bad = np.argwhere(~np.isfinite(values))
    if bad.size:
        r, c = bad[0]
        value = values[r, c]
        kind = "NaN" if np.isnan(value) else ("inf" if value > 0 else "-inf")
        raise ValueError(f"{what}: row {r + 1}, column '{names[c]}': {kind} where a number belongs")
    diagonal = np.flatnonzero(np.diagonal(values) != 0.0)
    if diagonal.size:
        r = diagonal[0]
        raise ValueError(f"{what}: row {r + 1}: the distance of '{names[r]}' to itself is not 0")
    negative = np.argwhere(values < 0.0)
    if negative.size:
        r, c = negative[0]
        raise ValueError(f"{what}: row {r + 1}, column '{names[c]}': a negative distance; distances are never negative")
    asymmetric = np.argwhere(values != values.T)
    if asymmetric.size:
        r, c = asymmetric[0]
        raise ValueError(f"{what}: row {r + 1}, column {c + 1} differs from row {c + 1}, column {r + 1}: "
                         f"a distance matrix is symmetric")
    return np.asfortranarray(values), sites, rows


def check_sites(species_n, species_sites, other_n, other_sites, other, reference="species"):
    """The two tables hold the same sites, in the same order."""
    if species_n != other_n:
        raise ValueError(f"{reference} has {species_n} sites, {other} has {other_n}")
    if species_sites is None or other_sites is None:
        return
    mismatch = _core.site_mismatch(species_sites, other_sites)
    if mismatch is None:
        return
    row, same_names = mismatch
    why = "the tables list their sites in different orders" if same_names else "the tables hold different sites"
    raise ValueError(
        f"{other}: row {row + 1} is site '{other_sites[row]}' where {reference} has '{species_sites[row]}': {why}"
    )


def thread_count(threads):
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError("threads: expected a whole number of at least 1, or None")
    return int(threads)
