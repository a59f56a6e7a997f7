// The adapters through which core calls registered host objects, and the conversions
// of their results (shared with the trial calls of registration).
//
// Each adapter holds a strong reference to its host object (HeldObject) and makes
// every call through call_host (kit/gil.hpp), from whatever thread core runs it on:
// the interpreter lock is taken for that call alone, the arguments become new host
// objects, and the result is converted back. A failure of the host code (an
// Exception, or a result of the wrong type) gives the component's fallback:
//   blocker       obj.block_dedup(records), obj.block_link(left, right)  no pairs
//   comparator    func(a, b), the values' text forms                     0.0
//   classifier    func(scores)                                           NonMatch, 0.0
//   preprocessor  func(text)                                             text unchanged
//   tokenizer     func(text)                                             [text]
// Any other BaseException (KeyboardInterrupt, SystemExit) stops the surrounding call
// and reaches its caller. Records reach a blocker as a list of dicts, in batch order,
// mapping each field name to the value's text form (no id).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlith/blocking/custom.hpp"
#include "vorlith/classify/custom.hpp"
#include "vorlith/compare/custom.hpp"
#include "vorlith/preprocess/custom.hpp"
#include "vorlith/preprocess/custom_tokenizer.hpp"

namespace vorlith::py {

// Adapters around a host object (lock held while they are made).
std::shared_ptr<const blocking::CustomBlockerFn> host_blocker(PyObject* obj);
std::shared_ptr<const compare::CustomComparatorFn> host_comparator(PyObject* func);
std::shared_ptr<const classify::CustomClassifierFn> host_classifier(PyObject* func);
std::shared_ptr<const preprocess::CustomPreprocessor> host_preprocessor(PyObject* func);
std::shared_ptr<const preprocess::CustomTokenizer> host_tokenizer(PyObject* func);

// Result conversions, lock held: the value, or nothing with an exception set.
// A sequence (not a str) of 2-tuples of non-negative integers.
std::optional<blocking::Pairs> pairs_of(PyObject* result);
// Anything the host converts to a float.
std::optional<double> score_of(PyObject* result);
// A 2-tuple (anything the host converts to a float, str); the str is borrowed from
// result.
struct HostDecision {
    double score;
    PyObject* match_class;
};
std::optional<HostDecision> decision_of(PyObject* result);
// The class a str names: "match", "possible" or "non_match" exactly, else nothing.
std::optional<record::MatchClass> match_class_of(PyObject* str);
// A str.
std::optional<std::string> text_of(PyObject* result);
// A sequence (not a str) of str.
std::optional<std::vector<std::string>> tokens_of(PyObject* result);

}  // namespace vorlith::py
