#!/usr/bin/env python3
"""The output is lost under a playing ramp (the server kills the engine's stream) and the next
play opens it again: the sound goes on from the frame last heard before the loss, not from
where decoding had got to. One recording of the null sink's monitor covers both.
Usage: resume_after_loss_test.py DEVICE_LOSS_TOOL"""
import os, select, shutil, struct, subprocess, sys, time

from private_pulse import need, private_env, start_server as start_pulse, write_wav

tool = sys.argv[1]
need("pulseaudio", "pactl", "pacmd", "parec")

WRAP = 30000  # the ramp's left sample is 1 + frame % WRAP, its right the negative
TOLERANCE = 2205  # 50 ms: the heard frame is estimated from the server's last timing
work, env = private_env("velarnote-resume-")

ramp = os.path.join(work, "ramp.wav")
frames = 44100 * 20
data = b"".join(struct.pack("<hh", 1 + k % WRAP, -(1 + k % WRAP)) for k in range(frames))
write_wav(ramp, data)


def start_server():
    return start_pulse(env, "module-cli-protocol-unix")


recording = os.path.join(work, "monitor.raw")


def recorder():
    """Records the monitor into a file (a pipe left unread would stall it); returns once the
    recorder is connected."""
    with open(recording, "wb") as out:
        rec = subprocess.Popen(["parec", "-d", "null.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                                "--latency-msec=5"], env=env, stdout=out, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while os.path.getsize(recording) == 0 and rec.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return rec


def ramp_runs(raw):
    """The stretches of ramp in a recording, as [first, last] frames (mod WRAP)."""
    n = len(raw) // 4
    s = struct.unpack("<%dh" % (2 * n), raw[:4 * n])
    runs = []
    for i in range(n):
        if s[2 * i] == 0: continue
        k = s[2 * i] - 1
        if runs and runs[-1][2] == i - 1 and (runs[-1][1] + 1) % WRAP == k:
            runs[-1][1:] = [k, i]
        else:
            runs.append([k, k, i])
    return [r[:2] for r in runs]


def line(proc, limit):
    ready, _, _ = select.select([proc.stdout], [], [], limit)
    return proc.stdout.readline().split() if ready else None


failures = []
server = start_server()
player = None
try:
    rec = recorder()
    player = subprocess.Popen([tool, ramp], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if (line(player, 20) or [""])[0] != "init" or line(player, 20) != ["playing"]:
        print("the player did not start"); sys.exit(1)
    # Well into the ramp, the server ends the engine's stream (the recorder's goes on).
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        player.stdin.write("probe\n"); player.stdin.flush()
        reply = line(player, 10)
        if reply and int(reply[3]) >= 44100 * 4 * 2: break
    inputs = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=env, capture_output=True, text=True).stdout
    for entry in inputs.splitlines():
        subprocess.run(["pacmd", "kill-sink-input", entry.split()[0]], env=env, check=True)
    player.stdin.write("probe\n"); player.stdin.flush()  # a second with the output gone
    line(player, 10)
    player.stdin.write("play\n"); player.stdin.flush()
    reply = line(player, 10)
    if reply is None or reply[1] != "1": failures.append(f"play with the output gone gave {reply}")
    player.stdin.write("probe\n"); player.stdin.flush()  # a second of sound after it
    line(player, 10)
    rec.terminate()
    rec.wait(timeout=10)
    with open(recording, "rb") as f:
        runs = ramp_runs(f.read())
    if len(runs) != 2:
        failures.append(f"expected the ramp in two stretches, before and after the loss: {runs}")
    else:
        last, first = runs[0][1], runs[1][0]
        gap = (first - (last + 1)) % WRAP
        gap = gap - WRAP if gap > WRAP // 2 else gap
        print(f"last heard before the loss {last}, first after {first}: {gap:+d} frames")
        if abs(gap) > TOLERANCE:
            failures.append(f"the play after the loss went on {gap:+d} frames from the last heard ({last} then {first})")
    player.stdin.write("quit\n"); player.stdin.flush()
    line(player, 10)
finally:
    if player and player.poll() is None:
        player.kill()
    if player: player.wait()
    server.kill(); server.wait()
    shutil.rmtree(work, ignore_errors=True)

print("; ".join(failures) if failures else "the play after the loss went on from the frame last heard")
sys.exit(1 if failures else 0)
