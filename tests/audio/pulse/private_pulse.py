"""A private PulseAudio server with a null sink, for the engine's output tests: its own
runtime folder and environment, a 44.1 kHz stereo WAV writer, and the server's start."""
import os, shutil, struct, subprocess, sys, tempfile, time


def need(*binaries):
    for binary in binaries:
        if not shutil.which(binary):
            print(binary, "not installed"); sys.exit(1)


def private_env(prefix):
    """A fresh 0700 folder and an environment whose PulseAudio clients and server live in it."""
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o700)
    env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work, PULSE_RUNTIME_PATH=work + "/pulse")
    env.pop("SDL_AUDIODRIVER", None)
    # Under AddressSanitizer: a full unwind, so that a leak inside a system library is seen as
    # its own (tests/sanitizers/lsan.supp).
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0"
    return work, env


def write_wav(path, data):
    """16-bit stereo 44.1 kHz PCM."""
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)


def square_tone(seconds):
    """A 441 Hz square wave at half scale."""
    period = b"".join(struct.pack("<hh", v, v) for v in [16000] * 50 + [-16000] * 50)
    return period * (441 * seconds)


def start_server(env, *modules):
    """Starts the server with a null sink as the default; ends the test if it does not answer."""
    loads = ["--load=module-null-sink sink_name=null rate=44100", "--load=module-native-protocol-unix"]
    loads += ["--load=" + m for m in modules]
    server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false"] + loads,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
            subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)
            return server
        time.sleep(0.1)
    server.kill()
    print("pulseaudio did not start"); sys.exit(1)
