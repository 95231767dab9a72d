#!/usr/bin/env python3
"""On a private PulseAudio server's null sink, checked by recording the sink's monitor:
1. a ramp played through the engine arrives whole, every frame once and in order;
2. play, pause, a seek while paused, a seek while playing, a resume and a stop are each heard
   within their bound, and the resume goes on exactly where the pause was heard
   (transport_check does the driving and the measuring);
3. the same positions with a server buffer of a second that the user chose."""
import os, shutil, struct, subprocess, sys, tempfile, time

SKIP = 77
play_file, transport_check = sys.argv[1], sys.argv[2]
if not shutil.which("pulseaudio") or not shutil.which("parec") or not shutil.which("pactl"):
    print("pulseaudio not installed"); sys.exit(SKIP)


def wait_until(cond, seconds, step=0.01):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if cond(): return True
        time.sleep(step)
    return cond()


work = tempfile.mkdtemp(prefix="velarnote-pulse-")
env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work, PULSE_RUNTIME_PATH=work + "/pulse")
env.pop("SDL_AUDIODRIVER", None)
env.pop("PULSE_SERVER", None)
os.chmod(work, 0o700)
# A sink that never rewinds: its monitor then holds exactly what was played (a rewinding
# sink's monitor keeps audio that was mixed and then taken back, and loses a few frames where
# mixing starts again).
log = open(os.path.join(work, "pulseaudio.log"), "w")
server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                           "--load=module-null-sink sink_name=null rate=44100 norewinds=1",
                           "--load=module-native-protocol-unix"], env=env,
                          stdout=log, stderr=subprocess.STDOUT)
failed = False
try:
    if not wait_until(lambda: server.poll() is not None or
                      subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 10, 0.1) \
            or server.poll() is not None:
        log.flush()
        print("pulseaudio did not start:", open(log.name).read()[-2000:]); failed = True; sys.exit(1)
    subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)

    frames = 44100 * 4
    ramp = os.path.join(work, "ramp.wav")
    data = b"".join(struct.pack("<hh", i % 32768, -(i % 32768)) for i in range(frames))
    with open(ramp, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)

    def whole_play():
        rec = os.path.join(work, "rec.raw")
        with open(rec, "wb") as out:
            parec = subprocess.Popen(["parec", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                                      "--channels=2", "--raw", "--latency-msec=20"], env=env, stdout=out)
            # The recording runs before anything plays.
            if not wait_until(lambda: os.path.getsize(rec) > 0, 10):
                parec.terminate(); parec.wait(); return "the recorder got no data"
            player = subprocess.run([play_file, ramp], env=env, timeout=60, capture_output=True, text=True)
            rc = player.returncode
            note = player.stderr.strip()
            # Until the ramp's last frame has been recorded (or long enough that it never will).
            last = struct.pack("<hh", (frames - 1) % 32768, -((frames - 1) % 32768))
            wait_until(lambda: last in open(rec, "rb").read()[-44100 * 4:], 3, 0.05)
            parec.terminate(); parec.wait()
        if rc != 0: return f"player exited {rc}"
        raw = open(rec, "rb").read()
        n = len(raw) // 4
        s = struct.unpack("<%dh" % (2 * n), raw[:4 * n])
        # Align on the first ramp frame recorded and check from there to the end.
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

    def transport(*args, extra_env=None):
        r = subprocess.run([transport_check, work, *args], env=dict(env, **(extra_env or {})), timeout=60,
                           capture_output=True, text=True)
        return None if r.returncode == 0 else f"exit {r.returncode}: {r.stdout.strip()} {r.stderr.strip()}"

    def transport_large_buffer():
        return transport("positions-only", extra_env={"PULSE_LATENCY_MSEC": "1000"})

    # Real-time audio on a loaded machine: one clean run in three counts.
    for name, check in (("every frame arrived in order", whole_play),
                        ("play, pause, seeks and resume heard at once, nothing lost or repeated", transport),
                        ("with a large server buffer, positions are still the heard ones", transport_large_buffer),
                        ("positions never step back around pauses, resumes and seeks", lambda: transport("monotonic"))):
        errors = []
        for _ in range(3):
            err = check()
            if err is None: break
            errors.append(err)
        else:
            print("FAILED:", name, errors); failed = True; continue
        print(name + (f" (after {len(errors)} failed tries: {errors})" if errors else ""))
    sys.exit(1 if failed else 0)
finally:
    server.terminate()
    try: server.wait(timeout=5)
    except subprocess.TimeoutExpired: server.kill()
    shutil.rmtree(work, ignore_errors=True)
