#!/usr/bin/python3
"""Fidelity of an encoded DPG video stream against the source frames it shows.

    fidelity.py SOURCE STREAM [--json]

STREAM is the raw MPEG-1 stream (or a DPG file: its video block is read from
the header). Each encoded frame is matched to the source frame it shows: the
source is decoded at the stream's size (Lanczos), and for every encoded frame
the nearest source frames around its expected position are compared; the best
match wins. The matched source frames then go through ffmpeg's ssim and psnr
filters against the encoded frames. Prints SSIM (all planes), PSNR of Y and
the histogram of steps between the source frames picked.

Needs ffmpeg, ffprobe and python3-numpy.
"""
import json
import struct
import subprocess
import sys
import tempfile
from collections import Counter
from fractions import Fraction
from pathlib import Path

import numpy as np


def probe(path, *entries):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=" + ",".join(entries), "-of", "json", str(path)],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


def video_block(path, scratch):
    """The raw stream of a DPG file (or the stream itself)."""
    data = Path(path).read_bytes()
    if not data.startswith(b"DPG"):
        return Path(path)
    # DPG header: magic, frames, fps (byte 9), sample rate, codec,
    # audio start, audio size, video start, video size (little-endian words).
    video_start, video_size = struct.unpack_from("<II", data, 28)
    out = Path(scratch) / "video.m1v"
    out.write_bytes(data[video_start:video_start + video_size])
    return out


def frames(path, width, height, scale=False, every=False):
    args = ["ffmpeg", "-nostdin", "-v", "error", "-i", str(path)]
    if scale:
        args += ["-map", "0:v:0", "-vf", f"scale={width}:{height}:flags=lanczos"]
    if every:
        args += ["-fps_mode", "passthrough"]
    elif not scale:
        # Every coded picture once: a raw stream at a rate outside MPEG-1's
        # list gets uneven time stamps, from which ffmpeg would make copies.
        args += ["-fps_mode", "passthrough"]
    args += ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-"]
    raw = subprocess.run(args, check=True, capture_output=True).stdout
    size = width * height * 3 // 2
    count = len(raw) // size
    return np.frombuffer(raw, np.uint8, count * size).reshape(count, size)


def measure(source, stream, cache=None):
    """The figures of one stream against its source. `cache`, a dict, keeps the
    decoded source frames of the last source and size between calls."""
    with tempfile.TemporaryDirectory() as scratch:
        stream = video_block(stream, scratch)
        info = probe(stream, "width", "height", "r_frame_rate")
        width, height = int(info["width"]), int(info["height"])
        out_rate = Fraction(info["r_frame_rate"])
        src_rate = Fraction(probe(source, "r_frame_rate")["r_frame_rate"])
        encoded = frames(stream, width, height)
        key = (str(source), width, height)
        if cache is not None and cache.get("key") == key:
            reference = cache["frames"]
        else:
            reference = frames(source, width, height, scale=True)
            if cache is not None:
                cache.clear()
                cache.update(key=key, frames=reference)
        luma = width * height

        # Small luma pictures are enough to find the source frame shown.
        def small(f):
            return f[:luma].reshape(height, width)[::4, ::4].astype(np.int32)

        ref_small = [small(f) for f in reference]
        picks = []
        for i, frame in enumerate(encoded):
            expected = int(round(i * src_rate / out_rate))
            lo, hi = max(0, expected - 4), min(len(reference), expected + 5)
            if lo >= hi:
                lo, hi = len(reference) - 1, len(reference)
            enc = small(frame)
            picks.append(min(range(lo, hi), key=lambda j: int(np.abs(ref_small[j] - enc).sum())))
        steps = Counter(b - a for a, b in zip(picks, picks[1:]))

        enc_file = Path(scratch) / "enc.yuv"
        ref_file = Path(scratch) / "ref.yuv"
        enc_file.write_bytes(encoded.tobytes())
        ref_file.write_bytes(np.stack([reference[j] for j in picks]).tobytes())
        raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}"]
        result = subprocess.run(
            ["ffmpeg", "-nostdin", "-hide_banner", *raw, "-i", str(enc_file), *raw, "-i", str(ref_file),
             "-lavfi", "[0][1]ssim;[0][1]psnr", "-f", "null", "-"],
            check=True, capture_output=True, text=True).stderr
        ssim = psnr_y = None
        for line in result.splitlines():
            if "SSIM" in line and "All:" in line:
                ssim = float(line.split("All:")[1].split()[0])
            if "PSNR" in line and " y:" in line:
                psnr_y = float(line.split(" y:")[1].split()[0])
    return {"frames": len(encoded), "ssim": ssim, "psnr_y": psnr_y,
            "steps": {str(k): v for k, v in sorted(steps.items())}}


