#!/usr/bin/python3
"""Speed, fidelity and memory of DPG conversions, side by side with the tools
a user could run instead.

    bench/encode_bench.py [--build DIR] [--runs N] [--sections a,b,...] [--keep DIR]

The contenders, all measured in paired runs (the contenders alternate run by
run, in turns that rotate) and summed up as medians:

  ruvix          the whole `ruvix --dpg` (probe, thumbnail, sound, picture, GOP
                 table), as installed: files are decoded by ffmpeg into a pipe
                 and encoded by mencoder from it
  pair           the video pipe alone: the ffmpeg decoder and the mencoder
                 encoder of the ENCODE VIDEO lines of that run, joined by a pipe
  mencoder       the single mencoder video command of the path that DVD and VCD
                 titles take (and files took before the pipe): the ENCODE VIDEO
                 line of a run whose PATH has no ffmpeg, the program's own
                 command for that source and those settings
  old ruvix      the whole `ruvix --dpg` with that PATH (the earlier program)
  ffmpeg         the matched ffmpeg pipeline: one ffmpeg writing the picture with
                 the same libavcodec MPEG-1 encoder and options (bit rate, GOP of
                 15, no B-frames, mbd=2, trellis, mv0, comparison functions,
                 Lanczos scale, frame rate) and the sound as MP2 at the same rate

Sections (goals by default; the last lines print the goals side by side, met or missed):
  goals     every row of the speed goals: 60 s 1280x720 H.264, whole ruvix
            against the single mencoder command; 30 s 640x480 MPEG-4, whole
            ruvix against its bare decoder | encoder pair and against ruvix
            without ffmpeg on the PATH (the mencoder-only path); four 30 s
            640x480 sources, --jobs=auto against the mencoder-only path one
            after another (throughput)
  jobs      four 30 s sources, 640x480 and 1280x720, at --jobs=1, 2 and 3:
            how many cores one source keeps busy
  long      120 s 1280x720 H.264 with B-frames, 60 s 1920x1080 H.264, 60 s
            720x576 MPEG-2: ruvix, mencoder and ffmpeg, wall and CPU seconds,
            SSIM, PSNR-Y and the steps between the source frames shown
  overhead  30 s 640x480, version 4 and 3: ruvix against the pair alone
  batch     four 30 s sources: the old program one after the other against
            ruvix with --jobs=1, 2 and 4, on both cores and on one (taskset);
            CPU seconds say how many cores one source keeps busy
  memory    peak memory of the whole process tree (ruvix and its tools, the
            sum of their proportional set sizes) on 30 s and 120 s sources
  pacing    a 30 fps H.264 source with B-frames at 15 fps: frame steps
  variants  the single mencoder command against variants of it (DVD/VCD path)
  quality   picture quality at the default 288 kbit/s on grain (H.264), a fractal
            zoom (MPEG-2 starting at 3.3 s) and a 25 fps pattern (MPEG-4): the four
            qualities and the plain ffmpeg command a user might write; bit rate,
            SSIM and PSNR-Y per frame (best match) and at each frame's own moment

Measure on a quiet machine: other work on the cores turns into wall time. The
load average is printed at the start and the end of every section.
Needs ffmpeg, ffprobe, taskset and python3-numpy (for bench/fidelity.py).

Results on the development machine (2 cores shared with other work), where
the time goes and what is left: bench/README.md.
"""
import argparse
import fcntl
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

