#!/usr/bin/env python3
"""Reads every value of an .xlsx with one peer reader, a few times in this process;
prints each time, the median and the process's peak working set.

    python3 bench/peers/load_readers.py calamine|openpyxl FILE [runs]"""
import resource, sys, time


def read_calamine(path):
    from python_calamine import CalamineWorkbook
    wb = CalamineWorkbook.from_path(path)
    cells = 0
    for name in wb.sheet_names:
        for row in wb.get_sheet_by_name(name).to_python(skip_empty_area=False):
            cells += len(row)
    return cells


def read_openpyxl(path):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    cells = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            cells += len(row)
    wb.close()
    return cells


def main():
    reader = {"calamine": read_calamine, "openpyxl": read_openpyxl}[sys.argv[1]]
    path = sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    times = []
    for i in range(runs):
        t = time.perf_counter()
        cells = reader(path)
        ms = (time.perf_counter() - t) * 1000
        times.append(ms)
        print(f"run {i + 1}: {ms:.1f} ms")
    times.sort()
    print(f"cells: {cells}")
    print(f"median: {times[len(times) // 2]:.1f} ms")
    print(f"peak: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f} MB")


if __name__ == "__main__":
    main()
