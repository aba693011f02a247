#!/usr/bin/env python3
"""Moves the flat files of src/files, src/formula and src/model (and their tests) into
topic sub-folders, renames the files and identifiers listed in renames.txt, and rewrites
every include and path mention to match.

Usage: move_tree.py CHECKOUT [--dry-run]

Run it once on a clean checkout (no uncommitted changes); it uses `git mv`, so the moves
show as renames. Running it again changes nothing. Files it has no place for stay where
they are and are listed at the end, as are words the renames table did not cover.

Steps:
  1. plan: every flat .cpp/.h of the moved libraries gets a new path (MOVES, then RULES);
     every flat test of their suites follows the source it is named after (TEST_MOVES,
     then the longest source stem that starts its name); a test header follows its
     includers when they all go to one folder, else it stays at the top of its suite
  2. git mv
  3. rewrite: include paths, repository paths and renamed file names in src, tests,
     bench, docs, cmake, scripts and the top-level .md and CMake files
  4. renames.txt: identifiers (word-bounded, everywhere), plain names per file (code
     only), comment phrases (C++ comments only)
  5. build files: qx_test_suite collects test sub-folders; the layering check learns the
     topic folders
  6. report: what moved, what could not be placed, words left
"""
import ast
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- the plan ------------------------------------------------------------------------------

# library -> {old stem: new stem relative to the library}; a stem names the .cpp and the .h.
MOVES = {
    "files": {
        # the zip and XML base
        "zip_archive": "package/zip_archive",
        "inflated_parts": "package/inflated_parts",
        "xml_reader": "package/xml_reader",
        "xml_namespaces": "package/xml_namespaces",
        "ooxml_helpers": "package/ooxml_helpers",
        "package_parts": "package/package_parts",
        # the .xlsx reader
        "xlsx_reader": "xlsx/read/xlsx_reader",
        "xlsx_cell_reader": "xlsx/read/xlsx_cell_reader",
        "xlsx_reader_parts": "xlsx/read/xlsx_reader_parts",
        "xlsx_reader_text": "xlsx/read/xlsx_reader_text",
        "xlsx_sheet_list": "xlsx/read/xlsx_sheet_list",
        "shared_strings": "xlsx/read/shared_strings",
        "styles_reader": "xlsx/read/styles_reader",
        "theme_colours": "xlsx/read/theme_colours",
        "sheet_layout_reader": "xlsx/read/sheet_layout_reader",
        "drawing_anchors": "xlsx/read/drawing_anchors",
        # the .xlsx writer
        "xlsx_package": "xlsx/write/xlsx_writer",
        "xlsx_sheet_writer": "xlsx/write/xlsx_sheet_writer",
        "xlsx_styles_writer": "xlsx/write/xlsx_styles_writer",
        "xlsx_drawing": "xlsx/write/xlsx_drawing_writer",
        # chart parts
        "chart_xml_import": "charts/chart_xml_import",
        "chart_xml_readers": "charts/chart_xml_readers",
        "chart_cell_sources": "charts/chart_cell_sources",
        # loading
        "open_file": "load/open_file",
        "background_open": "load/background_open",
        "load_progress": "load/load_progress",
        "load_workbook": "load/load_workbook",
        "load_workbook_parallel": "load/parallel_values",
        "load_workbook_trace": "load/load_trace",
        "load_stages": "load/load_stages",
        "xlsx_reader_parallel": "load/xlsx_reader_threads",
        "xlsx_sheet_runs": "load/sheet_runs",
        "formula_preread": "load/formula_text_reader",
        "formula_key_feed": "load/formula_map_thread",
        "layout_loader": "load/layout_reader",
        "apply_visuals": "load/apply_layout",
        "spreadsheet_reader": "load/spreadsheet_reader",
        "reader_range": "load/reader_range",
        "sheet_from_range": "load/sheet_from_range",
        # saving
        "save_workbook": "save/save_workbook",
        "save_commands": "save/save_commands",
        # delimited text
        "delimited_text": "delimited/delimited_text",
        "delimited_writer": "delimited/delimited_writer",
    },
    "formula": {
        "tokens": "parse/tokens",
        "parser": "parse/parser",
        "ast": "parse/ast",
        "formula_text": "parse/formula_text",
        "sheet_reference": "parse/sheet_reference",
        "ref_rewrite": "parse/ref_rewrite",
        "form_template": "parse/form_template",
        "defined_names": "parse/defined_names",
        "value": "eval/value",
        "eval": "eval/eval",
        "eval_builtins": "eval/eval_builtins",
        "builtins": "eval/builtins",
        "vm": "eval/vm",
        "coercions": "eval/coercions",
        "fn_shared": "functions/fn_shared",
        "bloomberg_check": "functions/bloomberg_check",
        "text_case": "functions/text_case",
        "dependency_graph": "graph/dependency_graph",
        "dependency_graph_parts": "graph/dependency_graph_parts",
        "dependency_graph_tables": "graph/dependency_graph_tables",
        "dependency_graph_threads": "graph/dependency_graph_threads",
        "workbook_graph": "graph/workbook_graph",
        "ordered_probe_table": "graph/ordered_probe_table",
        "recalc": "calc/recalc",
        "recalc_edits": "calc/recalc_edits",
        "eval_batch": "calc/eval_batch",
        "eval_threads": "calc/eval_threads",
        "formula_cache": "calc/formula_cache",
        "formula_index": "calc/formula_index",
        "formula_roads": "calc/eval_plans",
    },
    "model": {
        "cell_format": "format/cell_format",
        "cell_style": "format/cell_style",
        "format_code": "format/format_code",
        "number_format": "format/number_format",
        "display_text": "format/display_text",
        "display_text_cache": "format/display_text_cache",
        "date_serial": "format/date_serial",
    },
    "platform": {
        "keyed_hash": "siphash",
    },
}

