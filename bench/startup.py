#!/usr/bin/env python3
"""What one small conversion costs at start-up: vardelo-batch against GraphicsMagick's gm convert,
each converting one file to 32 pixels wide, for a small JPEG, one AVI frame and one WMF. For each
it reports the shared libraries the dynamic loader opened (those loaded on demand included) and
the median CPU time (user + system) of RUNS runs (default 20), the runs of both programs
interleaved so that a busy machine slows them alike.

Usage: bench/startup.py [BUILD_DIR]   (default build-deb: a Release build with the codec modules,
                                       configured and built here when it is missing)
Needs: GraphicsMagick (apt-get install graphicsmagick), ImageMagick for the small JPEG. Debian's
gm reads neither AVI nor WMF: its rows for them say "no" under ok and time only the failure.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build-deb"))
runs = int(os.environ.get("RUNS", "20"))
batch = os.path.join(build, "bin", "vardelo-batch")
if not os.path.exists(os.path.join(build, "lib", "vardelo", "modules")):
    subprocess.run(["cmake", "-S", here, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVARDELO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
subprocess.run(["cmake", "--build", build, "--target", "vardelo-batch", "vardelo_modules",
                "vardelo-draw"], check=True, stdout=subprocess.DEVNULL)

work = tempfile.mkdtemp()
out = os.path.join(work, "out")
os.mkdir(out)
small = os.path.join(work, "small.jpg")
subprocess.run(["convert", os.path.join(here, "share/samples/meadow.jpg"), "-resize", "320x",
                small], check=True)
inputs = {
    "small JPEG": small,
    "AVI frame": os.path.join(here, "fuzz/seeds/avi/mjpeg.avi"),
    "WMF": os.path.join(here, "fuzz/seeds/wmf/placeable.wmf"),
}


def commands(path):
    # A JPEG stays a JPEG (quality 80 for both); the others, which have no writer, become PNG.
    name, ext = os.path.splitext(os.path.basename(path))
    to = ext if ext == ".jpg" else ".png"
    ours = [batch, "-o", out, "-W", "32", "-q", "80", "--if-exists", "overwrite", "--quiet",
            path] + ([] if ext == ".jpg" else ["--to", "png"])
    gm = ["gm", "convert", path, "-resize", "32x", "-quality", "80",
          os.path.join(out, name + "-gm" + to)]
    return {"vardelo-batch": ours, "gm convert": gm}


def cpu_ms(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return used * 1000, done.returncode == 0


def libraries(command):
    env = dict(os.environ, LD_DEBUG="files")
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    # The loader says "generating link map" once for every object it maps, on demand or not.
    return len({line.split("file=")[1].split()[0] for line in done.stderr.splitlines()
                if "file=" in line and "generating link map" in line})


print(f"{'file':<12} {'program':<14} {'libraries':>9} {'CPU ms (median)':>16} {'ok':>4}")
for label, path in inputs.items():
    cmds = commands(path)
    times = {name: [] for name in cmds}
    ok = {name: True for name in cmds}
    for _ in range(runs):
        for name, cmd in cmds.items():
            ms, good = cpu_ms(cmd)
            times[name].append(ms)
            ok[name] &= good
    for name, cmd in cmds.items():
        print(f"{label:<12} {name:<14} {libraries(cmd):>9} {statistics.median(times[name]):>16.1f}"
              f" {'yes' if ok[name] else 'no':>4}")
    ratio = statistics.median(times["vardelo-batch"]) / statistics.median(times["gm convert"])
    print(f"{label:<12} {'ratio':<14} {'':>9} {ratio:>16.2f}")
shutil.rmtree(work)
