#!/usr/bin/env python3
"""The output device failing mid-play: a private PulseAudio server is stopped under a playing
channel. The engine's calls keep answering and nothing crashes or hangs. With --replay, also:
once a server is back, the next play is heard again (recorded from the null sink's monitor).
Usage: device_loss_test.py DEVICE_LOSS_TOOL [--replay]"""
import os, select, shutil, struct, subprocess, sys, time

from private_pulse import need, private_env, square_tone, start_server as start_pulse, write_wav

tool = sys.argv[1]
replay = "--replay" in sys.argv[2:]
need("pulseaudio", "pactl", "parec")
work, env = private_env("velarnote-devloss-")
failures = []


def start_server():
    return start_pulse(env)


def stop_server(server):
    server.kill()
    server.wait()


def heard(seconds=1.5):
    """Records the sink's monitor; True when the tone is in it. A recorder that ends before its
    time (it could not connect: seen on a loaded machine) is tried again; its own failure is
    reported as such, not as silence."""
    for attempt in range(3):
        rec = subprocess.run(["timeout", str(seconds), "parec", "-d", "null.monitor", "--format=s16le",
                              "--rate=44100", "--channels=2", "--raw"], env=env, capture_output=True)
        if rec.returncode == 124: break  # recorded for the whole time
        time.sleep(0.2)
    else:
        failures.append("the recorder failed: exit %d, %s" % (rec.returncode, rec.stderr.decode(errors="replace").strip()))
    n = len(rec.stdout) // 2
    samples = struct.unpack("<%dh" % n, rec.stdout[:2 * n])
    return sum(1 for s in samples if abs(s) > 4000) > 4410


class Player:
    def __init__(self, path):
        self.proc = subprocess.Popen([tool, path], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, cmd, limit=10.0):
        """Sends a command; the reply's fields, or None when the player died or did not answer."""
        if self.proc.poll() is not None: return None
        self.proc.stdin.write(cmd + "\n"); self.proc.stdin.flush()
        return self.line(limit)

    def line(self, limit=10.0):
        ready, _, _ = select.select([self.proc.stdout], [], [], limit)
        if not ready: return None
        text = self.proc.stdout.readline()
        return text.split() if text else None


def check_call(reply, name, want_ok=None):
    if reply is None:
        failures.append(f"{name}: no answer (crashed or hung)"); return
    ms = float(reply[-1])
    if ms > 1000: failures.append(f"{name} took {ms:.0f} ms")
    if want_ok is not None and reply[1] != ("1" if want_ok else "0"):
        failures.append(f"{name} returned {reply[1]} (error {reply[2]})")


server = start_server()
player = None
try:
    tone = os.path.join(work, "tone.wav")
    write_wav(tone, square_tone(30))
    player = Player(tone)
    if (player.line(20) or [""])[0] != "init" or player.line(20) != ["playing"]:
        print("the player did not start"); sys.exit(1)
    if not heard(): failures.append("nothing heard before the server stopped")

    stop_server(server)
    probe = player.ask("probe")
    if probe is None: failures.append("probe after the server stopped: no answer (crashed or hung)")
    elif float(probe[1]) > 500: failures.append(f"a position query took {probe[1]} ms without a device")
    check_call(player.ask("pause"), "pause without a device")
    check_call(player.ask("play"), "play without a device")

    if replay:
        server = start_server()
        check_call(player.ask("restart"), "play once the server is back", want_ok=True)
        if not heard(2.5): failures.append("nothing heard once the server was back and the channel played again")
    check_call(player.ask("quit"), "free", want_ok=True)
    try:
        player.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        failures.append("the player did not end after freeing the engine")
finally:
    if player and player.proc.poll() is None:
        player.proc.kill(); player.proc.wait()
    server.kill(); server.wait()
    shutil.rmtree(work, ignore_errors=True)

if player.proc.returncode not in (0, None) and not failures:
    failures.append(f"the player exited {player.proc.returncode}")
print("; ".join(failures) if failures else
      "calls answered without a device" + ("; played again once it was back" if replay else ""))
sys.exit(1 if failures else 0)
