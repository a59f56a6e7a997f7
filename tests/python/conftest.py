"""Hypothesis profiles. Local runs draw fresh examples each time; CI sets
HYPOTHESIS_PROFILE=ci and draws the same examples on every run, so a landing never
fails on an example nobody has seen before (run locally to explore)."""

import os

from hypothesis import settings

settings.register_profile("ci", derandomize=True, database=None, print_blob=True)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "default"))
