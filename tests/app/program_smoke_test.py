#!/usr/bin/env python3
"""The real program under X: it shows its window, Escape ends it, and without an output
device it says so and ends when the box is answered."""
import os, subprocess, sys, time

SKIP = 77
program = sys.argv[1]
if not os.environ.get("DISPLAY") or os.environ.get("QT_QPA_PLATFORM", "xcb") != "xcb":
    print("needs an X display"); sys.exit(SKIP)

def xdotool(*args, timeout=10):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)

def wait_for_window(title, limit=15.0):
    until = time.time() + limit
    while time.time() < until:
        ids = xdotool("search", "--name", title).stdout.split()
        if ids: return ids[0]
        time.sleep(0.2)
    return None

def ends(proc, limit=10.0):
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill(); proc.wait(); return None

failures = []
env = dict(os.environ, SDL_AUDIODRIVER="dummy")

proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
window = wait_for_window("^Velarnote v 1.0$")
if not window:
    failures.append("the main window did not show")
    proc.kill(); proc.wait()
else:
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.3)
    xdotool("key", "Escape")
    rc = ends(proc)
    if rc != 0: failures.append(f"Escape did not end the program (exit {rc})")

env = dict(os.environ, SDL_AUDIODRIVER="no-such-driver")
proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
box = wait_for_window("^Velarnote$")
if not box:
    failures.append("no message box without an output device")
    proc.kill(); proc.wait()
else:
    xdotool("windowfocus", "--sync", box)
    time.sleep(0.3)
    xdotool("key", "Return")
    rc = ends(proc)
    if rc is None: failures.append("the program did not end after the device message")

print("; ".join(failures) if failures else "window shown, Escape ends it, a missing device ends it cleanly")
sys.exit(1 if failures else 0)
