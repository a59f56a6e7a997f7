"""Synthetic person names shared by the record-linkage benches (fixed vocabularies)."""

from __future__ import annotations

import random

FIRST = ["james", "mary", "robert", "patricia", "john", "jennifer", "michael", "linda", "david",
         "elizabeth", "william", "barbara", "richard", "susan", "joseph", "jessica", "thomas",
         "sarah", "charles", "karen", "christopher", "lisa", "daniel", "nancy", "matthew", "betty",
         "anthony", "margaret", "mark", "sandra", "donald", "ashley", "steven", "kimberly", "paul",
         "emily", "andrew", "donna", "joshua", "michelle", "jurgen", "zoe", "francois", "siobhan"]
ONSETS = ["b", "br", "c", "ch", "d", "dr", "f", "g", "gr", "h", "j", "k", "kl", "l", "m", "n",
          "p", "pr", "r", "s", "sch", "st", "t", "tr", "v", "w", "z"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ei", "ou"]
CODAS = ["", "", "n", "r", "s", "t", "l", "m", "ck", "nd", "rt", "ss"]
CITIES = [f"city{i:03d}" for i in range(300)]


def surname(rng: random.Random) -> str:
    return "".join(rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
                   for _ in range(rng.choice((2, 2, 3))))
