# Writes Arrow IPC files with polars and pyarrow into a folder, with
# expected.json: for each readable file its column names and values as Python
# holds them (lists and byte strings as the display text a cell shows), and
# the list of files that must be refused.
import datetime
import decimal
import json
import os
import sys

import polars as pl
import pyarrow as pa
import pyarrow.ipc as ipc

out = sys.argv[1]
expected = {'readable': {}, 'refused': []}


def display(v):
    if v is None:
        return 'null'
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, str):
        return '"' + v.replace('\\', '\\\\').replace('"', '\\"') + '"'
    if isinstance(v, bytes):
        return 'b"' + ''.join('\\' + chr(c) if chr(c) in '"\\' else chr(c) if 32 <= c < 127 else '\\x%02x' % c
                              for c in v) + '"'
    return '[' + ', '.join(display(x) for x in v) + ']'


def python_values(table):
    cols = []
    for col in table.columns:
        vals = []
        for v in col.to_pylist():
            if isinstance(v, (bytes, list)):
                v = {'display': display(v)}
            vals.append(v)
        cols.append(vals)
    return cols


def note_readable(name):
    t = ipc.open_file(os.path.join(out, name)).read_all()
    expected['readable'][name] = {'names': t.schema.names, 'columns': python_values(t)}


frame = pl.DataFrame({
    'i': [1, None, 3],
    'f': [1.5, 2.0, None],
    's': ['x', '=1+1', None],
    'b': [True, False, None],
    'u32': pl.Series([1, 2, 4000000000], dtype=pl.UInt32),
    'i32': pl.Series([-1, 0, 2147483647], dtype=pl.Int32),
    'f32': pl.Series([0.5, None, -2.25], dtype=pl.Float32),
    'long': ['a' * 40, 'twelve bytes', 'thirteen byte'],
    'uni': ['Größe €', None, '日本語のテキストです'],
    'n': pl.Series([None, None, None], dtype=pl.Null),
    'l': [[1, 2], [3], None],
    'ls': [['a', 'long text past twelve'], [], None],
    'bin': [b'ab', b'\x00\xff"', None],
    '': [7, 8, 9],
})
for name, kwargs in [('polars_default.arrow', {}),
                     ('polars_lz4.arrow', {'compression': 'lz4'}),
                     ('polars_zstd.arrow', {'compression': 'zstd'}),
                     ('polars_oldest.arrow', {'compat_level': pl.CompatLevel.oldest()})]:
    frame.write_ipc(os.path.join(out, name), **kwargs)
    note_readable(name)

# Many rows of long texts: several data buffers for the views.
pl.DataFrame({'t': ['row %d ' % i + 'x' * 200 for i in range(20000)], 'n': list(range(20000))}).write_ipc(
    os.path.join(out, 'polars_many.arrow'))
note_readable('polars_many.arrow')

# pyarrow: three record batches of two rows over the other layouts.
schema = pa.schema([
    ('utf8', pa.utf8()), ('large_utf8', pa.large_utf8()), ('view', pa.string_view()),
    ('binary', pa.binary()), ('large_binary', pa.large_binary()), ('binary_view', pa.binary_view()),
    ('list', pa.list_(pa.int32())), ('large_list', pa.large_list(pa.utf8())), ('nested', pa.list_(pa.list_(pa.float64()))),
    ('int32', pa.int32()), ('int64', pa.int64()), ('uint32', pa.uint32()), ('uint64', pa.uint64()),
    ('float16', pa.float16()), ('float32', pa.float32()), ('float64', pa.float64()),
    ('bool', pa.bool_()), ('null', pa.null()),
])


def batch(k):
    rows = [2 * k, 2 * k + 1]
    return pa.record_batch([
        pa.array(['u%d' % r if r != 3 else None for r in rows], pa.utf8()),
        pa.array(['large %d' % r for r in rows], pa.large_utf8()),
        pa.array(['view number %d here' % r if r % 2 else 'v%d' % r for r in rows], pa.string_view()),
        pa.array([bytes([r, 65]) for r in rows], pa.binary()),
        pa.array([b'L' * r if r else None for r in rows], pa.large_binary()),
        pa.array([b'bytes view %d padding' % r for r in rows], pa.binary_view()),
        pa.array([list(range(r)) for r in rows], pa.list_(pa.int32())),
        pa.array([['x', None] if r == 1 else ['y%d' % r] for r in rows], pa.large_list(pa.utf8())),
        pa.array([[[0.5, r], []] for r in rows], pa.list_(pa.list_(pa.float64()))),
        pa.array([-2 ** 31 + r for r in rows], pa.int32()),
        pa.array([2 ** 53 + 2 * r if r != 4 else None for r in rows], pa.int64()),
        pa.array([4000000000 + r for r in rows], pa.uint32()),
        pa.array([2 ** 64 - 1 - r for r in rows], pa.uint64()),
        pa.array([0.5 * r for r in rows], pa.float16()),
        pa.array([0.25 + r for r in rows], pa.float32()),
        pa.array([1e300 * r for r in rows], pa.float64()),
        pa.array([r % 3 == 0 for r in rows], pa.bool_()),
        pa.array([None, None], pa.null()),
    ], schema=schema)


