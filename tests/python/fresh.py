"""Running code in a fresh interpreter: for Ctrl-C, interpreter exit and process limits.

`run_fresh(code)` runs `PRELUDE + code` in a new interpreter and returns the completed
process. The prelude gives the code:

- `vc`, the module, and `_thread`, `os`, `sys`, `threading`, `time`;
- `expect_interrupt(call, after=0.5, budget=3.0, via="thread")`: calls `call()`, has
  the main thread interrupted `after` seconds in, and exits with a message unless
  `call` raises KeyboardInterrupt within `budget` seconds of the interrupt. With
  via="thread" a `threading.Timer` calls `_thread.interrupt_main` (which needs the
  interpreter lock, so the call must release it); with via="signal" another process
  sends SIGINT, as Ctrl-C in a terminal does;
- `assert_idle()`: exits with a message when the process keeps computing (a worker
  still busy with abandoned work);
- `live_threads()`: the number of threads of the process.

`assert_interrupted(setup, call, then=...)` is the usual shape: `setup` prepares the
data, `call` (an expression) is interrupted, `then` checks what follows (by default
that nothing keeps computing); the process must exit with status 0 and nothing on
standard error. Every run is bounded by `timeout` seconds.
"""

from __future__ import annotations

import subprocess
import sys
import textwrap

PRELUDE = textwrap.dedent("""
    import _thread, os, signal, sys, threading, time
    import vorlith._core as vc

    # A run started in the background (make test &, nohup, some CI runners) inherits
    # SIGINT ignored, and then neither interrupt_main nor SIGINT interrupts anything.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def expect_interrupt(call, after=0.5, budget=3.0, via="thread"):
        # The delay is counted from the moment the interrupt is really sent (read from
        # the wall clock by the sender), so a sender that a loaded machine starts late
        # does not count against the call.
        sent = []
        if via == "thread":
            def fire():
                sent.append(time.time())
                _thread.interrupt_main()
            timer = threading.Timer(after, fire)
            timer.start()
        else:
            import subprocess
            timer = subprocess.Popen(
                [sys.executable, "-c",
                 "import os, sys, time; time.sleep(float(sys.argv[1])); "
                 "print(repr(time.time()), flush=True); os.kill(int(sys.argv[2]), 2)",
                 str(after), str(os.getpid())],
                stdout=subprocess.PIPE, text=True)
        start = time.monotonic()
        try:
            call()
        except KeyboardInterrupt:
            now = time.time()
            if via == "thread":
                timer.join()
            else:
                sent.append(float(timer.communicate()[0]))
            late = now - sent[0]
            if late > budget:
                sys.exit(f"KeyboardInterrupt came {late:.2f} s after the interrupt")
            return late
        sys.exit(f"not interrupted: the call returned after {time.monotonic() - start:.2f} s")

    def assert_idle(window=0.5, limit=0.25):
        cpu = time.process_time()
        time.sleep(window)
        used = time.process_time() - cpu
        if used > limit:
            sys.exit(f"still computing: {used:.2f} s of CPU in {window} s")

    def live_threads():
        return len(os.listdir("/proc/self/task"))
""")


def run_fresh(code: str, timeout: float = 120.0) -> subprocess.CompletedProcess[str]:
    """Runs PRELUDE + code in a new interpreter."""
    return subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def assert_clean(result: subprocess.CompletedProcess[str], status: int = 0) -> None:
    """The process ended with `status` and wrote nothing to standard error."""
    assert result.returncode == status, (result.returncode, result.stdout, result.stderr)
    assert result.stderr == "", result.stderr


def assert_interrupted(
    setup: str,
    call: str,
    *,
    after: float = 0.5,
    budget: float = 3.0,
    via: str = "thread",
    then: str = "assert_idle()",
    timeout: float = 120.0,
) -> None:
    """In a fresh interpreter: setup, then `call` interrupted after `after` seconds (see
    expect_interrupt for `via`) must raise KeyboardInterrupt within `budget` seconds;
    then `then` runs and the process exits cleanly."""
    code = "\n".join([
        textwrap.dedent(setup),
        f"expect_interrupt(lambda: {call}, after={after}, budget={budget}, via={via!r})",
        textwrap.dedent(then),
    ])
    assert_clean(run_fresh(code, timeout=timeout))
