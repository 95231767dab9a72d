#!/usr/bin/env python3
"""The road of one recording, end to end, on the real program under X, driven from outside
with xdotool as a user would: two recordings added through the open dialog, the first played
with F2 while another program has the keyboard focus, a loop set with the mouse and heard to
repeat without a gap, a transcript typed and saved through the save dialog (cp1251, CR LF), the
recording marked processed and the next one loaded, and the program closed through its
question. A screenshot of each stage goes to SHOTS_DIR.
Usage: one_recording_test.py VELARNOTE FIXTURE_DIR SHOTS_DIR"""
import os, shutil, subprocess, sys, tempfile, time

SKIP = 77
program, fixtures, shots = sys.argv[1], sys.argv[2], sys.argv[3]
if not os.environ.get("DISPLAY") or os.environ.get("QT_QPA_PLATFORM", "xcb") != "xcb":
    print("needs an X display"); sys.exit(SKIP)

MP3, OGG = "speech_cbr.mp3", "speech22m.ogg"  # 44.1 kHz stereo MP3, 22.05 kHz mono Ogg (espeak-ng)
PROCESSED = "Обработан-"
# Fixed places of the main window (its layout has fixed pixel sizes), below its menu bar.
WAVE_X, WAVE_Y = 2 + 2, 3 + 2   # the waveform's paint box in the client area
LIST_X, LIST_Y = 621 + 4, 4 + 6  # inside the first entry of the playlist
CLIENT_H, STATUS_H = 172, 19
COLUMNS, MIN_COLUMN_BYTES = 616, 3528  # waveform columns; one column is at least 20 ms
LOOP_FROM, LOOP_TO = 50, 150           # waveform columns clicked with the left and right buttons


class Failure(Exception):
    pass


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=20, **kw)


def xdotool(*args):
    return run("xdotool", *args)


def wait_for(what, check, limit=20.0):
    until = time.time() + limit
    while True:
        value = check()
        if value: return value
        if time.time() > until: raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


shot_count = 0


def shot(stage):
    global shot_count
    shot_count += 1
    run("import", "-window", "root", os.path.join(shots, f"{shot_count:02d}-{stage}.png"))


work = tempfile.mkdtemp(prefix="velarnote-e2e-")
app_dir, sound, text_dir = (os.path.join(work, d) for d in ("app", "app/Sound", "Text"))
for d in (sound, text_dir, work + "/home", work + "/runtime"):
    os.makedirs(d, exist_ok=True)
os.chmod(work + "/runtime", 0o700)
for name in (MP3, OGG):
    shutil.copy(os.path.join(fixtures, name), sound)
output = os.path.join(work, "played.raw")
# The program decodes MP3 with libmpg123, as mpg123 does, and plays at full volume at the file's
# rate: what it plays is these bytes, so stretches are found by exact search, not by likeness.
source = subprocess.run(["mpg123", "-q", "-s", os.path.join(sound, MP3)], capture_output=True, check=True).stdout

shutil.rmtree(shots, ignore_errors=True)
os.makedirs(shots)
env = dict(os.environ, HOME=work + "/home", XDG_RUNTIME_DIR=work + "/runtime", XDG_CONFIG_HOME=work + "/home/.config",
           XDG_DATA_HOME=work + "/home/.local/share", XDG_CACHE_HOME=work + "/home/.cache",
           SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=output, QT_QPA_PLATFORM="xcb")
# Without a delay the disk driver writes as fast as the mixer goes (about 200x real time), while
# the program sits idle too; SDL's default delay of one buffer keeps the file at real time.
env.pop("SDL_DISKAUDIODELAY", None)

# A layout pair as a Russian typist has it; the program switches away from "us" at start.
layout_before = next((l.split()[1] for l in run("setxkbmap", "-query").stdout.splitlines()
                      if l.startswith("layout:")), "us")
run("setxkbmap", "-layout", "us,ru")
proc = other = None
failures = []


def windows_of(pid):
    found = {}
    for w in xdotool("search", "--onlyvisible", "--pid", str(pid)).stdout.split():
        found[w] = xdotool("getwindowname", w).stdout.strip()
    return found


