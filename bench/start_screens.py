#!/usr/bin/env python3
"""How long the window takes to show what it should, seen from outside: the program runs
on a private Xvfb whose screen is a memory-mapped XWD file (Xvfb -fbdir), and this script
reads that file back to back from the moment it starts the program, noting when each
distinct picture appeared. The last picture, once the screen has stood still, is the
known final frame; the figure is when the screen first looked like it.

    python3 bench/start_screens.py [path/to/tessarolune] [runs]

Three starts are timed, each `runs` times (default 3), and the medians printed:
  welcome  - no file: the welcome screen
  sheet    - the million-cell workbook of bench_report_large.py: its first sheet
  answer   - the welcome screen again, the pointer moved onto its "New file" button as soon as
             the button is drawn: how long after the move the button shows it hovered (the
             window answering input)
For the first two: the first picture that is not the bare screen (the window's first frame),
the first within 2 % of the final frame's rows, and the first equal to it. Each line ends with the load averages before and after its runs. With
--keep DIR the pictures of the last run of each start are written there as XWD files
(`convert x.xwd x.png` shows them)."""
import hashlib, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_report_large  # noqa: E402

WIDTH, HEIGHT = 1280, 800
SETTLE_S = 2.0       # the screen must stand still this long to count as final
LIMIT_S = 30.0       # give up after this long


def start_xvfb(fbdir):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                             "-fbdir", fbdir, "-nolisten", "tcp"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    digits = b""
    while not digits.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        digits += chunk
    os.close(r)
    return proc, ":" + digits.decode().strip()


def rows_of(pixels, header):
    row = WIDTH * 4
    return [pixels[header + i * row: header + (i + 1) * row] for i in range(HEIGHT)]


def xwd_header_size(data):
    header = int.from_bytes(data[0:4], "big")
    ncolors = int.from_bytes(data[76:80], "big")
    return header + ncolors * 12


# The welcome screen's "New file" button at 1280x800 (the window at the top left): the pointer
# goes to its right end, its left part (clear of the pointer's picture) shows the hover.
BUTTON_POINTER = (640, 425)
BUTTON_ROWS, BUTTON_COLUMNS = (407, 445), (436, 520)


def button_part(data, header):
    row = WIDTH * 4
    return b"".join(data[header + y * row + BUTTON_COLUMNS[0] * 4: header + y * row + BUTTON_COLUMNS[1] * 4]
                    for y in range(*BUTTON_ROWS))


def watch(program, args, display, screen_file, env, poke=False):
    """Distinct pictures as (seconds since the start, bytes), until the screen stands still;
    with `poke`, also the time the pointer was moved onto the button and the button's
    picture then (None when it never was)."""
    seen = []
    poked = None
    last_hash = None
    with open(screen_file, "rb") as f:
        bare = f.read()
    t0 = time.monotonic()
    proc = subprocess.Popen([program] + args, env=dict(env, DISPLAY=display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    last_change = t0
    try:
        with open(screen_file, "rb") as f:
            while True:
                f.seek(0)
                data = f.read()
                now = time.monotonic()
                h = hashlib.blake2b(data, digest_size=16).digest()
                if h != last_hash:
                    seen.append((now - t0, data))
                    last_hash = h
                    last_change = now
                    if poke and poked is None:
                        header = xwd_header_size(data)
                        part = button_part(data, header)
                        if part != button_part(bare, header) and part.count(0) < len(part) // 2:
                            subprocess.run(["xdotool", "mousemove", str(BUTTON_POINTER[0]), str(BUTTON_POINTER[1])],
                                           env=dict(env, DISPLAY=display), check=False)
                            poked = (time.monotonic() - t0, part)
                elif now - last_change > SETTLE_S and len(seen) > 1:
                    break
                if now - t0 > LIMIT_S:
                    break
                time.sleep(0.002)
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return bare, seen, poked


def answer_after(seen, poked):
    """Seconds from the pointer's move until the button first looked otherwise; None when
    it never did or was never poked."""
    if poked is None:
        return None
    t_poke, part = poked
    header = xwd_header_size(seen[-1][1])
    for t, data in seen:
        if t > t_poke and button_part(data, header) != part:
            return t - t_poke
    return None


def figures(bare, seen):
    final = seen[-1][1]
    header = xwd_header_size(final)
    final_rows = rows_of(final, header)
    first_frame = close = equal = None
    for t, data in seen:
        if first_frame is None and data[header:] != bare[header:]:
            first_frame = t
        rows = rows_of(data, header)
        differing = sum(1 for a, b in zip(rows, final_rows) if a != b)
        if close is None and differing <= HEIGHT * 0.02:
            close = t
        if equal is None and differing == 0:
            equal = t
    return first_frame, close, equal, len(seen)


def run(program, runs, keep):
    work = tempfile.mkdtemp(prefix="qx-start-screens.")
    try:
        book = os.path.join(work, "million.xlsx")
        bench_report_large.write_book(book)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, APPDATA=home, QX_SPLASH_THEME="0")
        env.pop("QX_LOAD_TRACE", None)
        # --windowed: no hand-over to another running copy, which would end this one at once.
        starts = [("welcome", ["--windowed"]), ("sheet", ["--windowed", book]), ("answer", ["--windowed"])]
        for name, args in starts:
            results = []
            answers = []
            load_before = os.getloadavg()
            for i in range(runs):
                fbdir = os.path.join(work, f"fb-{name}-{i}")
                os.makedirs(fbdir)
                xvfb, display = start_xvfb(fbdir)
                try:
                    screen = os.path.join(fbdir, "Xvfb_screen0")
                    while not os.path.exists(screen):
                        time.sleep(0.01)
                    time.sleep(0.3)  # the server settles
                    bare, seen, poked = watch(program, args, display, screen, env, poke=name == "answer")
                finally:
                    xvfb.terminate()
                    xvfb.wait()
                results.append(figures(bare, seen))
                answers.append(answer_after(seen, poked))
                if keep and i == runs - 1:
                    os.makedirs(keep, exist_ok=True)
                    for n, (t, data) in enumerate(seen):
                        with open(os.path.join(keep, f"{name}-{n:02d}-{int(t * 1000):05d}ms.xwd"), "wb") as out:
                            out.write(data)
            def med(k):
                vals = [r[k] for r in results if r[k] is not None]
                return f"{statistics.median(vals) * 1000:.0f} ms" if vals else "never"
            every = ", ".join(f"{r[1] * 1000:.0f}" if r[1] is not None else "never" for r in results)
            load_after = os.getloadavg()
            load = f"load {load_before[0]:.1f} to {load_after[0]:.1f}"
            if name == "answer":
                vals = [a for a in answers if a is not None]
                each = ", ".join(f"{a * 1000:.0f}" if a is not None else "never" for a in answers)
                shown = f"{statistics.median(vals) * 1000:.0f} ms after the move" if vals else "never"
                print(f"{name}: the button hovered {shown} (runs: {each} ms); {load}")
                continue
            print(f"{name}: first frame {med(0)}, within 2 % of the final frame {med(1)} "
                  f"(runs: {every} ms), equal to it {med(2)}, pictures {results[-1][3]}; {load}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    argv = sys.argv[1:]
    keep = None
    if "--keep" in argv:
        i = argv.index("--keep")
        keep = argv[i + 1]
        del argv[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    program = argv[0] if argv else os.path.join(here, "..", "build", "release", "src", "tessarolune")
    runs = int(argv[1]) if len(argv) > 1 else 3
    run(program, runs, keep)