# Files that leave their library (old path -> new path, both from the checkout's root).
CROSS_MOVES = {
    # The chart XML export needs nothing above files: it goes beside the import.
    "src/charts/chart_xml_export": "src/files/charts/chart_xml_export",
}

# For flat files no table names (new files): first matching pattern gives the folder.
RULES = {
    "files": [
        (r"^(zip|inflate|xml_|ooxml|package)", "package"),
        (r"^xlsx_.*writer|_writer$", "xlsx/write"),
        (r"^(xlsx_|shared_strings|styles|theme|sheet_layout|drawing)", "xlsx/read"),
        (r"^chart_", "charts"),
        (r"^(load|open|layout|formula_|sheet_runs|reader_|sheet_from|apply_|spreadsheet)", "load"),
        (r"^save", "save"),
        (r"^delimited", "delimited"),
    ],
    "formula": [
        (r"^fn_", "functions"),  # the function families: every one belongs here
        (r"^dependency_graph|_graph$|probe_table", "graph"),
        (r"^(recalc|eval_batch|eval_threads|formula_cache|formula_index|eval_plan)", "calc"),
        (r"^(token|pars|ast|sheet_ref|ref_|form_|defined_)", "parse"),
        (r"^(value|eval|builtin|vm|coerc)", "eval"),
    ],
    "model": [
        (r"^(cell_format|cell_style|format_|number_format|display_text|date_)", "format"),
    ],
    "platform": [],
}

# Tests whose names do not start with their source's stem: old name (no extension) ->
# new path relative to the suite. A name with "/" at the end keeps its file name.
TEST_MOVES = {
    "files": {
        "chart_xml_round_trip_test": "charts/",
        "chart_xml_export_test": "charts/",
        "defined_names_round_trip_test": "xlsx/",
        "delimited_columns_test": "delimited/",
        "error_results_test": "xlsx/",
        "ooxml_mutation_test": "package/",
        "open_save_peer_test": "xlsx/",
        "sheet_layout_test": "xlsx/read/",
        "sheet_runs_test": "load/",
        "spill_round_trip_test": "xlsx/",
        "unkept_contents_test": "save/",
        "xlsx_layout_round_trip_test": "xlsx/",
        "xlsx_peers_test": "xlsx/",
        "xlsx_round_trip_test": "xlsx/",
        "xlsx_styles_round_trip_test": "xlsx/",
        "xlsx_reader_cells_test": "xlsx/read/",
        "load_roads_compare": "load/load_paths_compare",
    },
    "formula": {
        "array_corpus_test": "functions/",
        "array_fn_test": "functions/",
        "array_spill_test": "calc/",
        "criteria_lookup_peer_test": "functions/",
        "criteria_test": "functions/",
        "dependency_graph_roads_test": "graph/dependency_graph_paths_test",
        "eval_peer_test": "eval/",
        "functions_peer_test": "functions/",
        "held_text_test": "functions/kept_text_test",
        "lookup_corpus_test": "functions/",
        "lookup_test": "functions/",
        "macro_run_test": "calc/",
        "math_functions_test": "functions/",
        "math_text_corpus_test": "functions/",
        "non_finite_test": "eval/",
        "road_differential_test": "calc/path_differential_test",
        "text_functions_test": "functions/",
        "workbook_recalc_test": "calc/",
    },
    "model": {
        "format_peer_test": "format/",
    },
    "platform": {
        "keyed_hash_test": "siphash_test",
    },
}

# Test suites whose flat tests are sorted (suite folder under tests/).
TEST_SUITES = {"files": "files", "formula": "formula", "model": "model", "platform": "platform"}

# Where mentions are rewritten (from the checkout's root); files or folders.
REWRITE_ROOTS = ["src", "tests", "bench", "docs", "cmake", "scripts", "CMakeLists.txt", "ARCHITECTURE.md",
                 "CONTRIBUTING.md", "README.md", "test.sh", "run.sh"]
TEXT_EXT = (".h", ".hpp", ".cpp", ".cc", ".inc", ".md", ".txt", ".cmake", ".py", ".sh", ".json", ".toml", ".yml",
            ".yaml", ".dict")
CXX_EXT = (".h", ".hpp", ".cpp", ".cc", ".inc")


def git(root, *args, check=True):
    return subprocess.run(["git", "-C", root, *args], check=check, capture_output=True, text=True).stdout


def exists(root, rel):
    return os.path.isfile(os.path.join(root, rel))


def flat_stems(root, folder):
    """The stems of the .cpp/.h files directly in folder, with their extensions."""
    out = {}
    path = os.path.join(root, folder)
    if not os.path.isdir(path):
        return out
    for name in sorted(os.listdir(path)):
        stem, ext = os.path.splitext(name)
        if ext in (".cpp", ".h") and os.path.isfile(os.path.join(path, name)):
            out.setdefault(stem, []).append(ext)
    return out


