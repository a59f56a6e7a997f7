"""Phonetic coders: known codes, the stated bounds, argument handling."""

import inspect

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vorlith._core as vc

KNOWN = [
    # function, input, code
    (vc.soundex, "Robert", "R163"),
    (vc.soundex, "Tymczak", "T522"),
    (vc.soundex, "Pfister", "P236"),
    (vc.soundex, "Ashcraft", "A261"),
    (vc.soundex, "", "0000"),
    (vc.soundex, "123", "0000"),
    (vc.soundex, "  o'brien", "O165"),
    (vc.soundex, "Éric", "R200"),
    (vc.phonex, "Knight", "N230"),
    (vc.phonex, "Abel", "V400"),
    (vc.phonex, "H", "H000"),
    (vc.phonex, "", "0000"),
    (vc.cologne_phonetic, "", ""),
    (vc.cologne_phonetic, "a", "0"),
    (vc.cologne_phonetic, "Anna", "6"),
    (vc.cologne_phonetic, "Xaver", "4837"),
    (vc.cologne_phonetic, "Müller", "657"),
    (vc.nysiis, "", ""),
    (vc.nysiis, "Macintosh", "MCANTA"),
    (vc.mra, "Byrne", "BYRN"),
    (vc.mra, "", ""),
    (vc.metaphone, "", ""),
    (vc.metaphone, "Thomas", "0MS"),
    (vc.metaphone, "Knight", "NT"),
    (vc.metaphone, "Aesop", "ESP"),
    (vc.metaphone, "Lamb", "LM"),
    (vc.metaphone, "Lambert", "LMBRT"),
    (vc.metaphone, "Xavier", "KSFR"),
    (vc.metaphone, "Miller", "MLR"),
    (vc.metaphone, "Accident", "AKSTNT"),
    (vc.caverphone, "", "1111111111"),
    (vc.caverphone, "e", "1111111111"),
    (vc.caverphone, "Lee", "L111111111"),
    (vc.caverphone, "Thompson", "TMPSN11111"),
    (vc.caverphone, "Wagner", "WNR1111111"),
    (vc.daitch_mokotoff, "", "000000"),
    (vc.daitch_mokotoff, "Moskowitz", "645740"),
    (vc.daitch_mokotoff, "Schwarz", "474000,479400"),
    (vc.daitch_mokotoff, "Ivan", "760000"),
    (vc.daitch_mokotoff, "Tata", "300000"),
    (vc.daitch_mokotoff, "Chaim", "460000,560000"),
    (vc.beider_morse, "", ""),
    (vc.beider_morse, "Schwarz", "Svarz|Svarts|Swarz|Swarts|skvarz|skvarts|skwarz|skwarts"),
    (vc.beider_morse, "Smith", "smit|zmit"),
    (vc.beider_morse, "Anna", "ana"),
    (vc.detect_language, "", "generic"),
    (vc.detect_language, "Schwarz", "german"),
    (vc.detect_language, "Smith", "generic"),
    (vc.detect_language, "Smithson", "english"),
    (vc.detect_language, "Rosenberg", "ashkenazi"),
    (vc.detect_language, "GUIMARÃES", "portuguese"),
    (vc.beider_morse, "ÀBC", "àbk"),
]


@pytest.mark.parametrize(("fn", "text", "code"), KNOWN)
def test_known_codes(fn, text, code):
    assert fn(text) == code
    assert fn(s=text) == code


def test_double_metaphone_pairs():
    assert vc.double_metaphone("") == ("", "")
    assert vc.double_metaphone("AE") == ("A", "A")
    assert vc.double_metaphone("Thomas") == ("TMS", "0MS")
    assert vc.double_metaphone("Jose")[0].startswith("J")
    assert vc.double_metaphone("Jose")[1].startswith("H")
    assert vc.double_metaphone("George") == ("JRJ", "KRK")
    assert vc.double_metaphone("Knight") == ("NT", "NT")
    assert vc.double_metaphone("Philip") == ("FLP", "FLP")
    assert vc.double_metaphone("Xavier") == ("KSFR", "KSFR")


def test_beider_morse_ashkenazi_flag():
    assert vc.beider_morse("Katz", ashkenazi=True) == "kats"
    assert vc.beider_morse("Katz", True) == "kats"
    assert vc.beider_morse("Katz", ashkenazi=False) == vc.beider_morse("Katz")
    # Detected Ashkenazi names use that table even with the flag off.
    assert vc.beider_morse("Rosenberg") == vc.beider_morse("Rosenberg", ashkenazi=True)
    assert len(vc.beider_morse("sasasasasasa").split("|")) == 32
    assert vc.beider_morse("Bob 2!") == "bob 2!"