GOALS = []
PIPE_BYTES = 1 << 20  # the pipe the program makes between the decoder and the encoder (VideoPipe.cpp)  # (goal, figure, target, met) printed at the end


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def make_fixtures(folder):
    """The clips, made once per folder (kept with --keep) when first used."""
    folder.mkdir(parents=True, exist_ok=True)
    sine = lambda d: ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={d}"]
    grainy = lambda size, d: ["-f", "lavfi", "-i",
                              f"gradients=size={size}:rate=25:speed=0.03:duration={d},noise=alls=14:allf=t+u,"
                              "gblur=sigma=0.6"]
    h264 = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-bf", "3", "-pix_fmt", "yuv420p", "-c:a", "aac"]
    clips = {
        "pattern.mkv": ["-f", "lavfi", "-i", "testsrc2=duration=30:rate=25:size=640x480", *sine(30),
                        "-ac", "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2"],
        "fractal.mkv": ["-f", "lavfi", "-i", "mandelbrot=size=640x480:rate=25,trim=duration=30", *sine(30),
                        "-ac", "2", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"],
        "noise.mkv": [*grainy("640x480", 30),
                      "-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:duration=30:amplitude=0.2",
                      "-ac", "2", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"],
        "hd30.mp4": ["-f", "lavfi", "-i", "testsrc2=duration=30:rate=30:size=1280x720", *sine(30), "-ac", "2", *h264],
        "hd60.mp4": ["-f", "lavfi", "-i", "testsrc2=duration=60:rate=30:size=1280x720", *sine(60), "-ac", "2", *h264],
        "hd120.mp4": ["-f", "lavfi", "-i", "testsrc2=duration=120:rate=30:size=1280x720", *sine(120), "-ac", "2",
                      *h264],
        "fhd60.mp4": ["-f", "lavfi", "-i", "testsrc2=duration=60:rate=30:size=1920x1080", *sine(60), "-ac", "2",
                      *h264],
        "pal60.mpg": [*grainy("720x576", 60), *sine(60), "-ac", "2", "-c:v", "mpeg2video", "-b:v", "6M",
                      "-maxrate", "8M", "-bufsize", "1835k", "-g", "12", "-bf", "2", "-c:a", "mp2", "-b:a", "192k",
                      "-f", "dvd"],
        # The picture-quality sources: grain that changes every frame on a
        # moving pattern, a zoom into a fractal from a time line that starts
        # at 3.3 s (as broadcast recordings do), and a 25 fps pattern for the
        # uneven 25 -> 15 steps.
        "noisy720.mp4": ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=20,noise=alls=20:allf=t+u",
                         *sine(20), "-ac", "2", *h264],
        "fractal576.ts": ["-f", "lavfi", "-i", "mandelbrot=size=720x576:rate=25,trim=duration=16", *sine(16),
                          "-ac", "2", "-c:v", "mpeg2video", "-b:v", "6M", "-maxrate", "8M", "-bufsize", "1835k",
                          "-g", "12", "-bf", "2", "-c:a", "mp2", "-b:a", "192k", "-output_ts_offset", "3.3",
                          "-f", "mpegts"],
        "pattern25.avi": ["-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=20,noise=alls=8:allf=t",
                          *sine(20), "-ac", "2", "-c:v", "mpeg4", "-q:v", "3", "-bf", "1", "-c:a", "mp2"],
        "bframes.mp4": ["-f", "lavfi", "-i", "testsrc2=duration=20:rate=30:size=640x360", *sine(20), "-ac", "2",
                        *h264],
    }
    return Clips(folder, clips)


class Clips:
    """The clips by stem, each made when a section first asks for it."""

    def __init__(self, folder, recipes):
        self.folder = folder
        self.recipes = {Path(name).stem: name for name in recipes}
        self.args = recipes

    def __getitem__(self, stem):
        name = self.recipes[stem]
        path = self.folder / name
        if not path.exists():
            ffmpeg(*self.args[name], str(path))
        return path


def load():
    return f"load average {os.getloadavg()[0]:.2f}"


class TreeMemory:
    """Peak of the summed proportional set sizes of a process and all its
    descendants, sampled every 50 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.thread = threading.Thread(target=self.sample)
        self.done = threading.Event()
        self.thread.start()

    def tree(self):
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        found, todo = [], [self.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(children.get(pid, []))
        return found

    def sample(self):
        while not self.done.wait(0.05):
            total = 0
            for pid in self.tree():
                try:
                    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                        if line.startswith("Pss:"):
                            total += int(line.split()[1])
                except OSError:
                    pass
            self.peak = max(self.peak, total)

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak


class Timed:
    def __init__(self, wall, cpu, memory=0, log=""):
        self.wall, self.cpu, self.memory, self.log = wall, cpu, memory, log


def collect(procs, start, memory, what):
    """Waits for the processes; wall and CPU seconds (their own and their
    waited-for descendants')."""
    cpu = 0.0
    codes = []
    for proc in procs:
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        cpu += usage.ru_utime + usage.ru_stime
        codes.append(proc.returncode)
    wall = time.monotonic() - start
    peak = memory.stop() if memory else 0
    if any(codes):
        sys.exit(f"failed {codes}: {what}")
    return wall, cpu, peak


class Runner:
    def __init__(self, ruvix, work):
        self.ruvix = ruvix
        self.work = work
        self.home = work / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, HOME=str(self.home), DISPLAY="", WAYLAND_DISPLAY="", LC_ALL="C")
        self.settings = {}
        # The earlier program: the same tools but ffmpeg, so that files take
        # the single mencoder command and mplayer's sound, as DVD titles do.
        bin_dir = work / "bin-without-ffmpeg"
        bin_dir.mkdir(exist_ok=True)
        for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                link = bin_dir / name
                if name != "ffmpeg" and not link.exists() and not link.is_symlink():
                    link.symlink_to(Path(folder) / name)
        self.old_env = dict(self.env, PATH=str(bin_dir))

    SECTIONS = {"dpg_": "GENERAL", "other_": "GENERAL", "video_": "VIDEO", "audio_": "AUDIO",
                "subtitles_": "SUBTITLES"}

    def configure(self, **settings):
        """A fresh global configuration: the defaults but for the given values."""
        folder = self.home / ".config" / "ruvix"
        folder.mkdir(parents=True, exist_ok=True)
        tmp = self.work / "tmp"
        tmp.mkdir(exist_ok=True)
        settings.setdefault("other_temporary", str(tmp))
        self.settings = settings
        sections = {}
        for key, value in settings.items():
            section = next(s for prefix, s in self.SECTIONS.items() if key.startswith(prefix))
            if isinstance(value, bool):
                value = "True" if value else "False"
            sections.setdefault(section, []).append(f"{key} = {value}")
        (folder / "config.ini").write_text(
            "".join(f"[{s}]\n" + "\n".join(lines) + "\n" for s, lines in sections.items()))

    def run(self, args, env=None, cwd=None, memory=False, cores=None):
        if cores:
            args = ["taskset", "-c", cores, *args]
        start = time.monotonic()
        proc = subprocess.Popen(args, env=env or self.env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        watcher = TreeMemory(proc.pid) if memory else None
        output = proc.stdout.read().decode(errors="replace")
        wall, cpu, peak = collect([proc], start, watcher, shlex.join(map(str, args)) + "\n" + output)
        return Timed(wall, cpu, peak, output)

    def dpg(self, sources, *extra, old=False, memory=False, cores=None):
        """`ruvix --dpg` on links to the sources in a fresh output folder."""
        out = self.work / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        links = []
        for n, s in enumerate(sources):
            link = out / f"{n}-{s.name}"
            link.symlink_to(s)
            links.append(link)
        result = self.run([str(self.ruvix), "--dpg", *extra, *map(str, links)],
                          env=self.old_env if old else self.env, memory=memory, cores=cores)
        dpgs = sorted(out.glob("*.dpg"))
        if len(dpgs) != len(sources):
            sys.exit(f"expected {len(sources)} DPG files, found {len(dpgs)}\n{result.log}")
        result.dpgs = dpgs
        return result

    @staticmethod
    def video_commands(log):
        # The log quotes the words joined by spaces as one (no word here has a space).
        commands = [shlex.split(line[len("ENCODE VIDEO: "):])[0].split(" ") for line in log.splitlines()
                    if line.startswith("ENCODE VIDEO: ")]
        if not commands:
            sys.exit("no video command in the log:\n" + log)
        return [picture_part(c) for c in commands]

    def own_output(self, command, name):
        command = list(command)
        target = self.work / name
        command[command.index("-o") + 1] = str(target)
        return command, target

    def single(self, command, memory=False):
        """The single mencoder command, writing to a file of our own."""
        command, target = self.own_output(command, "single.m1v")
        result = self.run(command, cwd=self.work, memory=memory)
        result.stream = target
        return result

    def pair(self, decoder, encoder, memory=False, pipe_bytes=PIPE_BYTES):
        """The decoder | encoder pipe, writing to a file of our own, with a
        pipe of the size the program asks for (or another)."""
        encoder, target = self.own_output(encoder, "pair.m1v")
        start = time.monotonic()
        read_end, write_end = os.pipe()
        if pipe_bytes:
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, pipe_bytes)
        dec = subprocess.Popen(decoder, env=self.env, stdout=write_end, stderr=subprocess.DEVNULL)
        enc = subprocess.Popen(encoder, env=self.env, cwd=self.work, stdin=read_end, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        os.close(read_end)
        os.close(write_end)
        watcher = TreeMemory(os.getpid()) if memory else None
        wall, cpu, peak = collect([dec, enc], start, watcher, shlex.join(decoder) + " | " + shlex.join(encoder))
        result = Timed(wall, cpu, peak)
        result.stream = target
        return result

    def matched_ffmpeg(self, source, single_command):
        """The ffmpeg command line matched to the single mencoder command's
        picture settings and the sound settings."""
        c = single_command
        fps = c[c.index("-ofps") + 1]
        chain = c[c.index("-vf") + 1].split(",")
        options = dict(o.split("=", 1) if "=" in o else (o, "") for o in c[c.index("-lavcopts") + 1].split(":"))
        scale = next(f for f in chain if f.startswith("scale="))[len("scale="):].split(":")
        graph = f"fps={fps},scale={scale[0]}:{scale[1]}:flags=lanczos"
        expand = next((f for f in chain if f.startswith("expand=")), None)
        if expand:
            w, h = expand[len("expand="):].split(":")[:2]
            graph += f",pad={w}:{h}:-1:-1:black"
        cmp = options.get("cmp", "2")
        video = ["-map", "0:v:0", "-vf", graph, "-c:v", "mpeg1video", "-strict", "-2", "-b:v",
                 options["vbitrate"] + "k", "-g", options.get("keyint", "15"), "-bf", options.get("vmax_b_frames", "0"),
                 "-mbd", "rd", "-trellis", "1", "-mpv_flags", "+mv0", "-cmp", cmp, "-subcmp", cmp, "-precmp", cmp,
                 "-f", "mpeg1video", str(self.work / "ffmpeg.m1v")]
        sound = ["-map", "0:a:0", "-c:a", "mp2", "-b:a", f"{self.settings.get('audio_bitrate_mp2', 128)}k",
                 "-ar", str(self.settings.get("audio_frequency", 32000)), "-ac", "2", "-f", "mp2",
                 str(self.work / "ffmpeg.mp2")]
        return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(source), *video, *sound]

    def ffmpeg(self, command, memory=False):
        result = self.run(command, memory=memory)
        result.stream = self.work / "ffmpeg.m1v"
        return result


def picture_part(command):
    """The decoder's command without the sound it writes beside the picture
    (its outputs after the picture's "-f yuv4mpegpipe -"): the bare pair."""
    if "yuv4mpegpipe" not in command:
        return command
    end = command.index("yuv4mpegpipe") + 2
    return command[:end]


def median(values):
    return statistics.median(values)


def paired(contenders, runs):
    """Runs every contender `runs` times, alternating, the order rotating each
    turn. Returns {name: [results]}."""
    names = list(contenders)
    results = {name: [] for name in names}
    for turn in range(runs):
        order = names[turn % len(names):] + names[:turn % len(names)]
        for name in order:
            results[name].append(contenders[name]())
    return results


def ratio(results, a, b, what="wall"):
    """Median of the paired ratios a/b."""
    return median([getattr(x, what) / getattr(y, what) for x, y in zip(results[a], results[b])])


def summary(results, name):
    r = results[name]
    return median([x.wall for x in r]), median([x.cpu for x in r])


def figures(fid):
    steps = " ".join(f"{k}:{v}" for k, v in fid["steps"].items())
    return f"SSIM {fid['ssim']:.5f} PSNR-Y {fid['psnr_y']:5.2f} steps {steps}"


def goal(text, figure, met):
    GOALS.append((text, figure, met))


def section_goals(runner, clips, runs):
    """Every row the speed goals name, in one run."""
    print(f"\n== speed goals, version 4 normal (median wall s / CPU s of paired runs; {load()})")
    runner.configure(dpg_version=4, dpg_quality="normal")

    source = clips["hd60"]
    single = runner.video_commands(runner.dpg([source], old=True).log)[0]
    results = paired({"ruvix": lambda: runner.dpg([source]), "mencoder": lambda: runner.single(single)}, runs)
    wall, cpu = ratio(results, "ruvix", "mencoder"), ratio(results, "ruvix", "mencoder", "cpu")
    print(f"-- 60 s 1280x720 H.264: whole ruvix against the single mencoder command ({load()})")
    for name in results:
        w, c = summary(results, name)
        print(f"   {name:16s} {w:7.2f} s  cpu {c:7.2f} s")
    print(f"   ruvix / mencoder wall x{wall:.3f}  cpu x{cpu:.3f}")
    goal("60 s 720p H.264: ruvix wall <= 0.60 x mencoder", f"x{wall:.3f}", wall <= 0.60)
    goal("60 s 720p H.264: ruvix CPU <= 1.00 x mencoder", f"x{cpu:.3f}", cpu <= 1.00)

    source = clips["pattern"]
    decoder, encoder = runner.video_commands(runner.dpg([source]).log)
    decoder = [str(source) if a.endswith("0-pattern.mkv") else a for a in decoder]
    results = paired({"ruvix": lambda: runner.dpg([source]),
                      "pair": lambda: runner.pair(decoder, encoder),
                      "without ffmpeg": lambda: runner.dpg([source], old=True)}, max(runs, 5))
    print(f"-- 30 s 640x480 MPEG-4: whole ruvix, its bare decoder | encoder pair, ruvix without ffmpeg on the "
          f"PATH (the mencoder-only path) ({load()})")
    for name in results:
        w, c = summary(results, name)
        print(f"   {name:16s} {w:7.2f} s  cpu {c:7.2f} s")
    wall, cpu = ratio(results, "ruvix", "pair"), ratio(results, "ruvix", "pair", "cpu")
    without = ratio(results, "ruvix", "without ffmpeg", "cpu")
    print(f"   ruvix / pair wall x{wall:.3f}  cpu x{cpu:.3f};  ruvix / without ffmpeg cpu x{without:.3f} "
          f"(wall x{ratio(results, 'ruvix', 'without ffmpeg'):.3f})")
    goal("30 s 640x480: ruvix wall <= 1.10 x pair", f"x{wall:.3f}", wall <= 1.10)
    goal("30 s 640x480: ruvix CPU <= 1.25 x pair", f"x{cpu:.3f}", cpu <= 1.25)
    goal("30 s 640x480: ruvix CPU <= 1.00 x without ffmpeg", f"x{without:.3f}", without <= 1.00)

    sources = [clips["pattern"], clips["fractal"], clips["noise"], clips["pattern"]]
    results = paired({"auto": lambda: runner.dpg(sources, "--jobs=auto"),
                      "without ffmpeg": lambda: runner.dpg(sources, old=True)}, runs)
    print(f"-- four 30 s 640x480 sources: --jobs=auto against the mencoder-only path one after another ({load()})")
    for name in results:
        w, c = summary(results, name)
        print(f"   {name:16s} {w:7.2f} s  cpu {c:7.2f} s  cores busy {c / w:4.2f}")
    throughput = 1 / ratio(results, "auto", "without ffmpeg")
    print(f"   throughput x{throughput:.3f}")
    goal("four 30 s 640x480: --jobs=auto throughput >= 1.45 x", f"x{throughput:.3f}", throughput >= 1.45)
    print(f"   ({load()})")


def section_jobs(runner, clips, runs):
    """How many cores one source keeps busy, small and HD, at 1, 2 and 3 jobs."""
    print(f"\n== jobs: four 30 s sources at --jobs=1, 2, 3 (paired medians; {load()})")
    runner.configure(dpg_version=4, dpg_quality="normal")
    for label, sources in (("640x480 MPEG-4", [clips["pattern"], clips["fractal"], clips["noise"], clips["pattern"]]),
                           ("1280x720 H.264", [clips["hd30"]] * 4)):
        contenders = {f"jobs={n}": (lambda n=n: runner.dpg(sources, f"--jobs={n}")) for n in (1, 2, 3)}
        results = paired(contenders, runs)
        print(f"-- {label} ({load()})")
        for name in contenders:
            wall, cpu = summary(results, name)
            print(f"   {name:8s} {wall:7.2f} s  cpu {cpu:7.2f} s  cores busy {cpu / wall:4.2f}  "
                  f"x{ratio(results, name, 'jobs=1'):.3f} of one at a time")
    print(f"   ({load()})")


def section_long(runner, clips, runs):
    import fidelity
    print(f"\n== long sources, version 4 normal: whole ruvix against the single mencoder command and the matched "
          f"ffmpeg (median wall s / CPU s of {runs} paired runs; {load()})")
    cache = {}
    for label, clip in (("120 s 1280x720 H.264 B-frames", "hd120"), ("60 s 1920x1080 H.264", "fhd60"),
                        ("60 s 720x576 MPEG-2", "pal60")):
        runner.configure(dpg_version=4, dpg_quality="normal")
        source = clips[clip]
        first = runner.dpg([source])
        decoder, encoder = runner.video_commands(first.log)
        single = runner.video_commands(runner.dpg([source], old=True).log)[0]
        matched = runner.matched_ffmpeg(source, single)
        streams = {}

        def keep(name, result, stream):
            streams[name] = stream
            return result

        contenders = {
            "ruvix": lambda: keep("ruvix", r := runner.dpg([source]), r.dpgs[0]),
            "mencoder": lambda: keep("mencoder", r := runner.single(single), r.stream),
            "ffmpeg": lambda: keep("ffmpeg", r := runner.ffmpeg(matched), r.stream),
        }
        results = paired(contenders, runs)
        kept = {}
        for name in contenders:  # the last run of each; ruvix's DPG moved away from the output folder first
            path = runner.work / f"kept-{name}{Path(streams[name]).suffix}"
            shutil.copyfile(streams[name], path)
            kept[name] = fidelity.measure(source, path, cache)
        print(f"-- {label}  (single: {shlex.join(single[:8])} ...)")
        for name in contenders:
            wall, cpu = summary(results, name)
            print(f"   {name:9s} {wall:7.2f} s  cpu {cpu:7.2f} s  {figures(kept[name])}")
        to_single, to_ffmpeg = ratio(results, "ruvix", "mencoder"), ratio(results, "ruvix", "ffmpeg")
        print(f"   ruvix / mencoder x{to_single:.3f} (cpu x{ratio(results, 'ruvix', 'mencoder', 'cpu'):.3f})   "
              f"ruvix / ffmpeg x{to_ffmpeg:.3f} (cpu x{ratio(results, 'ruvix', 'ffmpeg', 'cpu'):.3f})")
        # Equal (within 0.001 of SSIM) or better than both, and even steps.
        fidelity_ok = all(kept["ruvix"]["ssim"] >= kept[n]["ssim"] - 0.001 for n in ("mencoder", "ffmpeg")) and \
            max(map(int, kept["ruvix"]["steps"])) - min(map(int, kept["ruvix"]["steps"])) <= 1
        goal(f"1. {label}: ruvix <= 0.70 x mencoder", f"x{to_single:.3f}", to_single <= 0.70)
        goal(f"1. {label}: ruvix < ffmpeg", f"x{to_ffmpeg:.3f}", to_ffmpeg < 1.0)
        goal(f"1. {label}: SSIM ruvix/mencoder/ffmpeg",
             " / ".join(f"{kept[n]['ssim']:.4f}" for n in contenders) + "  PSNR-Y " +
             " / ".join(f"{kept[n]['psnr_y']:.2f}" for n in contenders), fidelity_ok)
    print(f"   ({load()})")


def section_overhead(runner, clips, runs):
    print(f"\n== ruvix --dpg against its own video pipe alone, 30 s 640x480 (paired runs, medians; {load()})")
    for label, settings in (("version 4 normal", {"dpg_version": 4}), ("version 3 normal", {"dpg_version": 3})):
        runner.configure(dpg_quality="normal", **settings)
        decoder, encoder = runner.video_commands(runner.dpg([clips["pattern"]]).log)
        decoder = [str(clips["pattern"]) if a.endswith("0-pattern.mkv") else a for a in decoder]
        results = paired({"ruvix": lambda: runner.dpg([clips["pattern"]]),
                          "pair": lambda: runner.pair(decoder, encoder),
                          "pair64k": lambda: runner.pair(decoder, encoder, pipe_bytes=0)}, runs)
        w, c = summary(results, "ruvix")
        pw, pc = summary(results, "pair")
        wall_ratio, cpu_ratio = ratio(results, "ruvix", "pair"), ratio(results, "ruvix", "pair", "cpu")
        print(f"   {label:18s} ruvix {w:6.2f} s (cpu {c:6.2f})  pair {pw:6.2f} s (cpu {pc:6.2f})  "
              f"wall x{wall_ratio:.3f}  cpu x{cpu_ratio:.3f}   pair with the default 64 kB pipe "
              f"{summary(results, 'pair64k')[0]:6.2f} s (x{ratio(results, 'pair64k', 'pair'):.3f} of the 1 MB one)")
        if settings["dpg_version"] == 4:
            goal("2. 30 s 640x480 v4: ruvix wall <= 1.10 x pair", f"x{wall_ratio:.3f}", wall_ratio <= 1.10)
            goal("2. 30 s 640x480 v4: ruvix CPU <= 1.40 x pair", f"x{cpu_ratio:.3f}", cpu_ratio <= 1.40)
    print(f"   ({load()})")


def section_batch(runner, clips, runs):
    print(f"\n== four 30 s sources (640x480 pattern, fractal, grain; 1280x720 H.264): total wall s / CPU s, "
          f"paired medians ({load()})")
    runner.configure(dpg_version=4, dpg_quality="normal")
    sources = [clips["pattern"], clips["fractal"], clips["noise"], clips["hd30"]]
    for cores, label in (("0,1", "2 cores"), ("0", "1 core (taskset)")):
        contenders = {"old sequential": lambda: runner.dpg(sources, old=True, cores=cores),
                      "jobs=1": lambda: runner.dpg(sources, cores=cores),
                      "jobs=2": lambda: runner.dpg(sources, "--jobs=2", cores=cores),
                      "jobs=4": lambda: runner.dpg(sources, "--jobs=4", cores=cores)}
        if cores == "0":
            del contenders["old sequential"], contenders["jobs=4"]
        results = paired(contenders, runs)
        print(f"-- {label}")
        for name in contenders:
            wall, cpu = summary(results, name)
            base = f"  x{ratio(results, name, 'old sequential'):.3f} of the old" if "old sequential" in results else ""
            print(f"   {name:15s} {wall:7.2f} s  cpu {cpu:7.2f} s  cores busy {cpu / wall:4.2f}{base}")
        if cores == "0,1":
            for name in ("jobs=1", "jobs=2"):
                r = ratio(results, name, "old sequential")
                goal(f"3. batch of four, {name}: <= 0.70 x old sequential", f"x{r:.3f}", r <= 0.70)
            one = summary(results, "jobs=1")
            print(f"   one source at a time keeps {one[1] / one[0]:.2f} cores busy: on N cores, about "
                  f"N / {one[1] / one[0]:.2f} sources at once fill them")
    print(f"   ({load()})")


def section_memory(runner, clips):
    print(f"\n== peak memory of the whole process tree (sum of PSS, kB; {load()})")
    runner.configure(dpg_version=4, dpg_quality="normal")
    peaks = {}
    for label, sources, extra in (("30 s 1280x720 H.264", [clips["hd30"]], []),
                                  ("120 s 1280x720 H.264", [clips["hd120"]], []),
                                  ("2 x 120 s 1280x720, --jobs=2", [clips["hd120"], clips["hd120"]], ["--jobs=2"])):
        peak = max(runner.dpg(sources, *extra, memory=True).memory for _ in range(2))
        peaks[label] = peak
        print(f"   {label:32s} {peak:8d} kB")
    growth = peaks["120 s 1280x720 H.264"] / peaks["30 s 1280x720 H.264"]
    goal("4. peak tree memory 120 s / 30 s (does not grow)", f"x{growth:.3f}", growth <= 1.10)


def section_pacing(runner, clips):
    import fidelity
    print("\n== frame pacing: 30 fps H.264 with B-frames at 15 fps (steps between source frames picked)")
    runner.configure(dpg_version=4, dpg_quality="normal", video_autofps=False, video_fps=15)
    fid = fidelity.measure(clips["bframes"], runner.dpg([clips["bframes"]]).dpgs[0])
    print(f"   frames {fid['frames']}  {figures(fid)}")


QUALITY_SOURCES = (("20 s 1280x720 H.264 with grain", "noisy720"), ("16 s 720x576 MPEG-2 fractal, starts at 3.3 s",
                                                                      "fractal576"),
                   ("20 s 640x480 25 fps MPEG-4 pattern", "pattern25"))
QUALITIES = (("low", 15), ("normal", 15), ("high", 15), ("doublepass", 24))  # Extra High runs at 24 fps


def quality_row(name, kbps, per_frame, timed, cpu):
    return (f"   {name:11s} {kbps:6.1f} kbit/s  per frame SSIM {per_frame['ssim']:.5f} PSNR-Y {per_frame['psnr_y']:5.2f}"
            f"  at its moment SSIM {timed['ssim']:.5f} PSNR-Y {timed['psnr_y']:5.2f} (best shift {timed['best_shift']:+d}"
            f" {timed['best_ssim']:.5f})  every source moment {timed['moments_ssim']:.5f}  cpu {cpu:6.2f} s")


def section_quality(runner, clips, bitrate=288):
    """Picture quality at the default bit rate, every quality, against the
    command a user might write; two measures: each frame against the source
    picture it matches best (fidelity.measure), and against the source's
    picture at the frame's own moment (fidelity.measure_timed)."""
    import fidelity
    print(f"\n== picture quality at {bitrate} kbit/s: ruvix's four qualities (15 fps, Extra High 24) and the plain "
          f"`ffmpeg -i SRC -an -vf scale=256:192 -r 15 -c:v mpeg1video -b:v {bitrate}k` ({load()})")
    print("   per frame: against the source picture each frame matches best; at its moment: against the picture the"
          " source shows at the frame's own time\n   (best shift: source frames that would match better; every source"
          " moment: the frame shown at each source picture's time); cpu: the whole run")
    for label, clip in QUALITY_SOURCES:
        source = clips[clip]
        print(f"-- {label}")
        plain_stream = runner.work / "plain.m1v"

        def plain(asked):
            run = runner.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(source), "-an", "-vf",
                              "scale=256:192", "-r", "15", "-c:v", "mpeg1video", "-strict", "-1", "-b:v", f"{asked}k",
                              "-f", "mpeg1video", str(plain_stream)])
            return run, fidelity.measure_timed(source, plain_stream, 15), fidelity.measure(source, plain_stream)

        run, plain_timed, plain_frame = plain(bitrate)
        print(quality_row("plain", plain_timed["kbps"], plain_frame, plain_timed, run.cpu))
        # The plain command asked for less, so that it writes as many bits as asked of ruvix.
        run, fair_timed, fair_frame = plain(round(bitrate * bitrate / plain_timed["kbps"]))
        print(quality_row("plain, same", fair_timed["kbps"], fair_frame, fair_timed, run.cpu))
        rows = {}
        for quality, fps in QUALITIES:
            runner.configure(dpg_version=4, dpg_quality=quality, video_autofps=False, video_fps=fps,
                             video_bitrate=bitrate)
            run = runner.dpg([source])
            kept = runner.work / f"quality-{quality}.dpg"
            shutil.copyfile(run.dpgs[0], kept)
            timed, per_frame = fidelity.measure_timed(source, kept, fps), fidelity.measure(source, kept)
            rows[quality] = (timed, per_frame)
            print(quality_row(quality, timed["kbps"], per_frame, timed, run.cpu))
            goal(f"5. {clip} {quality}: bit rate within 5 % of {bitrate}", f"{timed['kbps']:.1f}",
                 abs(timed["kbps"] / bitrate - 1) <= 0.05)
        normal = rows["normal"]
        goal(f"5. {clip}: normal >= plain at its moment", f"{normal[0]['ssim']:.4f} / {plain_timed['ssim']:.4f}",
             normal[0]["ssim"] >= plain_timed["ssim"])
        goal(f"5. {clip}: normal >= plain per frame (as written / at the same bit rate)",
             f"{normal[1]['ssim']:.4f} / {plain_frame['ssim']:.4f} / {fair_frame['ssim']:.4f}",
             normal[1]["ssim"] >= fair_frame["ssim"])
        steps = [rows[q][0]["ssim"] for q in ("low", "normal", "high")]
        extra = (rows["high"][0]["moments_ssim"], rows["doublepass"][0]["moments_ssim"])
        goal(f"5. {clip}: low < normal < high (at its moment), high < Extra High (every source moment)",
             " < ".join(f"{x:.4f}" for x in steps) + f"; {extra[0]:.4f} < {extra[1]:.4f}",
             steps[0] < steps[1] < steps[2] and extra[0] < extra[1])
    print(f"   ({load()})")


