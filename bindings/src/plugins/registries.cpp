// Host functions of the registries of custom blockers, comparators, classifiers,
// preprocessors and tokenizers. Registration makes a trial call on fixed input with
// the lock held (its exception propagates as it is; a result that does not convert
// is a ValueError), then registers an adapter (plugins/adapters.hpp); nothing is
// registered when a step fails.
#include "kit/kit.hpp"
#include "plugins/adapters.hpp"

namespace vorlith::py {
namespace {

template <class Fn>
PyObject* unregister_entry(Call& c, registry::NamedRegistry<Fn>& r) {
    // A null name means the argument was missing or not a str, and its exception is set.
    auto name = c.utf8("name");
    if (!name) return nullptr;
    // True only when remove found an entry under that name.
    return py_bool(r.remove(*name));
}

template <class Fn>
PyObject* list_entries(registry::NamedRegistry<Fn>& r) {
    // Returns the registry's current names as a new list of str.
    return py_str_list(r.names());
}

// The trial call used for both preprocessors and tokenizers: a single str argument, "test".
PyObject* call_with_test(PyObject* func) { return PyObject_CallFunction(func, "s", "test"); }

constexpr char kRegisterBlockerDoc[] =
    "register_blocker(name, obj)\n--\n\n"
    "Register a custom blocker object.\n\n"
    "The object must have ``block_dedup(records)`` and ``block_link(left, right)``\n"
    "methods, where records/left/right are ``list[dict[str, str]]`` and the return\n"
    "value is ``list[tuple[int, int]]``.";
PyObject* register_blocker(Call& c) {
    // register_checked is given the argument name and three callables, used in order. The first
    // makes the trial call, the second checks its result, and the third inserts the adapter, which
    // runs only when the first two succeed.
    return register_checked(
        c, "obj",
        [](PyObject* obj) -> PyObject* {
            // The trial input is a list holding one dict with str keys and values, the same shape
            // block_dedup receives during a run.
            Ref records = Ref::steal(Py_BuildValue("[{s:s,s:s}]", "id", "1", "name", "test"));
            if (!records) return nullptr;
            return PyObject_CallMethod(obj, "block_dedup", "(O)", records.get());
        },
        [](PyObject* r) {
            // refuse is only reached when pairs_of fails, and it reports the failure as
            // ValueError. The converted pairs themselves are discarded; only success matters here.
            return pairs_of(r) || refuse("block_dedup must return list[tuple[int, int]]");
        },
        [](std::string name, PyObject* obj) {
            // host_blocker takes its own strong reference to obj, so the registry keeps the object
            // alive after the caller drops it.
            return blocking::CUSTOM_BLOCKERS().insert(std::move(name), host_blocker(obj));
        });
}

constexpr char kUnregisterBlockerDoc[] =
    "unregister_blocker(name)\n--\n\n"
    "Unregister a custom blocker. Returns True if it existed.";
PyObject* unregister_blocker(Call& c) { return unregister_entry(c, blocking::CUSTOM_BLOCKERS()); }

constexpr char kListCustomBlockersDoc[] =
    "list_custom_blockers()\n--\n\n"
    "List all registered custom blocker names.";
PyObject* list_custom_blockers(Call&) { return list_entries(blocking::CUSTOM_BLOCKERS()); }

constexpr char kRegisterComparatorDoc[] =
    "register_comparator(name, func)\n--\n\n"
    "Register a custom comparator function.\n\n"
    "The function must accept two strings and return a float in [0, 1].";
PyObject* register_comparator(Call& c) {
    // The trial call passes two equal strs. Only the result's conversion to a float is checked,
    // not whether it falls within [0, 1].
    return register_checked(
        c, "func", [](PyObject* func) { return PyObject_CallFunction(func, "ss", "test", "test"); },
        [](PyObject* r) {
            // The comparator's result must convert to a float. Its value is not checked.
            return score_of(r) || refuse("comparator function must return a float");
        },
        [](std::string name, PyObject* func) {
            return compare::CUSTOM_COMPARATORS().insert(std::move(name), host_comparator(func));
        });
}

constexpr char kUnregisterComparatorDoc[] =
    "unregister_comparator(name)\n--\n\n"
    "Unregister a custom comparator. Returns True if it existed.";
PyObject* unregister_comparator(Call& c) {
    return unregister_entry(c, compare::CUSTOM_COMPARATORS());
}

constexpr char kListCustomComparatorsDoc[] =
    "list_custom_comparators()\n--\n\n"
    "List all registered custom comparator names.";
PyObject* list_custom_comparators(Call&) { return list_entries(compare::CUSTOM_COMPARATORS()); }

constexpr char kRegisterClassifierDoc[] =
    "register_classifier(name, func)\n--\n\n"
    "Register a custom classifier function.\n\n"
    "The function must accept a list of floats (comparison scores) and return\n"
    "``(aggregate_score, match_class)`` where ``match_class`` is one of\n"
    "``\"match\"``, ``\"possible\"``, or ``\"non_match\"``.";
PyObject* register_classifier(Call& c) {
    // "([dd])" passes a single argument, the list [0.5, 0.5], just as the adapter passes a run's
    // scores as one list.
    return register_checked(
        c, "func", [](PyObject* func) { return PyObject_CallFunction(func, "([dd])", 0.5, 0.5); },
        [](PyObject* r) {
            auto d = decision_of(r);
            if (!d) return refuse("classifier function must return tuple[float, str]");
            // Registration is stricter than a run: an unknown class string is refused here, while
            // the adapter maps the same string to NonMatch.
            return match_class_of(d->match_class) ||
                   refuse("match_class must be 'match', 'possible', or 'non_match'");
        },
        [](std::string name, PyObject* func) {
            return classify::CUSTOM_CLASSIFIERS().insert(std::move(name), host_classifier(func));
        });
}

constexpr char kUnregisterClassifierDoc[] =
    "unregister_classifier(name)\n--\n\n"
    "Unregister a custom classifier. Returns True if it existed.";
PyObject* unregister_classifier(Call& c) {
    return unregister_entry(c, classify::CUSTOM_CLASSIFIERS());
}

constexpr char kListCustomClassifiersDoc[] =
    "list_custom_classifiers()\n--\n\n"
    "List all registered custom classifier names.";
PyObject* list_custom_classifiers(Call&) { return list_entries(classify::CUSTOM_CLASSIFIERS()); }

constexpr char kRegisterPreprocessorDoc[] =
    "register_preprocessor(name, func)\n--\n\n"
    "Register a custom preprocessor function.\n\n"
    "The function must accept a string and return a string.";
PyObject* register_preprocessor(Call& c) {
    return register_checked(
        c, "func", call_with_test,
        [](PyObject* r) {
            // Any str result passes, including an empty one.
            return text_of(r) || refuse("preprocessor function must return a string");
        },
        [](std::string name, PyObject* func) {
            return preprocess::CUSTOM_PREPROCESSORS().insert(std::move(name),
                                                              host_preprocessor(func));
        });
}

constexpr char kUnregisterPreprocessorDoc[] =
    "unregister_preprocessor(name)\n--\n\n"
    "Unregister a custom preprocessor. Returns True if it existed.";
PyObject* unregister_preprocessor(Call& c) {
    return unregister_entry(c, preprocess::CUSTOM_PREPROCESSORS());
}

constexpr char kListCustomPreprocessorsDoc[] =
    "list_custom_preprocessors()\n--\n\n"
    "List all registered custom preprocessor names.";
PyObject* list_custom_preprocessors(Call&) {
    return list_entries(preprocess::CUSTOM_PREPROCESSORS());
}

constexpr char kRegisterTokenizerDoc[] =
    "register_tokenizer(name, func)\n--\n\n"
    "Register a custom tokenizer function.\n\n"
    "The function must accept a string and return a list of strings (tokens).";
PyObject* register_tokenizer(Call& c) {
    return register_checked(
        c, "func", call_with_test,
        [](PyObject* r) {
            // The tokenizer's result must be a sequence of strs, not a single str. An empty list
            // passes.
            return tokens_of(r) || refuse("tokenizer function must return list[str]");
        },
        [](std::string name, PyObject* func) {
            return preprocess::CUSTOM_TOKENIZERS().insert(std::move(name), host_tokenizer(func));
        });
}

constexpr char kUnregisterTokenizerDoc[] =
    "unregister_tokenizer(name)\n--\n\n"
    "Unregister a custom tokenizer. Returns True if it existed.";
PyObject* unregister_tokenizer(Call& c) {
    return unregister_entry(c, preprocess::CUSTOM_TOKENIZERS());
}

constexpr char kListCustomTokenizersDoc[] =
    "list_custom_tokenizers()\n--\n\n"
    "List all registered custom tokenizer names.";
PyObject* list_custom_tokenizers(Call&) { return list_entries(preprocess::CUSTOM_TOKENIZERS()); }

// Each entry pairs a function with its docstring. The signature line of each docstring gives
// Python its parameter names.
const Function kFunctions[] = {
    VORLITH_FUNCTION(register_blocker, kRegisterBlockerDoc),
    VORLITH_FUNCTION(unregister_blocker, kUnregisterBlockerDoc),
    VORLITH_FUNCTION(list_custom_blockers, kListCustomBlockersDoc),
    VORLITH_FUNCTION(register_comparator, kRegisterComparatorDoc),
    VORLITH_FUNCTION(unregister_comparator, kUnregisterComparatorDoc),
    VORLITH_FUNCTION(list_custom_comparators, kListCustomComparatorsDoc),
    VORLITH_FUNCTION(register_classifier, kRegisterClassifierDoc),
    VORLITH_FUNCTION(unregister_classifier, kUnregisterClassifierDoc),
    VORLITH_FUNCTION(list_custom_classifiers, kListCustomClassifiersDoc),
    VORLITH_FUNCTION(register_preprocessor, kRegisterPreprocessorDoc),
    VORLITH_FUNCTION(unregister_preprocessor, kUnregisterPreprocessorDoc),
    VORLITH_FUNCTION(list_custom_preprocessors, kListCustomPreprocessorsDoc),
    VORLITH_FUNCTION(register_tokenizer, kRegisterTokenizerDoc),
    VORLITH_FUNCTION(unregister_tokenizer, kUnregisterTokenizerDoc),
    VORLITH_FUNCTION(list_custom_tokenizers, kListCustomTokenizersDoc),
};
// Registers the function table under the name "plugins".
const FunctionTable kTable("plugins", kFunctions);

}  // namespace
}  // namespace vorlith::py
