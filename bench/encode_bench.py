#!/usr/bin/python3
"""Whole-program cost and fidelity of DPG conversions, side by side with the
bare video encoder run that Ruvix starts.

    bench/encode_bench.py [--build DIR] [--runs N] [--sections a,b,...] [--keep DIR]

Sections (all by default):
  variants  the video command line as Ruvix runs it against variants of it
            (the 24-bit pixel filter first in the chain, encoder and decoder
            threads): time and fidelity (SSIM, PSNR-Y, source frames picked)
            on a test pattern, fractal motion and a natural-looking noise source
  overhead  `ruvix --dpg` against the very video command it starts: wall and
            CPU time, paired runs, medians (version 4 normal on a 30 s clip,
            version 3 on the same clip, and a 120 s 1280x720 H.264 clip)
  jobs      4 x 30 s clips: sequential against --jobs=2 (throughput)
  pacing    a 30 fps H.264 source with B-frames at 15 fps: steps between the
            source frames picked
  memory    peak resident memory of ruvix itself (not its tools) on the 120 s
            clip, in one job and with --jobs=2 (two copies)

Measure on a quiet machine: other work on the cores turns into wall time.
Needs ffmpeg, ffprobe and python3-numpy (for bench/fidelity.py).
"""
import argparse
import json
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
FIDELITY = HERE / "fidelity.py"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def make_fixtures(folder):
    """The clips, made once per folder (kept with --keep)."""
    folder.mkdir(parents=True, exist_ok=True)
    sine = lambda d: ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={d}"]
    clips = {
        "pattern": ["-f", "lavfi", "-i", "testsrc2=duration=30:rate=25:size=640x480", *sine(30),
                    "-ac", "2", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2"],
        "fractal": ["-f", "lavfi", "-i", "mandelbrot=size=640x480:rate=25,trim=duration=30", *sine(30),
                    "-ac", "2", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"],
        "noise": ["-f", "lavfi", "-i",
                  "gradients=size=640x480:rate=25:speed=0.03:duration=30,noise=alls=14:allf=t+u,gblur=sigma=0.6",
                  "-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:duration=30:amplitude=0.2",
                  "-ac", "2", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"],
        "hd120": ["-f", "lavfi", "-i", "testsrc2=duration=120:rate=30:size=1280x720", *sine(120),
                  "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                  "-c:a", "aac"],
        "hd30": ["-f", "lavfi", "-i", "testsrc2=duration=30:rate=30:size=1280x720", *sine(30),
                 "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                 "-c:a", "aac"],
        "bframes": ["-f", "lavfi", "-i", "testsrc2=duration=20:rate=30:size=640x360", *sine(20),
                    "-ac", "2", "-c:v", "libx264", "-bf", "3", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                    "-c:a", "aac"],
    }
    paths = {}
    for name, args in clips.items():
        path = folder / f"{name}.{'mp4' if name in ('hd30', 'hd120', 'bframes') else 'mkv'}"
        if not path.exists():
            ffmpeg(*args, str(path))
        paths[name] = path
    return paths


class Runner:
    def __init__(self, ruvix, work):
        self.ruvix = ruvix
        self.work = work
        self.home = work / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, HOME=str(self.home), DISPLAY="", WAYLAND_DISPLAY="")

    SECTIONS = {"dpg_": "GENERAL", "other_": "GENERAL", "video_": "VIDEO", "audio_": "AUDIO",
                "subtitles_": "SUBTITLES"}

    def configure(self, **settings):
        """A fresh global configuration: the defaults but for the given values."""
        folder = self.home / ".config" / "ruvix"
        folder.mkdir(parents=True, exist_ok=True)
        tmp = self.work / "tmp"
        tmp.mkdir(exist_ok=True)
        settings.setdefault("other_temporary", str(tmp))
        sections = {}
        for key, value in settings.items():
            section = next(s for prefix, s in self.SECTIONS.items() if key.startswith(prefix))
            if isinstance(value, bool):
                value = "True" if value else "False"
            sections.setdefault(section, []).append(f"{key} = {value}")
        (folder / "config.ini").write_text(
            "".join(f"[{s}]\n" + "\n".join(lines) + "\n" for s, lines in sections.items()))

    def timed(self, args, cwd=None, watch_rss=False):
        """Wall seconds, CPU seconds of the whole tree, peak RSS (kB) of the process itself
        (VmHWM, and the largest anonymous part seen)."""
        start = time.monotonic()
        proc = subprocess.Popen(args, env=self.env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        peak = [0, 0]
        if watch_rss:
            def sample():
                status = Path(f"/proc/{proc.pid}/status")
                while proc.poll() is None:
                    try:
                        for line in status.read_text().splitlines():
                            if line.startswith("VmHWM:"):
                                peak[0] = max(peak[0], int(line.split()[1]))
                            if line.startswith("RssAnon:"):
                                peak[1] = max(peak[1], int(line.split()[1]))
                    except OSError:
                        break
                    time.sleep(0.01)
            watcher = threading.Thread(target=sample)
            watcher.start()
        output = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - start
        if watch_rss:
            watcher.join()
        if proc.returncode != 0:
            sys.exit(f"failed ({proc.returncode}): {shlex.join(map(str, args))}\n{output.decode(errors='replace')}")
        return wall, usage.ru_utime + usage.ru_stime, peak, output.decode(errors="replace")

    def dpg(self, sources, *extra, watch_rss=False):
        out = self.work / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        copies = []
        for s in sources:
            link = out / s.name
            if link.exists():
                link = out / f"{len(copies)}-{s.name}"
            link.symlink_to(s)
            copies.append(link)
        result = self.timed([str(self.ruvix), "--dpg", *extra, *map(str, copies)], watch_rss=watch_rss)
        dpgs = sorted(out.glob("*.dpg"))
        if len(dpgs) != len(sources):
            sys.exit(f"expected {len(sources)} DPG files, found {len(dpgs)}\n{result[3]}")
        return result, dpgs

    def video_command(self, log):
        for line in log.splitlines():
            if line.startswith("ENCODE VIDEO: "):
                return shlex.split(line[len("ENCODE VIDEO: "):])[0].split(" ")
        sys.exit("no video command in the log:\n" + log)

    def bare(self, command):
        """The video command with its output redirected to a file of our own."""
        command = list(command)
        target = self.work / "bare.m1v"
        command[command.index("-o") + 1] = str(target)
        wall, cpu, _, _ = self.timed(command, cwd=self.work)
        return wall, cpu, target


def median(values):
    return statistics.median(values)


def fidelity(source, stream):
    out = subprocess.run([str(FIDELITY), str(source), str(stream), "--json"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def variant(command, name):
    command = list(command)
    if name == "as Ruvix runs it":
        return command
    if name == "format=rgb24 first":
        # The 24-bit conversion before the scale, as earlier versions ran it.
        i = command.index("-vf") + 1
        if "format=rgb24" not in command[i]:
            command[i] = command[i].replace("scale=", "format=rgb24,scale=", 1)
        return command
    if name == "encoder threads=2":
        i = command.index("-lavcopts") + 1
        command[i] += ":threads=2"
        return command
    if name == "decoder threads=2":
        return command[:1] + ["-lavdopts", "threads=2"] + command[1:]
    raise ValueError(name)


VARIANTS = ["as Ruvix runs it", "format=rgb24 first", "encoder threads=2", "decoder threads=2"]


def section_variants(runner, clips, runs):
    print("\n== video command variants (version 4, normal quality; time = median wall s of the bare encoder)")
    runner.configure(dpg_version=4, dpg_quality="normal")
    for name in ("pattern", "fractal", "noise", "hd120"):
        (_, _, _, log), _ = runner.dpg([clips[name]])
        command = runner.video_command(log)
        print(f"-- {name}: {shlex.join(command[:12])} ...")
        for v in VARIANTS:
            cmd = variant(command, v)
            times, cpus = [], []
            for _ in range(runs):
                wall, cpu, stream = runner.bare(cmd)
                times.append(wall)
                cpus.append(cpu)
            fid = fidelity(clips[name], stream)
            print(f"   {v:24s} {median(times):7.3f} s  cpu {median(cpus):7.3f} s  SSIM {fid['ssim']:.5f}  "
                  f"PSNR-Y {fid['psnr_y']:6.2f} dB  steps {fid['steps']}")


def section_overhead(runner, clips, runs):
    print("\n== ruvix --dpg against its own video command (paired runs, medians)")
    cases = [("v4 normal, 30 s 640x480", "pattern", {"dpg_version": 4}),
             ("v3 normal, 30 s 640x480", "pattern", {"dpg_version": 3}),
             ("v4 normal, 120 s 1280x720 H.264", "hd120", {"dpg_version": 4})]
    for label, clip, settings in cases:
        runner.configure(dpg_quality="normal", **settings)
        (_, _, _, log), _ = runner.dpg([clips[clip]])  # warm-up, and the command line
        command = runner.video_command(log)
        walls, cpus, bare_walls, bare_cpus = [], [], [], []
        for _ in range(runs):
            (wall, cpu, _, _), _ = runner.dpg([clips[clip]])
            walls.append(wall)
            cpus.append(cpu)
            bwall, bcpu, _ = runner.bare(command)
            bare_walls.append(bwall)
            bare_cpus.append(bcpu)
        w, c, bw, bc = median(walls), median(cpus), median(bare_walls), median(bare_cpus)
        ratios = [a / b for a, b in zip(walls, bare_walls)]
        print(f"   {label:34s} ruvix {w:7.3f} s (cpu {c:6.3f})  bare {bw:7.3f} s (cpu {bc:6.3f})  "
              f"wall x{w / bw:.3f} (paired median x{median(ratios):.3f})  cpu x{c / bc:.3f}")


def section_jobs(runner, clips, runs):
    print("\n== 4 x 30 s clips: sequential against --jobs=2 (median wall s)")
    runner.configure(dpg_version=4, dpg_quality="normal")
    sources = [clips["pattern"], clips["fractal"], clips["noise"], clips["pattern"]]
    sequential, parallel = [], []
    for _ in range(runs):
        sequential.append(runner.dpg(sources)[0][0])
        parallel.append(runner.dpg(sources, "--jobs=2")[0][0])
    s, p = median(sequential), median(parallel)
    print(f"   sequential {s:7.3f} s   --jobs=2 {p:7.3f} s   throughput x{s / p:.3f}")


def section_pacing(runner, clips):
    print("\n== frame pacing: 30 fps H.264 with B-frames at 15 fps (steps between source frames picked)")
    runner.configure(dpg_version=4, dpg_quality="normal", video_autofps=False, video_fps=15)
    _, dpgs = runner.dpg([clips["bframes"]])
    fid = fidelity(clips["bframes"], dpgs[0])
    print(f"   frames {fid['frames']}  steps {fid['steps']}")


def section_memory(runner, clips):
    print("\n== peak resident memory of ruvix itself, not its tools (VmHWM kB; largest anonymous part)")
    runner.configure(dpg_version=4, dpg_quality="normal")
    cases = [("30 s 1280x720, one job", [clips["hd30"]], []),
             ("120 s 1280x720, one job", [clips["hd120"]], []),
             ("2 x 120 s 1280x720, --jobs=2 (the parent)", [clips["hd120"], clips["hd120"]], ["--jobs=2"])]
    for label, sources, extra in cases:
        (_, _, (hwm, anon), _), _ = runner.dpg(sources, *extra, watch_rss=True)
        print(f"   {label:44s} {hwm:7d} kB   anonymous {anon:6d} kB")
    print(f"   load average {os.getloadavg()[0]:.2f} at the end")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sections", default="variants,overhead,jobs,pacing,memory")
    parser.add_argument("--keep", help="folder that keeps the clips between runs")
    args = parser.parse_args()
    sections = args.sections.split(",")
    if {"variants", "pacing"} & set(sections):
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
        print(f"ruvix {ruvix}; {os.cpu_count()} cores; load average {os.getloadavg()[0]:.2f} at the start")
        if "variants" in sections:
            section_variants(runner, clips, max(1, args.runs // 3))
        if "overhead" in sections:
            section_overhead(runner, clips, args.runs)
        if "jobs" in sections:
            section_jobs(runner, clips, max(1, args.runs // 2))
        if "pacing" in sections:
            section_pacing(runner, clips)
        if "memory" in sections:
            section_memory(runner, clips)


if __name__ == "__main__":
    main()