def place_by_rules(lib, stem):
    for pattern, folder in RULES.get(lib, []):
        if re.search(pattern, stem):
            return folder + "/" + stem
    return None


def discover_moved(root, base, libs, stems):
    """Files moved by an earlier run: lib/X for a topic file lib/<topic>/X whose flat
    place is empty and whose name is unique in the library."""
    for lib in libs:
        top = os.path.join(root, base, lib)
        if not os.path.isdir(top):
            continue
        found = {}
        for walk_root, dirs, names in os.walk(top):
            rel = os.path.relpath(walk_root, top)
            if rel == "." or rel.split(os.sep)[0] in ("gui", "main", "support", "standin", "fixtures", "peers"):
                continue
            for n in names:
                stem, ext = os.path.splitext(n)
                if ext in (".cpp", ".h"):
                    found.setdefault(stem, set()).add(rel.replace(os.sep, "/") + "/" + stem)
        for stem, places in found.items():
            key = f"{lib}/{stem}"
            if key in stems or len(places) != 1 or any(exists(root, f"{base}/{key}{e}") for e in (".cpp", ".h")):
                continue
            if any(v == f"{lib}/{next(iter(places))}" for v in stems.values()):
                continue
            stems[key] = f"{lib}/{next(iter(places))}"


def plan_sources(root, report):
    """old path -> new path (with extensions) for the sources; also the stem maps."""
    moves = {}
    stem_moves = {}  # "files/zip_archive" -> "files/package/zip_archive" (relative to src)
    for lib, table in MOVES.items():
        for stem, exts in flat_stems(root, "src/" + lib).items():
            new = table.get(stem)
            if new is None:
                new = place_by_rules(lib, stem)
                if new is None:
                    if lib in ("files", "formula"):
                        report["unplaced"].append(f"src/{lib}/{stem}.*: no topic; left at the top")
                    continue
                if not stem.startswith("fn_"):
                    report["guessed"].append(f"src/{lib}/{stem}.* -> src/{lib}/{new}.* (by pattern)")
            stem_moves[f"{lib}/{stem}"] = f"{lib}/{new}"
            for ext in exts:
                moves[f"src/{lib}/{stem}{ext}"] = f"src/{lib}/{new}{ext}"
        # Already moved (a second run): keep the stem maps for the rewrites.
        for stem, new in table.items():
            if f"{lib}/{stem}" in stem_moves:
                continue
            if any(exists(root, f"src/{lib}/{new}{e}") for e in (".cpp", ".h")):
                stem_moves[f"{lib}/{stem}"] = f"{lib}/{new}"
            else:
                report["missing"].append(f"src/{lib}/{stem}.*: listed, but neither it nor src/{lib}/{new}.* exists; skipped")
    for old, new in CROSS_MOVES.items():
        found = False
        for ext in (".cpp", ".h"):
            if exists(root, old + ext):
                moves[old + ext] = new + ext
                found = True
            elif exists(root, new + ext):
                found = True
        if found:
            stem_moves[old[len("src/"):]] = new[len("src/"):]
    return moves, stem_moves


def includes_of(path):
    out = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
                if m:
                    out.append(m.group(1))
    except OSError:
        pass
    return out


def test_target(lib, suite, name, ext, src_stem_moves):
    """New path relative to tests/<suite> for a flat test file, or None."""
    table = TEST_MOVES.get(lib, {})
    if name in table:
        t = table[name]
        return (t + name if t.endswith("/") else t) + ext
    lib_moves = {k.split("/", 1)[1]: v.split("/", 1)[1] for k, v in src_stem_moves.items()
                 if k.startswith(lib + "/") and "/" not in k.split("/", 1)[1]}
    best = None
    for stem in lib_moves:
        if name == stem or name.startswith(stem + "_"):
            if best is None or len(stem) > len(best):
                best = stem
    if best is None:
        return None
    new_stem = lib_moves[best]
    return new_stem + name[len(best):] + ext