def window(title, limit=20.0):
    return wait_for(f'the window "{title}"', lambda: next(
        (w for w, t in windows_of(proc.pid).items() if t == title), None), limit)


def gone(title):
    wait_for(f'"{title}" to close', lambda: title not in windows_of(proc.pid).values())


def has_focus(win):
    """Waits until `win` holds the keyboard focus: keys typed before would go elsewhere."""
    wait_for("the keyboard focus", lambda: xdotool("getwindowfocus").stdout.strip() == win)


def click(win, x, y, button=1):
    xdotool("mousemove", "--window", win, str(x), str(y), "click", str(button))


def open_files():
    found = set()
    for fd in os.listdir(f"/proc/{proc.pid}/fd"):
        try: found.add(os.readlink(f"/proc/{proc.pid}/fd/{fd}"))
        except OSError: pass
    return found


def loaded(path):
    """The loaded track stays open in the program; the list's total opens each file only briefly."""
    for _ in range(3):
        if path not in open_files(): return False
        time.sleep(0.2)
    return True


clipboard = None


def enter(text):
    """Types `text` at the focus. Letters that the keyboard map lacks, which xdotool maps in and
    out again one by one and which a busy program can miss, go through the clipboard."""
    global clipboard
    if text.isascii():
        xdotool("type", "--delay", "15", text)
        return
    if clipboard and clipboard.poll() is None:
        clipboard.kill(); clipboard.wait()
    clipboard = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clipboard.stdin.write(text.encode("utf-8"))
    clipboard.stdin.close()
    wait_for("the clipboard to hold the text", lambda: run("xclip", "-o", "-selection", "clipboard").stdout == text)
    xdotool("key", "ctrl+v")


def played():
    with open(output, "rb") as f: return f.read()


