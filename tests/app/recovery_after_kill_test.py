#!/usr/bin/env python3
"""The real program killed with SIGKILL while a transcript is typed: the text typed up to a few
seconds before is in the recovery copy, and the next start offers it back in the editor."""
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
# Инструменты -> Открыть редактор
xdotool("mousemove", "--window", main, "100", "10", "click", "1")
time.sleep(0.5)
xdotool("key", "Down", "Return")
editor = wait_for_window("^Редактор$")
if not editor: fail("the editor did not open", proc)
xdotool("windowfocus", "--sync", editor)
time.sleep(0.3)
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
xdotool("windowfocus", "--sync", question)
time.sleep(0.3)
xdotool("key", "Return")
if not wait_for_window("^Редактор$"): fail("the editor did not show the recovered text", proc)
proc.kill(); proc.wait()
print("typed text survived SIGKILL and was offered back")