def plan_tests(root, src_stem_moves, report):
    moves = {}
    test_stem_moves = {}  # relative to tests/: "files/sheet_runs_test" -> "files/load/sheet_runs_test"
    for lib, suite in TEST_SUITES.items():
        folder = f"tests/{suite}"
        files = flat_stems(root, folder)
        headers = []
        for name, exts in files.items():
            for ext in exts:
                if ext == ".h":
                    headers.append(name)
                    continue
                target = test_target(lib, suite, name, ext, src_stem_moves)
                if target is None:
                    stays = [st for st in flat_stems(root, "src/" + lib) if name == st or name.startswith(st + "_")]
                    if not stays:
                        report["kept"].append(f"{folder}/{name}{ext}: follows no moved source; stays at the top")
                    continue
                if target != name + ext:
                    moves[f"{folder}/{name}{ext}"] = f"{folder}/{target}"
                    test_stem_moves[f"{suite}/{name}"] = f"{suite}/{os.path.splitext(target)[0]}"
        # Headers: an explicit entry, else with their includers when those share one folder.
        for name in headers:
            table = TEST_MOVES.get(lib, {})
            if name in table:
                t = table[name]
                target = (t + name if t.endswith("/") else t) + ".h"
            else:
                key = f"{suite}/{name}.h"
                folders = set()
                for walk_root, _, names in os.walk(os.path.join(root, "tests")):
                    for n in names:
                        p = os.path.join(walk_root, n)
                        if not n.endswith(CXX_EXT) or key not in includes_of(p):
                            continue
                        future = moves.get(os.path.relpath(p, root), os.path.relpath(p, root))
                        if future.startswith(folder + "/"):
                            folders.add(os.path.dirname(future[len(folder) + 1:]))
                        else:
                            folders.add("..")
                if len(folders) == 1 and next(iter(folders)) not in ("", ".."):
                    target = next(iter(folders)) + "/" + name + ".h"
                else:
                    if len(folders) > 1:
                        report["kept"].append(f"{folder}/{name}.h: used from {', '.join(sorted(f or '(top)' for f in folders))}; stays at the top")
                    continue
            moves[f"{folder}/{name}.h"] = f"{folder}/{target}"
            test_stem_moves[f"{suite}/{name}"] = f"{suite}/{os.path.splitext(target)[0]}"
        # Already moved (a second run).
        for name, t in TEST_MOVES.get(lib, {}).items():
            if f"{suite}/{name}" in test_stem_moves or t.endswith("/"):
                continue
            if any(exists(root, f"{folder}/{t}{e}") for e in (".cpp", ".h")):
                test_stem_moves[f"{suite}/{name}"] = f"{suite}/{t}"
    # The chart export's test follows it into the files suite.
    if exists(root, "tests/charts/chart_xml_export_test.cpp"):
        moves["tests/charts/chart_xml_export_test.cpp"] = "tests/files/charts/chart_xml_export_test.cpp"
    test_stem_moves["charts/chart_xml_export_test"] = "files/charts/chart_xml_export_test"
    return moves, test_stem_moves


# ---- moving --------------------------------------------------------------------------------

def do_moves(root, moves, dry, report):
    for old, new in sorted(moves.items()):
        if not exists(root, old):
            if exists(root, new):
                continue
            report["missing"].append(f"{old}: gone before it could move")
            continue
        if exists(root, new):
            report["unplaced"].append(f"{old}: {new} exists already; not moved")
            continue
        report["moved"].append(f"{old} -> {new}")
        if not dry:
            os.makedirs(os.path.dirname(os.path.join(root, new)), exist_ok=True)
            git(root, "mv", old, new)


# ---- rewriting mentions ----------------------------------------------------------------------

def text_files(root):
    for r in REWRITE_ROOTS:
        p = os.path.join(root, r)
        if os.path.isfile(p):
            yield p
        elif os.path.isdir(p):
            for walk_root, dirs, names in os.walk(p):
                dirs[:] = [d for d in dirs if d not in ("node_modules", "__pycache__", "corpus", "seeds", "crashes")]
                for n in sorted(names):
                    if os.path.abspath(walk_root) == HERE:
                        continue  # this script and its table keep the old names they map from
                    if n.endswith(TEXT_EXT) or n == "CMakeLists.txt":
                        yield os.path.join(walk_root, n)


def path_rewriter(src_stems, test_stems, renamed_bases):
    """A function rewriting the mentions of moved files in a text."""
    # Mentions of src files: "files/zip_archive" with an optional "src/" (or "./src/") before
    # it, not inside a longer path. Tests likewise under "tests/". A bare key such as
    # "files/x" is looked up among the sources first, then the tests.
    keys = sorted(set(src_stems) | set(test_stems), key=len, reverse=True)
    if not keys:
        return lambda s: s
    pattern = re.compile(r"(?<![\w./-])((?:\./)?(?:src|tests)/)?(" + "|".join(re.escape(k) for k in keys) + r")(?![\w-])(?!/)")

    def sub(m):
        prefix, key = m.group(1) or "", m.group(2)
        root = prefix.rstrip("/").split("/")[-1] if prefix else ""
        if root == "tests":
            new = test_stems.get(key)
        elif root == "src":
            new = src_stems.get(key)
        else:
            new = src_stems.get(key) or test_stems.get(key)
        return prefix + new if new else m.group(0)

    base_pattern = None
    if renamed_bases:
        base_pattern = re.compile(r"(?<![\w/.-])(" + "|".join(re.escape(k) for k in sorted(renamed_bases, key=len, reverse=True)) +
                                  r")(?=\.(?:h|cpp)\b)")

    def rewrite(s):
        s = pattern.sub(sub, s)
        if base_pattern:
            s = base_pattern.sub(lambda m: renamed_bases[m.group(1)], s)
        return s

    return rewrite


def resort_includes(old_text, new_text):
    """Runs of quoted includes that were sorted stay sorted after their paths changed."""
    old_lines, new_lines = old_text.split("\n"), new_text.split("\n")
    if len(old_lines) != len(new_lines):
        return new_text
    is_inc = lambda line: re.match(r'\s*#\s*include\s*"', line) is not None
    i = 0
    while i < len(new_lines):
        if not is_inc(new_lines[i]):
            i += 1
            continue
        j = i
        while j < len(new_lines) and is_inc(new_lines[j]):
            j += 1
        run_old = old_lines[i:j]
        if run_old == sorted(run_old) and new_lines[i:j] != run_old:
            new_lines[i:j] = sorted(new_lines[i:j])
        i = j
    return "\n".join(new_lines)