for name, compression in [('pyarrow_batches.arrow', None), ('pyarrow_zstd.arrow', 'zstd'), ('pyarrow_lz4.arrow', 'lz4')]:
    opts = ipc.IpcWriteOptions(compression=compression)
    with ipc.new_file(os.path.join(out, name), schema, options=opts) as w:
        for k in range(3):
            w.write_batch(batch(k))
    note_readable(name)

# Frames with a column of a type the reader does not take, beside a good one.
refused = {
    'date': pl.DataFrame({'ok': [1], 'x': [datetime.date(2024, 1, 1)]}),
    'int8': pl.DataFrame({'ok': [1], 'x': pl.Series([1], dtype=pl.Int8)}),
    'int16': pl.DataFrame({'ok': [1], 'x': pl.Series([1], dtype=pl.Int16)}),
    'categorical': pl.DataFrame({'ok': [1], 'x': pl.Series(['a'], dtype=pl.Categorical)}),
    'struct': pl.DataFrame({'ok': [1], 'x': [{'a': 1}]}),
    'decimal': pl.DataFrame({'ok': [1], 'x': [decimal.Decimal('1.5')]}),
    'duration': pl.DataFrame({'ok': [1], 'x': [datetime.timedelta(seconds=3)]}),
    'datetime': pl.DataFrame({'ok': [1], 'x': [datetime.datetime(2024, 1, 1, 12)]}),
    'time': pl.DataFrame({'ok': [1], 'x': [datetime.time(12, 30)]}),
}
for kind, df in refused.items():
    name = 'refused_polars_%s.arrow' % kind
    df.write_ipc(os.path.join(out, name))
    expected['refused'].append(name)
pa_refused = {
    'fixed_size_list': pa.array([[1, 2]], pa.list_(pa.int64(), 2)),
    'dictionary': pa.array(['a']).dictionary_encode(),
    'fixed_size_binary': pa.array([b'ab'], pa.binary(2)),
    'map': pa.array([[('k', 1)]], pa.map_(pa.utf8(), pa.int64())),
    'union': pa.UnionArray.from_sparse(pa.array([0], pa.int8()), [pa.array([1])]),
    'run_end_encoded': pa.RunEndEncodedArray.from_arrays(pa.array([1], pa.int32()), pa.array([5])),
    'list_view': pa.ListViewArray.from_arrays(pa.array([0], pa.int32()), pa.array([1], pa.int32()), pa.array([1])),
    'interval': pa.array([pa.MonthDayNano([1, 2, 3])], pa.month_day_nano_interval()),
    'list_of_date': pa.array([[datetime.date(2024, 1, 1)]], pa.list_(pa.date32())),
}
for kind, arr in pa_refused.items():
    name = 'refused_pyarrow_%s.arrow' % kind
    t = pa.table({'ok': pa.array([1], pa.int64()), 'x': arr})
    with ipc.new_file(os.path.join(out, name), t.schema) as w:
        w.write_table(t)
    expected['refused'].append(name)

# A zstd file whose first buffer declares 2^60 bytes, and one that declares one byte too few.
t = pa.table({'a': pa.array([1, 2, 3], pa.int64())})
for name, declared in [('bad_huge_zstd.arrow', 2 ** 60), ('bad_short_zstd.arrow', 23), ('bad_huge_lz4.arrow', 2 ** 60)]:
    codec = 'lz4' if 'lz4' in name else 'zstd'
    sink = pa.BufferOutputStream()
    with ipc.new_file(sink, t.schema, options=ipc.IpcWriteOptions(compression=codec)) as w:
        w.write_table(t)
    data = bytearray(sink.getvalue().to_pybytes())
    messages = ipc.MessageReader.open_stream(pa.BufferReader(pa.py_buffer(bytes(data[8:]))))
    messages.read_next_message()  # the schema
    body = messages.read_next_message().body.to_pybytes()
    # The first buffer (no validity) starts the body with its length: 3 int64 values.
    at = bytes(data).find(body)
    assert at > 0 and int.from_bytes(data[at:at + 8], 'little') == 24
    data[at:at + 8] = declared.to_bytes(8, 'little', signed=True)
    open(os.path.join(out, name), 'wb').write(bytes(data))
    expected['refused'].append(name)

# A good file cut in half.
whole = open(os.path.join(out, 'polars_default.arrow'), 'rb').read()
open(os.path.join(out, 'bad_half.arrow'), 'wb').write(whole[:len(whole) // 2])
expected['refused'].append('bad_half.arrow')

json.dump(expected, open(os.path.join(out, 'expected.json'), 'w'))
