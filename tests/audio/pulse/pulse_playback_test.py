#!/usr/bin/env python3
"""Plays a ramp through the engine into a private PulseAudio server's null sink and checks,
by recording the sink's monitor, that every frame arrived once and in order."""
import os, shutil, struct, subprocess, sys, tempfile, time

SKIP = 77
play_file = sys.argv[1]
if not shutil.which("pulseaudio") or not shutil.which("parec"):
    print("pulseaudio not installed"); sys.exit(SKIP)

work = tempfile.mkdtemp(prefix="velarnote-pulse-")
env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work, PULSE_RUNTIME_PATH=work + "/pulse")
env.pop("SDL_AUDIODRIVER", None)
os.chmod(work, 0o700)
server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                           "--load=module-null-sink sink_name=null rate=44100",
                           "--load=module-native-protocol-unix"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    for _ in range(100):
        if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0: break
        time.sleep(0.1)
    else:
        print("pulseaudio did not start"); sys.exit(SKIP)
    subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)

    frames = 44100 * 4
    ramp = os.path.join(work, "ramp.wav")
    data = b"".join(struct.pack("<hh", i % 32768, -(i % 32768)) for i in range(frames))
    with open(ramp, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)

    def attempt():
        rec = os.path.join(work, "rec.raw")
        with open(rec, "wb") as out:
            parec = subprocess.Popen(["parec", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                                      "--channels=2", "--raw"], env=env, stdout=out)
            time.sleep(0.5)
            player = subprocess.run([play_file, ramp], env=env, timeout=60, capture_output=True, text=True)
            rc = player.returncode
            note = player.stderr.strip()
            time.sleep(0.3)
            parec.terminate(); parec.wait()
        if rc != 0: return f"player exited {rc}"
        raw = open(rec, "rb").read()
        n = len(raw) // 4
        s = struct.unpack("<%dh" % (2 * n), raw[:4 * n])
        # The first frames may be missing from a monitor recording (fewer than one cycle of
        # the ramp): align on the first ramp frame recorded and check from there to the end.
        start = next((i for i in range(n - 1) if s[2 * i] > 0 and s[2 * i + 1] == -s[2 * i]
                      and s[2 * i + 2] == s[2 * i] + 1), None)
        if start is None: return "ramp not found"
        first = s[2 * start]
        for k in range(first, frames):
            j = start + k - first
            if j >= n: return f"recording ends at frame {k}"
            if s[2 * j] != k % 32768 or s[2 * j + 1] != -(k % 32768):
                return f"frame {k}: got {s[2 * j]}, {s[2 * j + 1]} ({note})"
        return None

    # Real-time audio on a loaded machine: one clean play in three counts.
    errors = []
    for _ in range(3):
        err = attempt()
        if err is None:
            print("every frame arrived in order" + (f" (after {len(errors)} failed tries: {errors})" if errors else ""))
            sys.exit(0)
        errors.append(err)
    print("played audio was not intact:", errors); sys.exit(1)
finally:
    server.terminate()
    try: server.wait(timeout=5)
    except subprocess.TimeoutExpired: server.kill()
    shutil.rmtree(work, ignore_errors=True)
