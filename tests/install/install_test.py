#!/usr/bin/env python3
"""Installs the build into a temporary prefix, as a user or a packager would, and checks what lands:
   install_test.py BUILD_DIR files   the files, desktop-file-validate, appstreamcli validate, the man
                                     page, and the installed program starting under its own Xvfb
   install_test.py BUILD_DIR opens   the installed program given a file loads it (holds it open)"""
import os, re, subprocess, sys, tempfile, time, wave, math, struct
import xml.etree.ElementTree as ET

build, mode = sys.argv[1], sys.argv[2]
failures = []

def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)

def install(prefix):
    r = run("cmake", "--install", build, "--prefix", prefix)
    if r.returncode != 0:
        print(r.stdout, r.stderr); sys.exit("cmake --install failed")

def start_xvfb():
    """Its own server, whatever QT_QPA_PLATFORM the suite runs with; returns (process, display)."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    # Up to the line's end: the server writes the number and the newline apart, and ends when the
    # second write finds the pipe closed.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk: break
        number += chunk
    os.close(r)
    number = number.decode().strip()
    if not number: sys.exit("Xvfb did not start")
    return xvfb, ":" + number

def window_named(env, title, limit=15.0):
    until = time.time() + limit
    while time.time() < until:
        ids = run("xdotool", "search", "--name", title, env=env).stdout.split()
        if ids: return ids[0]
        time.sleep(0.2)
    return None

def holds_open(pid, path):
    try:
        return any(os.path.realpath(os.path.join(f"/proc/{pid}/fd", fd)) == path
                   for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False

def write_tone(path, seconds=3):
    with wave.open(path, "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
        frame = lambda i: struct.pack("<hh", *(int(8000 * math.sin(i * 0.0627)),) * 2)
        w.writeframes(b"".join(frame(i) for i in range(44100 * seconds)))

def launch(program, args, display):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")
    err = tempfile.TemporaryFile()
    proc = subprocess.Popen([program, *args], env=env, stdout=subprocess.DEVNULL, stderr=err)
    proc.err = err
    return proc, env

def no_window(proc, env):
    """Says why no main window showed: the program's end and output, or the windows there were."""
    names = run("xdotool", "search", "--name", ".", "getwindowname", "%@", env=env).stdout.split("\n")
    proc.kill(); proc.wait()
    proc.err.seek(0)
    err = proc.err.read().decode(errors="replace").strip()[-800:]
    return (f"the installed program showed no main window (exit {proc.returncode}; "
            f"windows {[n for n in names if n]}; its output: {err!r})")

def check_files(prefix):
    share = os.path.join(prefix, "share")
    program = os.path.join(prefix, "bin", "velarnote")
    desktop = os.path.join(share, "applications", "velarnote.desktop")
    metainfo = os.path.join(share, "metainfo", "io.velarnote.Velarnote.metainfo.xml")
    man = os.path.join(share, "man", "man1", "velarnote.1.gz")
    doc = os.path.join(share, "doc", "velarnote")
    for f in (program, desktop, metainfo, man, os.path.join(share, "icons/hicolor/scalable/apps/velarnote.svg"),
              os.path.join(share, "icons/hicolor/48x48/apps/velarnote.png"), os.path.join(doc, "copyright"),
              os.path.join(doc, "changelog.Debian.gz")):
        if not os.path.isfile(f): failures.append(f"not installed: {os.path.relpath(f, prefix)}")
    if failures: return

    # Hints too: two main categories put the program in two menus.
    r = run("desktop-file-validate", desktop)
    if r.returncode != 0 or "error:" in r.stdout or "hint:" in r.stdout:
        failures.append("desktop-file-validate: " + r.stdout.strip())
    entry = dict(re.findall(r"^([A-Za-z\[\]]+)=(.*)$", open(desktop, encoding="utf-8").read(), re.M))
    if not re.fullmatch(r"velarnote %[FU]", entry.get("Exec", "")):
        failures.append(f"Exec does not take files: {entry.get('Exec')}")
    icon = entry.get("Icon", "")
    if not any(os.path.isfile(os.path.join(share, "icons/hicolor", d, "apps", icon + ext))
               for d in ("scalable", "48x48") for ext in (".svg", ".png")):
        failures.append(f"the entry's icon {icon!r} is not installed")
    types = entry.get("MimeType", "").split(";")
    for t in ("audio/mpeg", "audio/ogg", "audio/x-wav", "audio/x-aiff", "audio/mp2", "audio/x-mod", "audio/x-xm"):
        if t not in types: failures.append(f"MimeType lacks {t}")
    for key in ("Name[ru]", "Comment[ru]", "Name", "Comment"):
        if not entry.get(key): failures.append(f"the entry has no {key}")

    r = run("appstreamcli", "validate", "--no-net", metainfo)
    if r.returncode != 0:
        failures.append("appstreamcli validate: " + (r.stdout + r.stderr).strip())
    root = ET.parse(metainfo).getroot()
    if root.findtext("launchable") != "velarnote.desktop":
        failures.append("the metainfo launches another desktop entry")
    if not root.findall("screenshots/screenshot/caption"):
        failures.append("the metainfo's screenshot has no caption")

    r = subprocess.run(f"zcat '{man}' | preconv | groff -man -Tutf8 -ww", shell=True, capture_output=True, text=True)
    if r.returncode != 0 or r.stderr.strip():
        failures.append("the man page does not render cleanly: " + r.stderr.strip())
    text = re.sub(r".\x08|\x1b\[[0-9;]*m", "", r.stdout)   # no bold, underline or colour
    for word in ("FILE...", "F2", "F8", "Ctrl+T", "cp1251", "SDL_AUDIODRIVER", "Открыть прошлый список"):
        if word not in text: failures.append(f"the man page does not mention {word}")

    # The installed program, not the build tree's, starts and stays up.
    xvfb, display = start_xvfb()
    try:
        proc, env = launch(program, [], display)
        if not window_named(env, "^Velarnote v 1.0$"):
            failures.append(no_window(proc, env))
        else:
            time.sleep(2)
            if proc.poll() is not None: failures.append(f"the installed program ended (exit {proc.returncode})")
        proc.kill(); proc.wait()
    finally:
        xvfb.kill(); xvfb.wait()

def check_opens(prefix, tmp):
    program = os.path.join(prefix, "bin", "velarnote")
    recording = os.path.join(tmp, "интервью 1.wav")   # a name as recorders and users make them
    write_tone(recording)
    xvfb, display = start_xvfb()
    try:
        proc, env = launch(program, [recording], display)
        if not window_named(env, "^Velarnote v 1.0$"):
            failures.append(no_window(proc, env))
        else:
            # Loading the first file opens it; only a loaded entry keeps it open.
            until = time.time() + 10
            while time.time() < until and not holds_open(proc.pid, os.path.realpath(recording)):
                time.sleep(0.2)
            if not holds_open(proc.pid, os.path.realpath(recording)):
                failures.append("the file given on the command line was not loaded (the program does not hold it open)")
            if proc.poll() is not None: failures.append(f"the program ended (exit {proc.returncode})")
        proc.kill(); proc.wait()
    finally:
        xvfb.kill(); xvfb.wait()

with tempfile.TemporaryDirectory() as tmp:
    prefix = os.path.join(tmp, "prefix")
    install(prefix)
    if mode == "files": check_files(prefix)
    elif mode == "opens": check_opens(prefix, tmp)
    else: sys.exit(f"unknown mode {mode}")

print("; ".join(failures) if failures else f"install {mode}: all checks passed")
sys.exit(1 if failures else 0)
