#!/usr/bin/env python3
"""The real program killed with SIGKILL while a transcript is typed: the text typed up to a few
seconds before is in the recovery copy, and the next start offers it back in the editor, where
typing goes on from it."""
import glob, os, subprocess, sys, tempfile, time

SKIP = 77
program = sys.argv[1]
if not os.environ.get("DISPLAY") or os.environ.get("QT_QPA_PLATFORM", "xcb") != "xcb":
    print("needs an X display"); sys.exit(SKIP)

home = tempfile.mkdtemp(prefix="velarnote-recovery-")
env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)

def wait_for_window(title, limit=15.0):
    until = time.time() + limit
    while time.time() < until:
        ids = xdotool("search", "--onlyvisible", "--name", title).stdout.split()
        if ids: return ids[0]
        time.sleep(0.2)
    return None

def wait_until(check, limit=10.0):
    until = time.time() + limit
    while time.time() < until:
        if check(): return True
        time.sleep(0.1)
    return check()

def has_focus(window):
    """Waits until `window` holds the keyboard focus: keys typed before would go elsewhere."""
    def focused():
        xdotool("windowfocus", "--sync", window)
        return xdotool("getwindowfocus").stdout.strip() == window
    return wait_until(focused)

def windows_of(pid):
    return set(xdotool("search", "--onlyvisible", "--pid", str(pid)).stdout.split())

def recovery_text():
    for path in glob.glob(os.path.join(home, "data", "**", "recovery.txt"), recursive=True):
        with open(path, "rb") as f: return f.read()
    return None

def fail(why, proc=None):
    if proc: proc.kill(); proc.wait()
    print(why); sys.exit(1)

proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
main = wait_for_window("^Velarnote v 1.0$")
if not main: fail("the main window did not show", proc)
# Инструменты -> Открыть редактор, once the menu has opened
if not has_focus(main): fail("the main window did not get the keyboard focus", proc)
shown = windows_of(proc.pid)
xdotool("mousemove", "--window", main, "100", "10", "click", "1")
if not wait_until(lambda: windows_of(proc.pid) - shown): fail("the menu did not open", proc)
xdotool("key", "Down", "Return")
editor = wait_for_window("^Редактор$")
if not editor: fail("the editor did not open", proc)
if not has_focus(editor): fail("the editor did not get the keyboard focus", proc)
xdotool("type", "--delay", "20", "draft of the transcript")
until = time.time() + 8
while time.time() < until and recovery_text() != b"draft of the transcript":
    time.sleep(0.2)
if recovery_text() != b"draft of the transcript":
    fail(f"no recovery copy of the typed text (found {recovery_text()!r})", proc)
proc.kill(); proc.wait()
if recovery_text() != b"draft of the transcript": fail("the recovery copy did not survive the kill")

proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
question = wait_for_window("^Восстановление текста$")
if not question: fail("the next start did not offer the text back", proc)
if not has_focus(question): fail("the question did not get the keyboard focus", proc)
xdotool("key", "Return")
editor = wait_for_window("^Редактор$")
if not editor: fail("the editor did not show the recovered text", proc)
# The editor holds the text: one more letter, and the next copy is the draft with it.
if not has_focus(editor): fail("the editor did not get the keyboard focus", proc)
xdotool("type", "!")
grown = (b"draft of the transcript!", b"!draft of the transcript")
if not wait_until(lambda: recovery_text() in grown, 8):
    fail(f"the editor did not hold the recovered text (its copy is {recovery_text()!r})", proc)
proc.kill(); proc.wait()
print("typed text survived SIGKILL, was offered back and typing went on from it")