# ---- renames ---------------------------------------------------------------------------------

def read_renames(path):
    """Identifiers (everywhere), per-file plain names (code only) and comment phrases."""
    idents, per_file, phrases = [], {}, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("[code "):
                m = re.match(r"\[code ([^\]]+)\]\s+(\S+)\s+(\S+)\s*$", line)
                if not m:
                    raise SystemExit(f"{path}:{number}: bad line")
                per_file.setdefault(m.group(1), []).append((m.group(2), m.group(3)))
            elif line.startswith("[keep]"):
                phrases.append((re.compile(line[len("[keep]"):].strip(), re.IGNORECASE), None, ()))
            elif line.startswith("[comment"):
                m = re.match(r"\[comment(?: ([^\]]+))?\]\s*(.*)$", line)
                body = m.group(2)
                if " => " not in body:
                    raise SystemExit(f"{path}:{number}: a phrase needs ' => '")
                old, new = body.split(" => ", 1)
                prefixes = tuple(m.group(1).split(",")) if m.group(1) else ()
                phrases.append((re.compile(old, re.IGNORECASE), new, prefixes))
            else:
                parts = line.split()
                if len(parts) != 2:
                    raise SystemExit(f"{path}:{number}: expected 'old new'")
                idents.append((parts[0], parts[1]))
    return idents, per_file, phrases


def split_cxx(text):
    """Segments of a C++ text as (kind, text): kind is 'code', 'comment' or 'string'."""
    out = []
    i, n, start, kind = 0, len(text), 0, "code"

    def flush(end, k):
        if end > start:
            out.append((k, text[start:end]))

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            flush(i, "code")
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(("comment", text[i:j]))
            i = start = j
            continue
        if text.startswith("/*", i):
            flush(i, "code")
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(("comment", text[i:j]))
            i = start = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 24]) if c in "uULR" else None
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            flush(i, "code")
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            out.append(("string", text[i:j]))
            i = start = j
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum())):
            flush(i, "code")
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(("string", text[i:j]))
            i = start = j
            continue
        i += 1
    flush(n, "code")
    return out


def keep_case(new, old):
    if old[:1].isupper() and new[:1].islower():
        return new[:1].upper() + new[1:]
    return new


def apply_phrases(comment, phrases, rel):
    """The phrases in order; a [keep] match is masked from the phrases after it."""
    kept = []

    def mask(m):
        kept.append(m.group(0))
        return f"\x00{len(kept) - 1}\x00"

    for pattern, new, prefixes in phrases:
        if new is None:
            comment = pattern.sub(mask, comment)
        elif not prefixes or rel.startswith(prefixes):
            comment = pattern.sub(lambda m: keep_case(m.expand(new), m.group(0)), comment)
    return re.sub(r"\x00(\d+)\x00", lambda m: kept[int(m.group(1))], comment)


def rename_text(text, is_cxx, ident_pattern, ident_map, plain, phrases, rel=""):
    if ident_pattern is not None:
        text = ident_pattern.sub(lambda m: ident_map[m.group(0)], text)
    if not is_cxx or (not plain and not phrases):
        return text
    segments = split_cxx(text)
    # ".name" entries rename a member (after "." or "->"); the others any other use.
    members = {o[1:]: n[1:] for o, n in plain if o.startswith(".")}
    plain = [(o, n) for o, n in plain if not o.startswith(".")]
    member_pattern = re.compile(r"(\.|->)(" + "|".join(re.escape(o) for o in members) + r")\b") if members else None
    plain_pattern = re.compile(r"\b(" + "|".join(re.escape(o) for o, _ in plain) + r")\b") if plain else None
    plain_map = dict(plain)
    out = []
    for kind, seg in segments:
        if kind == "code" and member_pattern is not None:
            seg = member_pattern.sub(lambda m: m.group(1) + members[m.group(2)], seg)
        if kind == "code" and plain_pattern is not None:
            seg = plain_pattern.sub(lambda m: plain_map[m.group(1)], seg)
        elif kind == "comment":
            # A renamed plain name quoted in a comment: `old` -> `new`.
            for o, n in plain:
                seg = seg.replace(f"`{o.lstrip('.')}`", f"`{n.lstrip('.')}`")
            if phrases:
                seg = apply_phrases(seg, phrases, rel)
        out.append(seg)
    return "".join(out)


# ---- build files -----------------------------------------------------------------------------

SUITE_GLOB_OLD = "  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)\n"
SUITE_GLOB_NEW = ("  # Topic sub-folders belong to the suite; gui/, support/ and standin/ are suites or\n"
                  "  # helpers of their own.\n"
                  "  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)\n"
                  "  list(FILTER srcs EXCLUDE REGEX \"/tests/${dir}/(.*/)?(gui|support|standin)/\")\n")
TOPIC_GLOB_OLD = ("# The readers' tests sit in topic folders beside their sources (tests/files/ods/ ...).\n"
                  "file(GLOB files_topic_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/files/*/*.cpp)\n"
                  "target_sources(files_tests PRIVATE ${files_topic_tests})\n")


