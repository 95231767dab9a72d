#!/usr/bin/env python3
"""A sound server that does not answer. First a socket that accepts and never answers stands in
for the server: the engine gives up on it and starts (on another output, or with an error)
within 3 s. Then a real private PulseAudio server is frozen with SIGSTOP under a playing channel:
pause, play, seek and stop each return within 300 ms, and once the server goes on (SIGCONT) the
channel plays and is heard again.
Usage: stalled_server_test.py DEVICE_LOSS_TOOL"""
import os, select, shutil, signal, socket, struct, subprocess, sys, threading, time

from private_pulse import need, private_env, square_tone, start_server, write_wav

tool = sys.argv[1]
need("pulseaudio", "pactl", "parec")
work, env = private_env("velarnote-stalled-")
failures = []

tone = os.path.join(work, "tone.wav")
write_wav(tone, square_tone(30))


class Player:
    def __init__(self, extra_env):
        self.proc = subprocess.Popen([tool, tone], env=dict(env, **extra_env), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def line(self, limit):
        ready, _, _ = select.select([self.proc.stdout], [], [], limit)
        if not ready: return None
        text = self.proc.stdout.readline()
        return text.split() if text else None

    def ask(self, cmd, limit=10.0):
        if self.proc.poll() is not None: return None
        self.proc.stdin.write(cmd + "\n"); self.proc.stdin.flush()
        return self.line(limit)

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def heard(seconds=1.5):
    rec = subprocess.run(["timeout", str(seconds), "parec", "-d", "null.monitor", "--format=s16le",
                          "--rate=44100", "--channels=2", "--raw"], env=env, capture_output=True)
    n = len(rec.stdout) // 2
    samples = struct.unpack("<%dh" % n, rec.stdout[:2 * n])
    return sum(1 for s in samples if abs(s) > 4000) > 4410


# A server that accepts and never answers.
mute_path = os.path.join(work, "mute")
mute = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
mute.bind(mute_path)
mute.listen(8)
accepted = []
threading.Thread(target=lambda: [accepted.append(mute.accept()) for _ in range(8)], daemon=True).start()
player = Player({"PULSE_SERVER": "unix:" + mute_path})
t0 = time.monotonic()
first = player.line(30)
took = time.monotonic() - t0
if first is None or first[0] not in ("init", "init-failed"):
    failures.append(f"starting against a server that never answers gave {first} after {took:.1f} s")
elif took > 3.0:
    failures.append(f"starting against a server that never answers took {took:.1f} s")
if not accepted:
    failures.append("the engine never tried the server that does not answer")
player.end()
mute.close()

server = start_server(env)
player = None
try:
    player = Player({})
    if (player.line(20) or [""])[0] != "init" or player.line(20) != ["playing"]:
        print("the player did not start"); sys.exit(1)
    if not heard(): failures.append("nothing heard before the server was frozen")

    server.send_signal(signal.SIGSTOP)
    for cmd in ("pause", "play", "seek", "stop", "play"):
        reply = player.ask(cmd)
        if reply is None: failures.append(f"{cmd} with the server frozen: no answer (crashed or hung)")
        elif float(reply[-1]) > 300: failures.append(f"{cmd} with the server frozen took {reply[-1]} ms")
    server.send_signal(signal.SIGCONT)
    # The channel was left playing: it is heard once the server goes on.
    if not heard(2.5): failures.append("nothing heard once the server went on")
    reply = player.ask("quit")
    if reply is None or reply[1] != "1": failures.append(f"freeing the engine gave {reply}")
finally:
    if player: player.end()
    server.send_signal(signal.SIGCONT)
    server.kill(); server.wait()
    shutil.rmtree(work, ignore_errors=True)

print("; ".join(failures) if failures else "a server that does not answer holds no call past its deadline")
sys.exit(1 if failures else 0)