def compare(encoded, reference, width, height, scratch):
    """SSIM (all planes) and PSNR-Y of two equally long runs of frames."""
    enc_file = Path(scratch) / "enc.yuv"
    ref_file = Path(scratch) / "ref.yuv"
    enc_file.write_bytes(encoded.tobytes())
    ref_file.write_bytes(reference.tobytes())
    raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}"]
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", *raw, "-i", str(enc_file), *raw, "-i", str(ref_file),
         "-lavfi", "[0][1]ssim;[0][1]psnr", "-f", "null", "-"],
        check=True, capture_output=True, text=True).stderr
    return float(result.split("All:")[1].split()[0]), float(result.split(" y:")[1].split()[0])


def measure_timed(source, stream, fps, shifts=range(-3, 4)):
    """The figures of a stream against the source's picture at each frame's own
    moment: frame i is shown at T0 + i / fps (T0, the source's start, is where
    the DPG's sound and picture start), and the source picture nearest to that
    moment is the one it should show (within half a source frame of the sound,
    as the sync tests hold it). Frame k of a constant-rate source is timed its
    stream's start + k / rate (the container's stamps are not trusted).
    Also with the picks moved by whole source frames (`shifts`: the best one
    says which way the stream is off), and at every source picture's moment
    (`moments`: the frame the DPG shows while the source shows that picture),
    which counts a higher frame rate too. Also the bit rate of the stream."""
    with tempfile.TemporaryDirectory() as scratch:
        stream = video_block(stream, scratch)
        info = probe(stream, "width", "height")
        width, height = int(info["width"]), int(info["height"])
        encoded = frames(stream, width, height)
        reference = frames(source, width, height, scale=True, every=True)
        video = probe(source, "start_time", "r_frame_rate")
        start, rate = float(video["start_time"]), Fraction(video["r_frame_rate"])
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "json",
                              str(source)], check=True, capture_output=True, text=True).stdout
        t0 = float(json.loads(out)["format"]["start_time"])
        last = len(reference) - 1
        picks = np.array([int(np.floor((t0 + i / fps - start) * rate + 0.5)) for i in range(len(encoded))])
        by_shift = {d: compare(encoded, reference[np.clip(picks + d, 0, last)], width, height, scratch)
                    for d in shifts}
        span = [k for k in range(len(reference)) if 0 <= (start + k / rate - t0) * fps < len(encoded) - 0.5]
        shown = np.array([int(np.floor((start + float(k / rate) - t0) * fps + 0.5)) for k in span])
        moments = compare(encoded[np.clip(shown, 0, len(encoded) - 1)], reference[span], width, height, scratch)
        kbps = stream.stat().st_size * 8 / (len(encoded) / fps) / 1000
    best = max(by_shift, key=lambda d: by_shift[d][0])
    return {"frames": len(encoded), "kbps": kbps, "ssim": by_shift[0][0], "psnr_y": by_shift[0][1],
            "best_shift": best, "best_ssim": by_shift[best][0], "moments_ssim": moments[0],
            "moments_psnr_y": moments[1]}


def main():
    source, stream = sys.argv[1], sys.argv[2]
    as_json = "--json" in sys.argv
    figures = measure(source, stream)
    ssim, psnr_y = figures["ssim"], figures["psnr_y"]
    if as_json:
        print(json.dumps(figures))
    else:
        print(f"frames {figures['frames']}  SSIM {ssim:.5f}  PSNR-Y {psnr_y:.2f} dB  steps {figures['steps']}")


if __name__ == "__main__":
    main()