@pytest.mark.parametrize("bad", [1, 0, "yes", None, 1.0])
def test_beider_morse_flag_must_be_bool(bad):
    with pytest.raises(TypeError, match=r"^argument 'ashkenazi': "):
        vc.beider_morse("Katz", ashkenazi=bad)


def test_mra_compare():
    assert vc.mra_compare("Byrne", "Boern") is True
    assert vc.mra_compare("", "") is True
    assert vc.mra_compare("12", "!") is True
    assert vc.mra_compare("Smith", "") is False
    assert vc.mra_compare(a="Smith", b="Smyth") is True
    assert vc.mra_compare("Al", "Christopherson") is False


ONE_TEXT = [
    vc.soundex, vc.metaphone, vc.double_metaphone, vc.nysiis, vc.caverphone,
    vc.cologne_phonetic, vc.beider_morse, vc.detect_language, vc.phonex, vc.mra,
    vc.daitch_mokotoff,
]


@pytest.mark.parametrize("fn", ONE_TEXT)
def test_non_str_is_type_error(fn):
    with pytest.raises(TypeError, match=r"^argument 's': "):
        fn(b"Robert")
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(UnicodeEncodeError):
        fn("\ud800")
    with pytest.raises(TypeError, match=r"^argument 'b': "):
        vc.mra_compare("a", 3)


DOCS = {
    "soundex": ("(s)", "Compute the Soundex code for a string."),
    "metaphone": ("(s)", "Compute the Metaphone code for a string."),
    "double_metaphone": ("(s)", "Compute the Double Metaphone codes for a string (primary, alternate)."),
    "nysiis": ("(s)", "Compute the NYSIIS code for a string."),
    "caverphone": ("(s)", "Compute the Caverphone 2 code for a string."),
    "cologne_phonetic": ("(s)", "Compute the Cologne Phonetic code for a string."),
    "beider_morse": ("(s, ashkenazi=False)", "Compute the Beider-Morse phonetic code for a string."),
    "detect_language": (
        "(s)",
        "Detect the most likely language/origin of a name.\n\n"
        'Returns a string such as "english", "german", "french", "spanish",\n'
        '"italian", "portuguese", "polish", "russian", "ashkenazi", or "generic".',
    ),
    "phonex": ("(s)", "Compute the Phonex (improved Soundex) code for a string."),
    "mra": ("(s)", "Compute the Match Rating Approach code for a string."),
    "mra_compare": (
        "(a, b)",
        "Compare two strings using the Match Rating Approach.\n\n"
        "Returns True if the strings are considered a phonetic match.",
    ),
    "daitch_mokotoff": (
        "(s)",
        "Compute the Daitch-Mokotoff Soundex code for a string.\n\n"
        "Returns comma-separated codes when multiple alternatives exist.",
    ),
}


@pytest.mark.parametrize(("name", "sig_doc"), DOCS.items())
def test_signatures_and_docstrings(name, sig_doc):
    fn = getattr(vc, name)
    assert fn.__text_signature__ == sig_doc[0]
    assert fn.__doc__ == sig_doc[1]
    inspect.signature(fn)


def is_ascii(s):
    return all(ord(c) < 128 for c in s)


@settings(max_examples=300, deadline=None)
@given(st.text())
def test_random_unicode_bounds(text):
    assert len(vc.soundex(text)) == 4 and is_ascii(vc.soundex(text))
    assert len(vc.phonex(text)) == 4 and is_ascii(vc.phonex(text))
    assert len(vc.nysiis(text)) <= 6 and is_ascii(vc.nysiis(text))
    assert len(vc.mra(text)) <= 6 and is_ascii(vc.mra(text))
    assert len(vc.caverphone(text)) == 10 and is_ascii(vc.caverphone(text))
    assert is_ascii(vc.metaphone(text)) and is_ascii(vc.cologne_phonetic(text))
    p, a = vc.double_metaphone(text)
    assert len(p) <= 4 and len(p) == len(a) and is_ascii(p + a)
    codes = vc.daitch_mokotoff(text).split(",")
    assert codes == sorted(set(codes)) and all(len(c) == 6 and c.isdigit() for c in codes)
    for flag in (False, True):
        assert len(vc.beider_morse(text, flag).split("|")) <= 32
    assert vc.detect_language(text) in {
        "generic", "english", "german", "french", "spanish", "italian", "portuguese",
        "polish", "russian", "ashkenazi",
    }
    assert isinstance(vc.mra_compare(text, "Smith"), bool)


def test_long_input():
    long_name = "Schwarzenegger-Szczepański " * 2000
    assert len(vc.soundex(long_name)) == 4
    assert len(vc.nysiis(long_name)) <= 6
    assert vc.metaphone(long_name)
    assert len(vc.beider_morse(long_name[:3000]).split("|")) == 32
