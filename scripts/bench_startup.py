"""Start-up benchmark of the desktop program, under its own virtual X server.

startup/Ours: from exec of build/<type>/app/tarnwick to its login dialog
mapped. startup/BareGtkWebKitEgl: from exec of a minimal GTK program with a
WebKitGTK view and an EGL child window (scripts/bench_startup_peer.c, compiled
here) to its window mapped. Both are timed the same way (the window seen
mapped through xdotool), median of 10 runs each, printed as
"startup/Ours MS" and "startup/BareGtkWebKitEgl MS", then the ratio (goal: at
most 1.5).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEER_SOURCE = os.path.join(ROOT, "scripts", "bench_startup_peer.c")
RUNS = 10
GOAL = 1.5


def mapped(class_name):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^" + class_name + "$"],
                            capture_output=True, text=True, check=False)
    return bool(result.stdout.strip())


def time_to_map(command, class_name, cwd, env, timeout=60.0):
    """Milliseconds from exec to the window mapped; the process is ended after."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not mapped(class_name):
            if process.poll() is not None:
                raise RuntimeError(class_name + " ended before its window mapped")
            if time.perf_counter() - start > timeout:
                raise RuntimeError(class_name + " did not map within %d s" % timeout)
            time.sleep(0.002)
        return (time.perf_counter() - start) * 1000.0
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def build_peer(folder):
    program = os.path.join(folder, "bare_gtk_webkit_egl")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1", "egl", "x11"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", program, PEER_SOURCE, *flags], check=True)
    return program


def measure(build):
    app = os.path.join(build, "app")
    ours = os.path.join(app, "tarnwick")
    if not os.access(ours, os.X_OK):
        raise SystemExit("bench_startup: no program at " + ours)
    work = tempfile.mkdtemp(prefix="tarnwick-bench-startup-")
    try:
        peer = build_peer(work)
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, NO_AT_BRIDGE="1", XDG_RUNTIME_DIR=runtime)
        results = {}
        for name, command, class_name in (("Ours", [ours], "LoginDialog"),
                                          ("BareGtkWebKitEgl", [peer], "BareGtkWebKitEgl")):
            samples = []
            for run in range(RUNS + 1):
                # Each run in a fresh base folder that reaches the program's resources.
                base = os.path.join(work, "%s-%d" % (name, run))
                os.mkdir(base)
                os.symlink(app, os.path.join(base, "res"))
                sample = time_to_map(command, class_name, base, env)
                if run > 0:  # the first run warms the disk cache
                    samples.append(sample)
            results[name] = statistics.median(samples)
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--in-display", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not args.in_display:
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable,
                               os.path.abspath(__file__), "--build", build, "--in-display"], check=False).returncode
    results = measure(build)
    print("startup/Ours %.1f" % results["Ours"])
    print("startup/BareGtkWebKitEgl %.1f" % results["BareGtkWebKitEgl"])
    ratio = results["Ours"] / results["BareGtkWebKitEgl"]
    print("startup ratio %.2f (goal at most %.1f)" % (ratio, GOAL))
    return 0


if __name__ == "__main__":
    sys.exit(main())
