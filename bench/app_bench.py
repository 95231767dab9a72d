#!/usr/bin/env python3
"""The real programs side by side: Velarnote and Parlatype each load and play the same MP3 under
a private Xvfb into a private PulseAudio null sink, in interleaved pairs. Prints four lines,
each a ratio of the medians (ours / reference):
  load-cpu   CPU seconds from start until the program falls quiet (the whole waveform is made)
  peak-rss   peak resident memory (VmHWM) over the run
  idle-cpu   share of one core, loaded and not playing
  play-cpu   share of one core while playing; a window counts only when the sink's monitor had
             sound in every 10 ms of it
CPU is the process's own (all its threads) from /proc/PID/stat; the X and sound servers are
not counted. Usage: app_bench.py VELARNOTE MP3 [PAIRS]"""
import os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

velarnote, mp3 = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
TICK = os.sysconf("SC_CLK_TCK")
QUIET_SPAN, QUIET_SHARE = 2.0, 0.10  # load is over once 2 s pass with under 10 % of a core
IDLE_SPAN, PLAY_SPAN = 10.0, 10.0
SOUND_FLOOR = 16  # a 10 ms block is sound when a sample reaches this (the input has a noise bed)
BLOCK = 441 * 4   # 10 ms of s16le stereo at 44.1 kHz

work = tempfile.mkdtemp(prefix="velarnote-appbench-")
os.chmod(work, 0o700)
home, runtime = os.path.join(work, "home"), os.path.join(work, "runtime")
os.makedirs(home)
os.makedirs(runtime, mode=0o700)
env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
           XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
           PULSE_RUNTIME_PATH=work + "/pulse", PULSE_SERVER="unix:" + work + "/pulse/native",
           GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="pulseaudio")
for k in ("SDL_AUDIODRIVER_FALLBACK", "SESSION_MANAGER"):
    env.pop(k, None)
servers = []


def start_server(cmd, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    p = subprocess.Popen(cmd, env=env, stderr=subprocess.DEVNULL, **kw)
    servers.append(p)
    return p


def wait_until(check, limit, what):
    until = time.time() + limit
    while time.time() < until:
        if check(): return
        time.sleep(0.1)
    sys.exit(f"app_bench: {what}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime of all threads


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"): return int(line.split()[1]) / 1024
    return float("nan")


class Monitor:
    """Records the null sink's monitor for the whole bench; keeps what arrives while armed."""
    def __init__(self):
        self.proc = start_server(["parec", "-d", "null.monitor", "--format=s16le", "--rate=44100",
                                  "--channels=2", "--raw", "--latency-msec=20"], stdout=subprocess.PIPE)
        self.lock, self.armed, self.data = threading.Lock(), False, bytearray()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk: return
            with self.lock:
                if self.armed: self.data += chunk

    def arm(self):
        with self.lock: self.armed, self.data = True, bytearray()

    def take(self):
        with self.lock:
            self.armed = False
            return bytes(self.data)


def silent_blocks(raw):
    """10 ms blocks in `raw` (s16le stereo) with no sample at or above the floor, and the total."""
    import array
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) // BLOCK * BLOCK])
    per = BLOCK // 2
    silent = 0
    for i in range(0, len(samples), per):
        block = samples[i:i + per]
        if max(block) < SOUND_FLOOR and -min(block) < SOUND_FLOOR: silent += 1
    return silent, len(samples) // per


def window_ids(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                       capture_output=True, text=True)
    return r.stdout.split()


def parlatype_action(name):
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.parlatype.Parlatype",
                           "--object-path", "/org/parlatype/Parlatype/window/1",
                           "--method", "org.gtk.Actions.Activate", name, "[]", "{}"],
                          env=env, capture_output=True, text=True, timeout=10).returncode == 0


def parlatype_play():
    return parlatype_action("play")


def velarnote_play():
    return subprocess.run(["xdotool", "key", "F2"], env=env, capture_output=True).returncode == 0


PROGRAMS = {
    "ours": ([velarnote, mp3], velarnote_play),
    "reference": (["parlatype", mp3], parlatype_play),
}