def patch_build_files(root, dry, report):
    p = os.path.join(root, "cmake/qx.cmake")
    s = open(p, encoding="utf-8").read()
    if SUITE_GLOB_OLD in s:
        s = s.replace(SUITE_GLOB_OLD, SUITE_GLOB_NEW)
        s = s.replace("# qx_test_suite(NAME DIR [LIBS...]): one GoogleTest executable per test folder.",
                      "# qx_test_suite(NAME DIR [LIBS...]): one GoogleTest executable per test folder and its\n"
                      "# topic sub-folders.")
        report["build"].append("cmake/qx.cmake: qx_test_suite collects topic sub-folders")
        if not dry:
            open(p, "w", encoding="utf-8").write(s)
    elif "GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}" not in s:
        report["unplaced"].append("cmake/qx.cmake: qx_test_suite's glob not found; make it collect sub-folders by hand")
    p = os.path.join(root, "tests/CMakeLists.txt")
    s = open(p, encoding="utf-8").read()
    if TOPIC_GLOB_OLD in s:
        s = s.replace(TOPIC_GLOB_OLD, "")
        report["build"].append("tests/CMakeLists.txt: the files suite's own topic glob dropped (the suite glob covers it)")
        if not dry:
            open(p, "w", encoding="utf-8").write(s)
    elif "files_topic_tests" in s:
        report["unplaced"].append("tests/CMakeLists.txt: files_topic_tests changed; drop it by hand (tests would build twice)")


TOPICS_DOC = """# The topic sub-folders each library may have (window code in gui/ and the program entry in
# main/ aside). A sub-folder not listed here is reported: add it here with a name that says
# its topic.
"""


def patch_layering(root, dry, report):
    p = os.path.join(root, "tests/layering/check_layers.py")
    s = open(p, encoding="utf-8").read()
    present = {}
    src = os.path.join(root, "src")
    for lib in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, lib)):
            continue
        subs = []
        for walk_root, dirs, _ in os.walk(os.path.join(src, lib)):
            dirs.sort()
            rel = os.path.relpath(walk_root, os.path.join(src, lib))
            if rel == ".":
                continue
            top = rel.split(os.sep)[0]
            if top in ("gui", "main"):
                continue
            subs.append(rel.replace(os.sep, "/"))
        if subs:
            present[lib] = subs
    m = re.search(r"^TOPICS = (\{.*?^\})\n", s, re.S | re.M)
    if m:
        old = ast.literal_eval(m.group(1))
        for lib, subs in present.items():
            old.setdefault(lib, [])
            for sub in subs:
                if sub not in old[lib]:
                    old[lib].append(sub)
        topics = old
    else:
        topics = present
    body = "TOPICS = {\n" + "".join(
        f"    \"{lib}\": [" + ", ".join(f"\"{x}\"" for x in sorted(subs)) + "],\n" for lib, subs in sorted(topics.items())) + "}\n"
    if m:
        new = s[:m.start()] + body + s[m.end():]
    else:
        anchor = "INCLUDE = re.compile("
        if anchor not in s:
            report["unplaced"].append("tests/layering/check_layers.py: no place found for the topic list")
            return
        new = s.replace(anchor, TOPICS_DOC + body + "\n# Topics (a .cpp and its .h count as one) a folder may hold directly.\nMAX_TOPICS = 26\n\n" + anchor, 1)
        check = '''    for d in folders:
        if d not in rank:
            continue
        for root, dirs, _ in os.walk(os.path.join(src, d)):
            rel = os.path.relpath(root, os.path.join(src, d)).replace(os.sep, "/")
            if rel != "." and rel.split("/")[0] not in ("gui", "main") and rel not in TOPICS.get(d, []):
                problems.append(f"src/{d}/{rel}/: a topic folder missing from TOPICS in tests/layering/check_layers.py")
            # A .cpp and its .h are one topic; past MAX_TOPICS a folder needs topic folders.
            stems = {os.path.splitext(n)[0] for n in os.listdir(root)
                     if n.endswith((".h", ".cpp")) and os.path.isfile(os.path.join(root, n))}
            if len(stems) > MAX_TOPICS:
                shown_dir = os.path.relpath(root, os.path.dirname(os.path.abspath(src)))
                problems.append(f"{shown_dir}/: {len(stems)} topics, more than {MAX_TOPICS}; sort them into topic folders")
'''
        hook = "    for d in folders:\n        if d not in rank:\n            continue\n        for root, _, files in os.walk"
        if hook not in new:
            report["unplaced"].append("tests/layering/check_layers.py: no place found for the topic check")
            return
        new = new.replace(hook, check + hook, 1)
    if new != s:
        report["build"].append("tests/layering/check_layers.py: topic folders registered")
        if not dry:
            open(p, "w", encoding="utf-8").write(new)


# ---- the documents' glossary ---------------------------------------------------------------

GLOSSARY = [
    ("""- **Road**: a path of the table above; also `FormulaRoad` (a slot's program, else its
  tree), `InflatedPartsRoad` (a lease on the inflated parts), `LoadRoad` (a timing category).""",
     """- **Road**: only in the names of some load and evaluation paths (values road, general
  road, tree road); elsewhere path. `EvalPlan`: a slot's program, else its tree;
  `InflatedPartsLease`: a thread's lease on the inflated parts; `StagePath`: a timing category."""),
    ("""- **Give way** (a faster path falls back to its reference, which reports any fault),
  **held part** (kept inflated in memory for the load), **keyed** (inserted into a hash
  map), **room** (capacity reserved ahead): older words still in the code.
""", ""),
]


