"""The type stubs match the built module (names, parameters, defaults)."""

import subprocess
import sys


def test_stubtest_agrees_with_the_module():
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "vorlith._core", "vorlith._ext", "--ignore-missing-stub"],
        capture_output=True, text=True, timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr
