"""Input, output and progress helpers of the ``vorlith`` command-line tool.

Everything here speaks in terms of :class:`UsageError`, which the command layer turns into a
one-line message on standard error and exit status 2.
"""

from __future__ import annotations

import itertools
import math
import os
import sys
import time
from collections.abc import Iterable
from typing import BinaryIO, TextIO


class UsageError(Exception):
    """Bad usage or bad input: reported as one line, exit status 2."""


STDIN_NAME = "-"
U64_MAX = 2**64 - 1  # the largest count the module takes


def number(text: str) -> float:
    """A finite number (argparse type)."""
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(text)
    return value


def count(text: str) -> int:
    """An integer of 0 or more (argparse type)."""
    value = int(text)
    if value < 0:
        raise ValueError(text)
    return value


def positive_count(text: str) -> int:
    """An integer of 1 or more (argparse type)."""
    value = int(text)
    if value < 1:
        raise ValueError(text)
    return value


# argparse names the type in its message: "invalid count (0 or more) value: '-1'".
count.__name__ = "count (0 or more)"
positive_count.__name__ = "positive count"


class Line(tuple[int, str]):
    """A line of an input file: ``Line((number, text))``, with ``number`` (1-based, blank
    lines counted) and ``text``. A bare tuple underneath, made without a call into Python
    code: files of millions of lines make one each."""

    __slots__ = ()

    @property
    def number(self) -> int:
        return self[0]

    @property
    def text(self) -> str:
        return self[1]


def _decode(data: bytes | bytearray, source: str, errors: str) -> str:
    try:
        text = data.decode("utf-8", errors)
    except UnicodeDecodeError as exc:
        line_no = data.count(b"\n", 0, exc.start) + 1
        column = exc.start - (data.rfind(b"\n", 0, exc.start) + 1) + 1
        raise UsageError(
            f"{source}: line {line_no}, byte {column}: invalid UTF-8 "
            f"(0x{data[exc.start]:02x}); use --errors replace to substitute"
        ) from None
    # A byte order mark is an encoding marker, not part of the first line.
    return text.removeprefix("\ufeff")


def split_lines(text: str) -> list[str]:
    """Splits at newlines only (not at the other Unicode line separators), so that line numbers
    agree with those of editors and `wc -l`; a carriage return before the newline is dropped."""
    if not text:
        return []
    pieces = text.split("\n")
    if pieces[-1] == "":
        pieces.pop()
    return [p.removesuffix("\r") for p in pieces]


def _memory_cap() -> int:
    """Half the memory available now (or, where that is not known, half the physical memory;
    0 when neither is): input any larger could not be held both as bytes and as decoded text.
    """
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024 // 2
    except (OSError, ValueError, IndexError):
        pass
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2
    except (AttributeError, ValueError, OSError):
        return 0


def _read_all(stream: BinaryIO) -> bytearray:
    """Everything stream holds, read in chunks so that an endless source (/dev/zero) or one
    larger than memory fails with a message instead of exhausting the machine's memory."""
    cap = _memory_cap()
    data = bytearray()
    while chunk := stream.read(1 << 22):
        data += chunk
        if cap and len(data) > cap:
            raise MemoryError
    return data


def read_lines(path: str, errors: str, keep_blank: bool = False) -> list[Line]:
    """The lines of a file (or of standard input for ``-``) with their line numbers; blank
    lines (nothing but white space) are left out unless ``keep_blank``."""
    source = "standard input" if path == STDIN_NAME else path
    try:
        if path == STDIN_NAME:
            if sys.stdin is None:  # started with standard input closed
                raise UsageError("standard input is closed")
            data = _read_all(sys.stdin.buffer)
        else:
            with open(path, "rb") as f:
                data = _read_all(f)
        lines = split_lines(_decode(data, source, errors))
    except OSError as exc:
        raise UsageError(f"{source}: {exc.strerror or exc}") from None
    except MemoryError:  # an endless source such as /dev/zero, or a file larger than memory
        raise UsageError(f"{source}: too large to read into memory") from None
    numbered: Iterable[tuple[int, str]] = zip(itertools.count(1), lines)
    if not keep_blank:  # a line is blank when stripping leaves nothing
        numbered = itertools.compress(numbered, map(str.strip, lines))
    return list(map(Line, numbered))


def argument_text(value: str, what: str, errors: str) -> str:
    """A command-line argument as proper text.

    The interpreter smuggles bytes that are not UTF-8 into argv as lone surrogates, which no
    library function accepts; report them like bad bytes in a file, or substitute them.
    """
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raw = os.fsencode(value)
        if errors == "replace":
            return raw.decode("utf-8", "replace")
        raise UsageError(
            f"{what} is not valid UTF-8; use --errors replace to substitute"
        ) from None
    return value


class Progress:
    """A one-line progress bar on a terminal, for work that outlasts ``delay`` seconds.

    Nothing is drawn when the stream is not a terminal (a log file or a pipe wants no
    carriage returns) or when the work finishes quickly.
    """

    WIDTH = 30

    def __init__(
        self,
        total: int,
        label: str,
        stream: TextIO | None = None,
        delay: float = 1.0,
        interval: float = 0.1,
    ) -> None:
        self._stream = stream if stream is not None else sys.stderr
        self._total = total
        self._label = label
        self._delay = delay
        self._interval = interval
        self._start = time.monotonic()
        self._last_draw = 0.0
        self._drawn = False
        try:
            self._enabled = self._stream.isatty()
        except (AttributeError, ValueError):
            self._enabled = False

    @property
    def enabled(self) -> bool:
        """Whether the bar may be drawn at all (the stream is a terminal)."""
        return self._enabled

    def update(self, done: int) -> None:
        if not self._enabled:
            return
        now = time.monotonic()
        if now - self._start < self._delay or now - self._last_draw < self._interval:
            return
        self._last_draw = now
        self._draw(done, now)

    def _draw(self, done: int, now: float) -> None:
        fraction = done / self._total if self._total else 1.0
        filled = int(fraction * self.WIDTH)
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        elapsed = now - self._start
        left = f", {elapsed * (self._total - done) / done:.0f}s left" if done else ""
        self._stream.write(
            f"\r{self._label} [{bar}] {fraction:4.0%} {done}/{self._total} "
            f"{elapsed:.0f}s{left}\033[K"
        )
        self._stream.flush()
        self._drawn = True

    def close(self) -> None:
        """Erases the bar so that later messages start on a clean line."""
        if self._drawn:
            self._stream.write("\r\033[K")
            self._stream.flush()
            self._drawn = False