try:
    proc = subprocess.Popen([program], env=env, cwd=app_dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    main = window("Velarnote v 1.0")
    menu_h = int(dict(l.strip().split(": ", 1) for l in xdotool("getwindowgeometry", main).stdout.splitlines()[1:])
                 ["Geometry"].split("x")[1]) - CLIENT_H - STATUS_H
    shot("started")

    # Файл > Добавить файлы к списку; both names typed into the dialog's name field.
    click(main, 25, menu_h // 2)
    xdotool("key", "--delay", "100", "Down", "Down", "Return")
    has_focus(window("Выбор файлов для загрузки"))
    xdotool("type", "--delay", "15", f'"{OGG}" "{MP3}"')
    shot("open-dialog")
    xdotool("key", "Return")
    gone("Выбор файлов для загрузки")
    shot("two-added")

    # The first entry: the MP3 (the list takes the chosen names in reverse).
    click(main, LIST_X, menu_h + LIST_Y)
    wait_for("the first entry (the MP3) to load", lambda: loaded(os.path.join(sound, MP3)))

    # F2 while another program holds the keyboard focus.
    other = subprocess.Popen(["xmessage", "-title", "e2e-other-program", "-geometry", "+700+600", "another program"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder = wait_for("the other program's window", lambda: xdotool("search", "--onlyvisible", "--name",
                                                                    "^e2e-other-program$").stdout.split())[0]
    xdotool("windowfocus", "--sync", holder)
    if xdotool("getwindowfocus").stdout.strip() != holder: raise Failure("the other program did not get the focus")
    shot("focus-elsewhere")
    xdotool("key", "F2")
    # Played from its start: the first second of the decoded file, byte for byte.
    wait_for("F2 to play the recording from its start", lambda: source[:176400] in played(), 15)
    shot("playing")

    # The loop: left button on one column, right button on a later one.
    column_bytes = max(len(source) // COLUMNS, MIN_COLUMN_BYTES)
    click(main, WAVE_X + LOOP_FROM, menu_h + WAVE_Y + 40, 1)
    click(main, WAVE_X + LOOP_TO, menu_h + WAVE_Y + 40, 3)
    stretch = source[LOOP_FROM * column_bytes:LOOP_TO * column_bytes]
    if max(abs(int.from_bytes(stretch[i:i + 2], "little", signed=True)) for i in range(0, len(stretch), 2)) < 1000:
        raise Failure("the loop stretch of the fixture is silent: the check would prove nothing")

    def repeats():
        """Three copies of the stretch back to back in the output: repeated with no frame lost
        or added at the jump."""
        data = played()
        at = data.find(stretch)
        while at != -1:
            if data[at + len(stretch):at + 3 * len(stretch)] == stretch * 2: return at
            at = data.find(stretch, at + 4)
        return None

    at = wait_for("the loop to repeat three times back to back", repeats, 40)
    if at % 4: failures.append(f"the loop lies off the frame grid in the output (byte {at})")
    shot("looping")

    # The editor: a speaker in the list on the right, then the transcript.
    click(main, 94, menu_h // 2)
    xdotool("key", "--delay", "100", "Down", "Return")
    editor = window("Редактор")
    has_focus(editor)
    click(editor, 950, 50)
    enter("Иванов")
    click(editor, 400, 100)
    enter("Привет, ёлка Ё")
    xdotool("key", "--delay", "150", "ctrl+t", "ctrl+f", "Return", "ctrl+1")
    enter(": Добрый день.")
    time.sleep(0.3)
    shot("typed")
    xdotool("key", "ctrl+q")
    has_focus(window("Сохранить как"))
    shot("save-dialog")
    xdotool("key", "Return")  # the name offered: the recording's, with .txt
    gone("Сохранить как")
    saved = os.path.join(text_dir, "speech_cbr.txt")
    wait_for("the transcript file", lambda: os.path.exists(saved))
    data = open(saved, "rb").read()
    timing = data.split(b"\r\n")[1] if data.count(b"\r\n") == 3 else b""
    loop_seconds = {f"00:00:{s:02d}".encode() for s in range(LOOP_FROM * column_bytes // 176400,
                                                             (LOOP_TO * column_bytes - 1) // 176400 + 1)}
    if timing not in loop_seconds:
        failures.append(f"the inserted time {timing!r} is not a time inside the loop ({sorted(loop_seconds)})")
    want = "\r\n".join(["Привет, ёлка Ё", timing.decode("ascii", "replace"), MP3, "Иванов: Добрый день."])
    if data != want.encode("cp1251"):
        failures.append(f"saved bytes {data!r}, wanted {want.encode('cp1251')!r}")
    shot("saved")

    # Ctrl+O in the transcript: marked processed, and the next recording loads.
    click(editor, 400, 300)  # the closed dialog left the focus nowhere
    has_focus(editor)
    xdotool("key", "ctrl+o")
    marked = os.path.join(sound, PROCESSED + MP3)
    wait_for("the renamed recording", lambda: os.path.exists(marked) and not os.path.exists(os.path.join(sound, MP3)))
    wait_for("the second recording to load", lambda: loaded(os.path.join(sound, OGG)))
    if marked in open_files(): failures.append("the processed recording is still held open")
    shot("marked")

    # Файл > Выход, and Yes to the question.
    click(main, 25, menu_h // 2)
    xdotool("key", "--delay", "100", "Down", "Down", "Down", "Return")
    has_focus(window("Окончание работы"))
    shot("close-question")
    xdotool("key", "Return")  # Yes is the default button
    # Either the program ends or it asks about the saved transcript, wrongly.
    wait_for("the program to end", lambda: proc.poll() is not None or
             "Предупреждение" in windows_of(proc.pid).values(), 15)
    if proc.poll() is None and "Предупреждение" in windows_of(proc.pid).values():
        failures.append("asked to save a transcript that was saved")
        xdotool("key", "Return")
    try:
        rc = proc.wait(timeout=15)
        if rc != 0: failures.append(f"the program ended with {rc}")
    except subprocess.TimeoutExpired:
        shot("still-running")
        failures.append("the program did not end after the close question")
except Failure as e:
    shot("failed")
    failures.append(str(e))
finally:
    for p in (proc, other, clipboard):
        if p and p.poll() is None:
            p.kill(); p.wait()
    run("setxkbmap", "-layout", layout_before)
    shutil.rmtree(work, ignore_errors=True)

print("; ".join(failures) if failures else
      f"added, played with F2, looped without a gap, saved, marked, closed (screenshots in {shots})")
sys.exit(1 if failures else 0)