# Sentences of the documents that describe the layout itself.
DOC_PATCHES = [
    ("ARCHITECTURE.md", "| Formula key feed |", "| Formula map thread |"),
    ("ARCHITECTURE.md",
     "| 2 | `model` | `Workbook`, `Sheet`, cells, styles, number formats, undo, the performance profile's limits |",
     "| 2 | `model` | `Workbook`, `Sheet`, cells, undo, the performance profile's limits; `format/`: styles, number formats, display texts |"),
    ("ARCHITECTURE.md",
     "| 3 | `formula` | tokenizer, parser, evaluator, stack machine, built-in functions, dependency graph, recalculation |",
     "| 3 | `formula` | `parse/`: tokenizer, parser; `eval/`: values, evaluator, stack machine; `functions/`; `graph/`: dependency graph; `calc/`: recalculation, batches, caches |"),
    ("ARCHITECTURE.md",
     "| 4 | `charts` (under `files`), `files`, `arrow` | chart model and painting; every file format, load and save; Arrow IPC files for macros |",
     "| 4 | `charts` (under `files`), `files`, `arrow` | chart model and painting; file formats: `package/` (zip, XML), `xlsx/read`, `xlsx/write`, `charts/`, `load/`, `save/`, `delimited/`, `biff/`, `ods/`, `clipboard/`; Arrow IPC files for macros |"),
    ("CONTRIBUTING.md",
     """Each folder of `tests/` is one GoogleTest program named after it (`tests/files` →
`files_tests`, `tests/grid/gui` → `grid_gui_tests`) and one ctest test.""",
     """Each folder of `tests/` is one GoogleTest program named after it (`tests/files` →
`files_tests`, `tests/grid/gui` → `grid_gui_tests`) and one ctest test; its topic
sub-folders, which mirror those of `src/` (`tests/files/load/` beside `src/files/load/`),
build into the same program."""),
    ("CONTRIBUTING.md",
     """its folder. `tests/layering/check_layers.py` enforces it, and a new folder of `src/` must
  be added to its list.""",
     """its folder. `tests/layering/check_layers.py` enforces it, and a new folder of `src/` must
  be added to its list, a new topic folder to its `TOPICS`. A folder holds at most 26
  topics directly (a `.cpp` and its `.h` are one); past that, sort it into topic folders
  (`src/files/package/`, `src/formula/calc/`, ...)."""),
]


def patch_docs(root, dry, report):
    for name, old, new in DOC_PATCHES:
        p = os.path.join(root, name)
        if not os.path.isfile(p):
            continue
        s = open(p, encoding="utf-8").read()
        if old in s:
            report["build"].append(f"{name}: the layout's description follows the topic folders")
            if not dry:
                open(p, "w", encoding="utf-8").write(s.replace(old, new))
        elif new not in s:
            report["unplaced"].append(f"{name}: a sentence about the layout changed; check it by hand")


def patch_glossary(root, dry, report):
    p = os.path.join(root, "ARCHITECTURE.md")
    if not os.path.isfile(p):
        return
    s = open(p, encoding="utf-8").read()
    new = s
    for old, text in GLOSSARY:
        new = new.replace(old, text)
    if new != s:
        report["build"].append("ARCHITECTURE.md: glossary follows the renames")
        if not dry:
            open(p, "w", encoding="utf-8").write(new)
    elif "Give way" in s or "**Room**" in s:
        report["unplaced"].append("ARCHITECTURE.md: glossary not matched; update its Road/Give way/Room/Keyed/Held entries by hand")


# ---- main ------------------------------------------------------------------------------------

