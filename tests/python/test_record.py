"""PyRecord: construction, field access, argument errors and the access rule."""

import threading
import time

import pytest

import vorlith._core as vc
import vorlith._testkit as tk


def test_fresh_record_has_no_fields():
    r = vc.PyRecord("r1")
    assert r.get_field("name") is None
    assert r.get_field("") is None


def test_set_replaces_and_names_are_case_sensitive():
    r = vc.PyRecord(id="r1")
    assert r.set_field("name", "Anna") is None
    r.set_field("name", "Anne")
    assert r.get_field("name") == "Anne"
    assert r.get_field("Name") is None
    r.set_field("", "")
    assert r.get_field("") == ""
    r.set_field("город", "Москва 😀")
    assert r.get_field(name="город") == "Москва 😀"


@pytest.mark.parametrize(("call", "message"), [
    (lambda: vc.PyRecord(5), "argument 'id': must be str, not int"),
    (lambda: vc.PyRecord(None), "argument 'id': must be str, not NoneType"),
    (lambda: vc.PyRecord(), "PyRecord() missing required argument 'id' (pos 1)"),
    (lambda: vc.PyRecord("a").set_field("n", 1), "argument 'value': must be str, not int"),
    (lambda: vc.PyRecord("a").set_field("n", 2.5), "argument 'value': must be str, not float"),
    (lambda: vc.PyRecord("a").set_field("n", None), "argument 'value': must be str, not NoneType"),
    (lambda: vc.PyRecord("a").set_field(1, "v"), "argument 'name': must be str, not int"),
    (lambda: vc.PyRecord("a").get_field(b"n"), "argument 'name': must be str, not bytes"),
])
def test_argument_errors_name_the_argument(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_class_surface():
    assert vc.PyRecord.__doc__ == "The Python-visible record for pipeline usage."
    assert vc.PyRecord.__module__ == "vorlith._core"
    assert vc.PyRecord.get_field.__text_signature__ == "($self, name)"
    assert vc.PyRecord.set_field.__text_signature__ == "($self, name, value)"
    r = vc.PyRecord("x")
    with pytest.raises(AttributeError):
        r.id  # noqa: B018 - no attributes beyond the methods
    with pytest.raises(AttributeError):
        r.fields  # noqa: B018


def _refusal_while_held(record, seconds, exclusive, attempt):
    """Runs attempt() on this thread while another thread holds record's access for
    seconds; the RuntimeError text of the first refused attempt, or None when none was
    refused before the hold ended."""
    started = threading.Event()
    ended = threading.Event()

    def hold():
        try:
            for _ in range(1000):
                started.set()
                try:
                    tk.hold_access(record, seconds, exclusive=exclusive)
                    return
                except RuntimeError:  # pragma: no cover - the attempt happened to be running
                    continue
        finally:
            ended.set()

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    assert started.wait(10)
    refused = None
    deadline = time.monotonic() + seconds + 10
    while refused is None and time.monotonic() < deadline and not ended.is_set():
        try:
            attempt()
        except RuntimeError as e:
            refused = str(e)
        else:
            time.sleep(0.002)
    holder.join(seconds + 30)
    assert not holder.is_alive()
    return refused


def _first_refusal(record, exclusive, attempt):
    # A longer hold each time, so that a loaded machine still gives the attempt a turn.
    for seconds in (0.5, 2.0, 8.0):
        refused = _refusal_while_held(record, seconds, exclusive, attempt)
        if refused is not None:
            return refused
    return None


def test_set_field_is_refused_while_the_record_is_read():
    r = vc.PyRecord("x")
    r.set_field("a", "1")
    seen = []

    def write_while_read():
        seen.append(r.get_field("a"))  # readers share: a read alongside a read works
        r.set_field("a", "2")

    refused = _first_refusal(r, False, write_while_read)
    assert refused == "PyRecord object is in use by another thread; concurrent access refused"
    assert set(seen) <= {"1", "2"}
    r.set_field("a", "3")  # free again once the read has ended
    assert r.get_field("a") == "3"


def test_get_field_is_refused_while_the_record_is_written():
    r = vc.PyRecord("x")
    refused = _first_refusal(r, True, lambda: r.get_field("a"))
    assert refused == "PyRecord object is in use by another thread; concurrent access refused"
