"""What the desktop program costs while nobody uses it: the processor time of the Release program
(build/release, or --build DIR) idle on the building-block page and on the strategy page.

The program runs against the local services on a virtual X server of its own (Mesa's llvmpipe,
the software driver a machine without a graphics card uses), logs in as the demo member, opens a
page, waits until its picture holds still, then reads its user and system time from
/proc/PID/stat over --seconds (20 by default) and prints the share of one core:

  BM_ViewIdle/block  1.9 % of a core (0.38 s in 20.0 s)
  BM_ViewIdle/block-focused ...   (the page's search box has the keyboard: its caret blinks)
  BM_ViewIdle/strategy ...

Not a test: the figures depend on the machine and its load (run it on a quiet machine, more than
once). Exit status 0 when the program reached both pages.
"""
import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))


# The block page's catalogue search box at the main window's default size (window pixels).
SEARCH_BOX = (273, 237)


def processor_seconds(pid):
    """User plus system time of the process (all its threads), in seconds."""
    with open("/proc/%d/stat" % pid) as source:
        fields = source.read().rsplit(")", 1)[1].split()
    # After the command's closing parenthesis: state is field 3, utime field 14, stime field 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_share(pid, seconds):
    start_cpu, start = processor_seconds(pid), time.monotonic()
    time.sleep(seconds)
    used, spent = processor_seconds(pid) - start_cpu, time.monotonic() - start
    return used, spent


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    os.environ["TARNWICK_DESKTOP_BUILD"] = os.path.abspath(args.build)

    import block_road
    import desktop_session

    class IdleSession(desktop_session.DesktopSession):
        def _environment(self):
            env = super()._environment()
            # The usual software driver, not the tests' softpipe; no sanitizer settings matter here.
            env.pop("GALLIUM_DRIVER", None)
            return env

    with tempfile.TemporaryDirectory(prefix="view-idle-") as folder:
        session = IdleSession(folder)
        try:
            session.start()
            main_window = session.log_in()
            session.wait_until_still(main_window, calm=3)
            pages = (("block", block_road.BLOCK_PAGE_BUTTON),
                     ("strategy", (block_road.BLOCK_PAGE_BUTTON[0], block_road.BLOCK_PAGE_BUTTON[1] - 80)))
            def measure(name):
                used, spent = idle_share(session._program_pid(), args.seconds)
                print("BM_ViewIdle/%s  %.1f %% of a core (%.2f s in %.1f s)" % (name, 100 * used / spent, used, spent),
                      flush=True)

            for name, button in pages:
                session.click_in_window(main_window, *button)
                # Away from the page's buttons, so no hover changes what is drawn.
                session.xdo.run("mousemove", "--sync", "1", "1")
                session.wait_until_still(main_window, calm=3)
                measure(name)
                if name == "block":
                    # The catalogue's search box takes the keyboard: only its caret blinks.
                    session.click_in_window(main_window, *SEARCH_BOX)
                    session.xdo.run("mousemove", "--sync", "1", "1")
                    time.sleep(2)
                    measure("block-focused")
        finally:
            session.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
