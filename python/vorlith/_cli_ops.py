"""Turning ``--preprocess`` values into operation strings, and the tables of names the
command-line tool offers (metrics in catalogue order, phonetic coders, cleaners)."""

from __future__ import annotations

import json
from collections.abc import Iterator
from typing import Any

METRICS = (
    "levenshtein", "damerau_levenshtein", "hamming", "jaro", "jaro_winkler", "cosine",
    "jaccard", "sorensen_dice", "weighted_levenshtein", "token_sort", "token_set",
    "partial_ratio", "lcs", "longest_common_substring", "ngram_similarity", "smith_waterman",
    "phonetic_hybrid", "ratcliff_obershelp", "needleman_wunsch", "gotoh", "monge_elkan",
)  # fmt: skip

# Algorithm name -> function of the module; "mra" and "match_rating_approach" are one coder.
CODERS = {
    "soundex": "soundex",
    "metaphone": "metaphone",
    "double_metaphone": "double_metaphone",
    "nysiis": "nysiis",
    "caverphone": "caverphone",
    "cologne_phonetic": "cologne_phonetic",
    "beider_morse": "beider_morse",
    "phonex": "phonex",
    "mra": "mra",
    "match_rating_approach": "mra",
    "daitch_mokotoff": "daitch_mokotoff",
}
# Every coder once, for the commands that show them all.
ALL_CODERS = tuple(name for name in CODERS if name != "match_rating_approach")

CLEANERS = {
    "name": "clean_name",
    "company": "clean_company",
    "address": "clean_address",
    "email": "normalize_email",
    "url": "normalize_url",
}

_FIXED_OPERATIONS = frozenset(
    """fold_case normalize_whitespace strip_punctuation standardize_name normalize_unicode_nfc
    normalize_unicode_nfd normalize_unicode_nfkc normalize_unicode_nfkd remove_stop_words
    expand_abbreviations strip_diacritics clean_name clean_address clean_company
    normalize_email normalize_url transliterate_cyrillic transliterate_greek
    transliterate_arabic transliterate_hebrew transliterate_devanagari transliterate_hangul
    strip_arabic_diacritics strip_hebrew_diacritics normalize_arabic strip_bidi_marks
    fold_case_turkish""".split()
)
_PREFIXES = ("regex_replace:", "synonym_expand:", "cjk_ngram_tokenize:", "custom:")


def _starts_operation(piece: str) -> bool:
    return piece in _FIXED_OPERATIONS or piece.startswith(_PREFIXES)


def _continues(current: str, piece: str) -> bool:
    """Whether ``piece`` (the text after a comma) still belongs to the operation ``current``.

    Only a table (JSON, whose pairs are separated by commas) and a regular expression or its
    replacement can contain a comma; a table goes on until it is complete JSON, a regex
    operation until the next piece that reads as an operation of its own.
    """
    if current.startswith("synonym_expand:"):
        try:
            json.loads(current.removeprefix("synonym_expand:"))
        except ValueError:
            return True
        return False
    if current.startswith("regex_replace:"):
        return not _starts_operation(piece.strip())
    return False


def _trimmed(operation: str) -> str:
    """The operation without the white space around it, except at the end of a regex_replace,
    where it belongs to the replacement (``regex_replace:-:`` and a blank turns hyphens into
    blanks)."""
    operation = operation.lstrip()
    return operation if operation.startswith("regex_replace:") else operation.rstrip()


def split_operations(values: list[str]) -> list[str]:
    """The operation strings of one or more comma-separated ``--preprocess`` values, in order.

    Empty pieces (a doubled or trailing comma) are dropped, and so is white space around an
    operation (see :func:`_trimmed`); everything else is passed on exactly, for the module to
    judge.
    """
    operations: list[str] = []
    for value in values:
        current: str | None = None
        for piece in value.split(","):
            if current is not None and _continues(current, piece):
                current += "," + piece
                continue
            if current and (operation := _trimmed(current)):
                operations.append(operation)
            current = piece.lstrip()
        if current and (operation := _trimmed(current)):
            operations.append(operation)
    return operations


def sparse_rows(pairs: Any, n_rows: int) -> Iterator[list[tuple[float, int]]]:
    """The (score, column) pairs of each row of a ``match_sparse`` result (a CSR matrix or
    a (rows, cols, scores) triple), best first, equal scores in column order."""
    if isinstance(pairs, tuple):
        rows, columns, scores = pairs
        starts = rows.searchsorted(range(n_rows + 1))
    else:
        columns, scores, starts = pairs.indices, pairs.data, pairs.indptr
    for r in range(n_rows):
        row = zip(scores[starts[r] : starts[r + 1]].tolist(),
                  columns[starts[r] : starts[r + 1]].tolist(), strict=True)  # fmt: skip
        yield sorted(row, key=lambda pair: (-pair[0], pair[1]))
