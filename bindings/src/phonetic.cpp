// Host functions of the phonetic coders. Each takes one name (two for mra_compare),
// keeps the interpreter lock (a code takes less time than a release) and cannot fail
// past argument conversion.
#include "phonetic.hpp"

#include <cstring>
#include <string>

#include "kit/kit.hpp"
#include "vorlith/phonetic/beider_morse.hpp"
#include "vorlith/phonetic/classic.hpp"
#include "vorlith/phonetic/daitch_mokotoff.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::py {

// The optional from the name lookup is returned unchanged. When it is empty, a ValueError with the
// core's message is already set, so a caller only tests the optional and returns nullptr.
std::optional<phonetic::PhoneticAlgorithm> parse_phonetic_algorithm(std::string_view name) {
    auto algorithm = phonetic::phonetic_algorithm_from_name(name);
    if (!algorithm) raise_value_error(phonetic::unknown_phonetic_algorithm_message(name));
    return algorithm;
}

namespace {

// Codes of the letter-based coders are ASCII: copy them straight into a one-byte str
// instead of decoding them as UTF-8.
PyObject* ascii_str(std::string_view s) {
    // Maximum character 127 makes CPython allocate a compact ASCII string with one byte per
    // character and the terminator already in place. The precondition is that every byte of s is
    // below 128. For example, a four-byte code copies exactly four bytes.
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
    if (out == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(out), s.data(), s.size());
    return out;
}

// One instantiation is made per coder function pointer. Each binds s, runs the coder and wraps its
// ASCII result, so adding a letter-based coder takes a single line.
template <std::string (*Code)(std::string_view)>
PyObject* ascii_code(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return ascii_str(Code(*s));
}

constexpr char kSoundexDoc[] =
    "soundex(s)\n--\n\n"
    "Compute the Soundex code for a string.";
PyObject* soundex(Call& c) { return ascii_code<&phonetic::soundex>(c); }

constexpr char kMetaphoneDoc[] =
    "metaphone(s)\n--\n\n"
    "Compute the Metaphone code for a string.";
PyObject* metaphone(Call& c) { return ascii_code<&phonetic::metaphone>(c); }

constexpr char kDoubleMetaphoneDoc[] =
    "double_metaphone(s)\n--\n\n"
    "Compute the Double Metaphone codes for a string (primary, alternate).";
// The result is a 2-tuple (primary, alternate). Each Ref owns its string, and PyTuple_Pack takes
// its own references. If creating alternate fails, the Ref for primary releases it on return.
PyObject* double_metaphone(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    const phonetic::DoubleMetaphoneCodes codes = phonetic::double_metaphone(*s);
    Ref primary = Ref::steal(ascii_str(codes.primary));
    if (!primary) return nullptr;
    Ref alternate = Ref::steal(ascii_str(codes.alternate));
    if (!alternate) return nullptr;
    return PyTuple_Pack(2, primary.get(), alternate.get());
}

constexpr char kNysiisDoc[] =
    "nysiis(s)\n--\n\n"
    "Compute the NYSIIS code for a string.";
PyObject* nysiis(Call& c) { return ascii_code<&phonetic::nysiis>(c); }

constexpr char kCaverphoneDoc[] =
    "caverphone(s)\n--\n\n"
    "Compute the Caverphone 2 code for a string.";
PyObject* caverphone(Call& c) { return ascii_code<&phonetic::caverphone>(c); }

constexpr char kCologneDoc[] =
    "cologne_phonetic(s)\n--\n\n"
    "Compute the Cologne Phonetic code for a string.";
PyObject* cologne_phonetic(Call& c) { return ascii_code<&phonetic::cologne_phonetic>(c); }

constexpr char kBeiderMorseDoc[] =
    "beider_morse(s, ashkenazi=False)\n--\n\n"
    "Compute the Beider-Morse phonetic code for a string.";
// The code may contain characters outside ASCII, so it goes through py_str instead of ascii_str.
PyObject* beider_morse(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    // Only a real bool selects the table; a truthy number or string is a mistake.
    PyObject* flag = c.object("ashkenazi");
    if (flag == nullptr) return nullptr;
    // The check accepts only bool itself, so comparing the object with Py_True is enough to read
    // the value, because True and False are singletons.
    if (!PyBool_Check(flag)) {
        PyErr_Format(PyExc_TypeError, "argument 'ashkenazi': must be bool, not %.100s",
                     Py_TYPE(flag)->tp_name);
        return nullptr;
    }
    // Characters that no rule covers pass through, so the code need not be ASCII.
    return py_str(phonetic::beider_morse(*s, flag == Py_True));
}

constexpr char kDetectLanguageDoc[] =
    "detect_language(s)\n--\n\n"
    "Detect the most likely language/origin of a name.\n\n"
    "Returns a string such as \"english\", \"german\", \"french\", \"spanish\",\n"
    "\"italian\", \"portuguese\", \"polish\", \"russian\", \"ashkenazi\", or \"generic\".";
// The display name of a detected language is passed through ascii_str, so every name display_name
// returns must be pure ASCII.
PyObject* detect_language(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return ascii_str(phonetic::display_name(phonetic::detect_language(*s)));
}

constexpr char kPhonexDoc[] =
    "phonex(s)\n--\n\n"
    "Compute the Phonex (improved Soundex) code for a string.";
PyObject* phonex(Call& c) { return ascii_code<&phonetic::phonex>(c); }

constexpr char kMraDoc[] =
    "mra(s)\n--\n\n"
    "Compute the Match Rating Approach code for a string.";
PyObject* mra(Call& c) { return ascii_code<&phonetic::mra_encode>(c); }

constexpr char kMraCompareDoc[] =
    "mra_compare(a, b)\n--\n\n"
    "Compare two strings using the Match Rating Approach.\n\n"
    "Returns True if the strings are considered a phonetic match.";
// Both names bind before the comparison, and the core's boolean verdict maps directly to True or
// False.
PyObject* mra_compare(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    return py_bool(phonetic::mra_compare(*a, *b));
}

constexpr char kDaitchMokotoffDoc[] =
    "daitch_mokotoff(s)\n--\n\n"
    "Compute the Daitch-Mokotoff Soundex code for a string.\n\n"
    "Returns comma-separated codes when multiple alternatives exist.";
// Commas that separate alternative codes are ASCII too, so the letter-based fast path still
// applies.
PyObject* daitch_mokotoff(Call& c) { return ascii_code<&phonetic::daitch_mokotoff>(c); }

// Twelve host functions register here; their module order comes from kPhoneticFunctions in
// module.cpp.
const Function kFunctions[] = {
    VORLITH_FUNCTION(soundex, kSoundexDoc),
    VORLITH_FUNCTION(metaphone, kMetaphoneDoc),
    VORLITH_FUNCTION(double_metaphone, kDoubleMetaphoneDoc),
    VORLITH_FUNCTION(nysiis, kNysiisDoc),
    VORLITH_FUNCTION(caverphone, kCaverphoneDoc),
    VORLITH_FUNCTION(cologne_phonetic, kCologneDoc),
    VORLITH_FUNCTION(beider_morse, kBeiderMorseDoc),
    VORLITH_FUNCTION(detect_language, kDetectLanguageDoc),
    VORLITH_FUNCTION(phonex, kPhonexDoc),
    VORLITH_FUNCTION(mra, kMraDoc),
    VORLITH_FUNCTION(mra_compare, kMraCompareDoc),
    VORLITH_FUNCTION(daitch_mokotoff, kDaitchMokotoffDoc),
};
// This registers the table under "phonetic" during static initialization.
const FunctionTable kTable("phonetic", kFunctions);

}  // namespace
}  // namespace vorlith::py