def measure(kind, monitor):
    cmd, play = PROGRAMS[kind]
    proc = subprocess.Popen(cmd, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = proc.pid
    try:
        wait_until(lambda: window_ids(pid) or proc.poll() is not None, 30, f"{kind}: no window")
        # Load: sampled every 0.1 s until a QUIET_SPAN with little CPU; the load's CPU is what
        # was used up to the start of that quiet span.
        samples = []
        t0 = time.time()
        while True:
            if proc.poll() is not None: sys.exit(f"app_bench: {kind} ended while loading")
            samples.append((time.time(), cpu_seconds(pid)))
            start = next((s for s in samples if s[0] >= samples[-1][0] - QUIET_SPAN), None)
            if (samples[-1][0] - t0 > QUIET_SPAN and start and samples[-1][0] - start[0] >= QUIET_SPAN - 0.15 and
                    samples[-1][1] - start[1] <= QUIET_SHARE * QUIET_SPAN):
                load_cpu, load_wall = start[1], start[0] - t0
                break
            if time.time() - t0 > 300: sys.exit(f"app_bench: {kind} did not fall quiet in 300 s")
            time.sleep(0.1)
        c0, w0 = cpu_seconds(pid), time.time()
        time.sleep(IDLE_SPAN)
        idle = (cpu_seconds(pid) - c0) / (time.time() - w0)

        print(f"  {kind}: loaded in {load_wall:.1f} s, {load_cpu:.2f} s CPU; idle {idle * 100:.2f} %", file=sys.stderr)
        if not play(): sys.exit(f"app_bench: {kind} did not take the play command")
        monitor.arm()
        # Parlatype 3.1 here starts to sound only after about as long as it had been open
        # (its sink waits for a running time taken from its start); the window begins at sound.
        t_play = time.time()
        wait_until(lambda: silent_blocks(monitor.data[-BLOCK * 5:])[0] == 0 and len(monitor.data) >= BLOCK * 5,
                   120, f"{kind}: no sound at the sink's monitor after play")
        sound_after = time.time() - t_play
        time.sleep(1.0)  # past the start of the stream
        play_share, tries = None, []
        for _ in range(3):
            monitor.arm()
            c0, w0 = cpu_seconds(pid), time.time()
            time.sleep(PLAY_SPAN)
            c1, w1 = cpu_seconds(pid), time.time()
            silent, blocks = silent_blocks(monitor.take())
            tries.append(f"{silent}/{blocks} silent")
            if blocks >= PLAY_SPAN * 100 * 0.9 and silent == 0:
                play_share = (c1 - c0) / (w1 - w0)
                break
        if play_share is None: sys.exit(f"app_bench: {kind}: no play window with sound throughout ({tries})")
        rss = peak_rss_mib(pid)
    finally:
        proc.terminate()
        try: proc.wait(timeout=10)
        except subprocess.TimeoutExpired: proc.kill(); proc.wait()
    print(f"  {kind}: load {load_cpu:.2f} s CPU ({load_wall:.1f} s), idle {idle * 100:.2f} %, "
          f"play {play_share * 100:.2f} % (sound {sound_after:.1f} s after the command), peak {rss:.1f} MiB", file=sys.stderr)
    return {"load": load_cpu, "idle": idle, "play": play_share, "rss": rss}


try:
    display_r, display_w = os.pipe()
    start_server(["Xvfb", "-displayfd", str(display_w), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  "-noreset"], pass_fds=(display_w,))
    os.close(display_w)
    with os.fdopen(display_r) as f: env["DISPLAY"] = ":" + f.readline().strip()
    bus = start_server(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                        "--address=unix:path=" + work + "/bus"], stdout=subprocess.PIPE)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    start_server(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                  "--load=module-null-sink sink_name=null rate=44100", "--load=module-native-protocol-unix"])
    wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0,
               10, "pulseaudio did not start")
    subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)
    monitor = Monitor()

    results = {"ours": [], "reference": []}
    for i in range(pairs):
        print(f"pair {i + 1}/{pairs}", file=sys.stderr)
        for kind in os.environ.get("APP_BENCH_ONLY", "ours reference").split():
            results[kind].append(measure(kind, monitor))

    def line(name, key, target, unit, scale=1.0):
        if not results["ours"] or not results["reference"]: return  # APP_BENCH_ONLY ran one side
        o = statistics.median(r[key] for r in results["ours"]) * scale
        r = statistics.median(x[key] for x in results["reference"]) * scale
        print(f"{name}: {o / r:.4f} (ours {o:.2f} {unit} vs reference {r:.2f} {unit}; target <= {target})", flush=True)

    line("idle-cpu", "idle", 0.5, "% of a core", 100)
    line("play-cpu", "play", 0.3, "% of a core", 100)
    line("load-cpu", "load", 0.7, "s")
    line("peak-rss", "rss", 0.3, "MiB")
finally:
    for p in reversed(servers):
        p.send_signal(signal.SIGTERM)
        try: p.wait(timeout=5)
        except subprocess.TimeoutExpired: p.kill()
    shutil.rmtree(work, ignore_errors=True)