def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    dry = "--dry-run" in argv
    if len(args) != 1:
        print(__doc__.split("\n\n")[1])
        return 2
    root = os.path.abspath(args[0])
    if not os.path.isdir(os.path.join(root, "src")) or not os.path.isdir(os.path.join(root, ".git")) and \
            not os.path.isfile(os.path.join(root, ".git")):
        print(f"{root}: not a checkout (no src/ or .git)")
        return 2
    report = {k: [] for k in ("moved", "guessed", "kept", "missing", "unplaced", "build", "renamed", "left")}

    src_moves, src_stems = plan_sources(root, report)
    test_moves, test_stems = plan_tests(root, src_stems, report)
    discover_moved(root, "src", list(MOVES), src_stems)
    discover_moved(root, "tests", list(TEST_SUITES.values()), test_stems)
    moves = {**src_moves, **test_moves}
    # Renamed file names, for bare mentions such as `xlsx_package.cpp`.
    renamed_bases = {}
    for old, new in list(src_stems.items()) + list(test_stems.items()):
        ob, nb = old.split("/")[-1], new.split("/")[-1]
        if ob != nb:
            renamed_bases[ob] = nb

    # Same-folder includes ("x.h") of files that move: found before the move, written as
    # paths from the include root after it.
    sibling_includes = {}
    for old, new in moves.items():
        if not old.endswith(CXX_EXT) or not exists(root, old):
            continue
        for inc in includes_of(os.path.join(root, old)):
            sibling = os.path.join(os.path.dirname(old), inc)
            if "/" not in inc and exists(root, sibling):
                target = moves.get(sibling, sibling)
                top = target.split("/")[0]
                sibling_includes.setdefault(new, []).append((inc, target[len(top) + 1:]))

    do_moves(root, moves, dry, report)

    for path, pairs in sibling_includes.items():
        full = os.path.join(root, path)
        if dry or not os.path.isfile(full):
            continue
        text = open(full, encoding="utf-8").read()
        for inc, target in pairs:
            text = text.replace(f'#include "{inc}"', f'#include "{target}"')
        open(full, "w", encoding="utf-8").write(text)
        report["build"].append(f"{path}: same-folder includes written from the include root")

    idents, per_file, phrases = read_renames(os.path.join(HERE, "renames.txt"))
    ident_map = dict(idents)
    ident_pattern = re.compile(r"(?<![\w])(" + "|".join(re.escape(o) for o in sorted(ident_map, key=len, reverse=True)) +
                               r")(?![\w])") if ident_map else None
    # Per-file plain names are listed by the old path; find each file's new one.
    all_moves = dict(moves)
    for old, new in list(src_stems.items()):
        for ext in (".cpp", ".h"):
            all_moves.setdefault(f"src/{old}{ext}", f"src/{new}{ext}")
    for old, new in list(test_stems.items()):
        for ext in (".cpp", ".h"):
            all_moves.setdefault(f"tests/{old}{ext}", f"tests/{new}{ext}")
    plain_by_file = {}
    for old, pairs in per_file.items():
        new = all_moves.get(old, old)
        if not exists(root, new) and not dry:
            report["missing"].append(f"renames.txt: {old} (now {new}) not found; its plain names were not renamed")
            continue
        plain_by_file[new] = pairs

    patch_glossary(root, dry, report)
    patch_docs(root, dry, report)
    rewrite = path_rewriter(src_stems, test_stems, renamed_bases)
    changed = 0
    for path in text_files(root):
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        is_cxx = path.endswith(CXX_EXT)
        new = rewrite(text)
        if is_cxx:
            new = resort_includes(text, new)
        # Only our own code is renamed: sources, tests, benchmarks.
        if rel.split(os.sep)[0] in ("src", "tests", "bench") or rel.endswith(".md"):
            plain = plain_by_file.get(rel, [])
            # A plain name renamed onto one the file already uses would merge two names.
            code = "".join(seg for kind, seg in split_cxx(text) if kind == "code") if plain and is_cxx else ""
            for o, n in plain:
                if not o.startswith(".") and re.search(r"\b" + re.escape(n) + r"\b", code) and \
                        re.search(r"\b" + re.escape(o) + r"\b", code):
                    report["left"].append(f"{rel}: '{n}' was in use before '{o}' became it; check the scopes")
            new = rename_text(new, is_cxx and not rel.endswith(".md"), ident_pattern, ident_map, plain,
                              phrases if rel.split(os.sep)[0] in ("src", "tests", "bench") else [], rel)
        if new != text:
            changed += 1
            if not dry:
                with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(new)
    report["renamed"].append(f"{changed} file(s) rewritten")

    patch_build_files(root, dry, report)
    patch_layering(root, dry, report)

    # Words left in src: road (outside the named load and evaluation paths), room, keyed, give way.
    path_names = r"(tree|values|general|fallback|sequential|threaded|table|frozen-pane|chart|streaming|plain-text|delimited|layout|load|main)"
    left_pattern = re.compile(r"\b(room|rooms|keyed|give way|gives way|giving way|gave way)\b|\b(road|roads)\b", re.IGNORECASE)
    for walk_root, _, names in os.walk(os.path.join(root, "src")):
        for n in sorted(names):
            if not n.endswith(CXX_EXT):
                continue
            p = os.path.join(walk_root, n)
            with open(p, encoding="utf-8", errors="replace") as f:
                previous = ""
                for number, line in enumerate(f, 1):
                    last_of_previous = previous.rstrip().split()[-1:] if previous.strip() else []
                    previous = line
                    for m in left_pattern.finditer(line):
                        if m.group(2):
                            before = line[:m.start()].rstrip().split()
                            if before in (["//"], []) and last_of_previous:
                                before = last_of_previous
                            if before and re.fullmatch(path_names, before[-1].strip("(`'\""), re.IGNORECASE):
                                continue
                            if re.search(r"(tree|general|threaded|values|sequential)_?road", line[max(0, m.start() - 12):m.end()], re.IGNORECASE):
                                continue
                        report["left"].append(f"{os.path.relpath(p, root)}:{number}: {line.strip()[:110]}")

    for title, key in (("Moved", "moved"), ("Placed by pattern (check)", "guessed"), ("Kept at the top", "kept"),
                       ("Missing", "missing"), ("Could not place", "unplaced"), ("Build files", "build"),
                       ("Rewritten", "renamed"), ("Words left in src (not renamed)", "left")):
        items = report[key]
        print(f"== {title}: {len(items)}")
        for item in items:
            print("  " + item)
    if dry:
        print("(dry run: nothing changed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