def variant(command, name):
    command = list(command)
    if name == "format=rgb24 first":
        # The 24-bit conversion before the scale, as earlier versions ran it.
        i = command.index("-vf") + 1
        if "format=rgb24" not in command[i]:
            command[i] = command[i].replace("scale=", "format=rgb24,scale=", 1)
    elif name == "encoder threads=2":
        command[command.index("-lavcopts") + 1] += ":threads=2"
    elif name == "decoder threads=2":
        command = command[:1] + ["-lavdopts", "threads=2"] + command[1:]
    return command


def section_variants(runner, clips, runs):
    import fidelity
    print("\n== the single mencoder command (DVD/VCD path) and variants of it (median wall s)")
    runner.configure(dpg_version=4, dpg_quality="normal")
    for name in ("pattern", "fractal", "noise"):
        command = runner.video_commands(runner.dpg([clips[name]], old=True).log)[0]
        print(f"-- {name}")
        for v in ("as Ruvix runs it", "format=rgb24 first", "encoder threads=2", "decoder threads=2"):
            results = [runner.single(variant(command, v)) for _ in range(runs)]
            fid = fidelity.measure(clips[name], results[-1].stream)
            print(f"   {v:24s} {median([r.wall for r in results]):7.3f} s  "
                  f"cpu {median([r.cpu for r in results]):7.3f} s  {figures(fid)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sections", default="goals,quality")
    parser.add_argument("--keep", help="folder that keeps the clips between runs")
    parser.add_argument("--nice", type=int, default=0,
                        help="scheduling priority of the bench and its contenders: on a machine shared with other "
                             "work, a negative value (as root) gives them the cores as a quiet machine would")
    args = parser.parse_args()
    if args.nice:
        os.setpriority(os.PRIO_PROCESS, 0, args.nice)
    sections = args.sections.split(",")
    if {"long", "variants", "pacing", "quality"} & set(sections):
        try:
            import numpy  # noqa: F401  (fidelity.py needs it)
        except ImportError:
            sys.exit("the fidelity figures need python3-numpy: apt-get install python3-numpy")
    ruvix = Path(args.build).resolve() / "bin" / "ruvix"
    if not ruvix.exists():
        sys.exit(f"no program at {ruvix} (build first)")
    with tempfile.TemporaryDirectory(prefix="ruvix-bench-") as scratch:
        work = Path(scratch)
        clips = make_fixtures(Path(args.keep) if args.keep else work / "clips")
        runner = Runner(ruvix, work)
        print(f"ruvix {ruvix}; {os.cpu_count()} cores; nice {os.getpriority(os.PRIO_PROCESS, 0)}; {load()} at the start")
        if "goals" in sections:
            section_goals(runner, clips, args.runs)
        if "jobs" in sections:
            section_jobs(runner, clips, args.runs)
        if "long" in sections:
            section_long(runner, clips, args.runs)
        if "overhead" in sections:
            section_overhead(runner, clips, max(args.runs, 5))
        if "batch" in sections:
            section_batch(runner, clips, args.runs)
        if "memory" in sections:
            section_memory(runner, clips)
        if "pacing" in sections:
            section_pacing(runner, clips)
        if "variants" in sections:
            section_variants(runner, clips, args.runs)
        if "quality" in sections:
            section_quality(runner, clips)
        if GOALS:
            print(f"\n== goals ({load()} at the end)")
            for text, figure, met in GOALS:
                print(f"   {'met ' if met else 'MISS'}  {text:58s} {figure}")


if __name__ == "__main__":
    main()
