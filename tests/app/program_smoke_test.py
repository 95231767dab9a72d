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
        ids = xdotool("search", "--onlyvisible", "--name", title).stdout.split()
        if ids: return ids[0]
        time.sleep(0.2)
    return None

def has_focus(window, limit=10.0):
    """Waits until `window` holds the keyboard focus: a key pressed before goes elsewhere."""
    until = time.time() + limit
    while time.time() < until:
        xdotool("windowfocus", "--sync", window)
        if xdotool("getwindowfocus").stdout.strip() == window: return True
        time.sleep(0.1)
    return False

def ends(proc, limit=10.0):
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill(); proc.wait(); return None

def run_and_answer(driver, title, key):
    """Starts the program, waits for a window named `title` and presses `key` in it. Returns
    None when no such window showed, else the program's exit code (None as well when it did
    not end within 10 s)."""
    proc = subprocess.Popen([program], env=dict(os.environ, SDL_AUDIODRIVER=driver),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = wait_for_window(title)
    if not window:
        proc.kill(); proc.wait()
        return "no window"
    if not has_focus(window):
        proc.kill(); proc.wait()
        return "no focus"
    xdotool("key", key)
    return ends(proc)

failures = []
rc = run_and_answer("dummy", "^Velarnote v 1.0$", "Escape")
if rc == "no window": failures.append("the main window did not show")
elif rc == "no focus": failures.append("the main window did not get the keyboard focus")
elif rc != 0: failures.append(f"Escape did not end the program (exit {rc})")
rc = run_and_answer("no-such-driver", "^Velarnote$", "Return")
if rc == "no window": failures.append("no message box without an output device")
elif rc == "no focus": failures.append("the device message did not get the keyboard focus")
elif rc is None: failures.append("the program did not end after the device message")
# A crash on the way out (a negative code: the signal) is no clean end.
elif rc != 0: failures.append(f"the program ended with {rc} after the device message")

print("; ".join(failures) if failures else "window shown, Escape ends it, a missing device ends it cleanly")
sys.exit(1 if failures else 0)
