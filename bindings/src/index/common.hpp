// What the host classes of the string indexes share: result tuples, soft deletion,
// length and membership, memory accounting, and saving to and loading from files.
// Methods take the object's access for the whole call: shared to read, exclusive to
// change. Every body here is a template over the class's Boxed<Index>.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/kit.hpp"
#include "kit/pickle.hpp"
#include "vorlith/index/ledger.hpp"
#include "vorlith/index/persistence.hpp"

namespace vorlith::py::index_host {

inline PyObject* match_tuple(const vorlith::index::IndexMatch<std::uint64_t>& m) {
    Ref text = Ref::steal(py_str(m.value));
    if (!text) return nullptr;
    return Py_BuildValue("(OKK)", text.get(), static_cast<unsigned long long>(m.index),
                         static_cast<unsigned long long>(m.distance));
}
inline PyObject* match_tuple(const vorlith::index::IndexMatch<double>& m) {
    Ref text = Ref::steal(py_str(m.value));
    if (!text) return nullptr;
    return Py_BuildValue("(OKd)", text.get(), static_cast<unsigned long long>(m.index), m.distance);
}

template <class Match>
PyObject* match_list(const std::vector<Match>& matches) {
    return py_list(matches, [](const Match& m) { return match_tuple(m); });
}

// find_within($self, query, max_distance) of an index whose radius is a float: shared
// access.
template <class Object>
PyObject* find_within_float(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto max_distance = c.f64("max_distance");
    if (!max_distance) return nullptr;
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& index = Object::of(c.self())->get();
    return match_list(interruptible([&] { return index.find_within(*query, *max_distance); }));
}

// A query method (query, count) -> matches of the index, such as search($self, query,
// threshold): shared access.
template <class Object, auto Method>
PyObject* query(Call& c, const char* count_name) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto count = c.u64(count_name);
    if (!count) return nullptr;
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& index = Object::of(c.self())->get();
    return match_list(interruptible([&] { return (index.*Method)(*query, *count); }));
}

// insert($self, s): exclusive access; the new string's index.
template <class Object>
PyObject* insert(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    ExclusiveAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_int(Object::of(c.self())->get().insert_new(*s));
}

// remove($self, index): exclusive access.
template <class Object>
PyObject* remove(Call& c) {
    auto index = c.u64("index");
    if (!index) return nullptr;
    ExclusiveAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_bool(Object::of(c.self())->get().remove(*index));
}

template <class Object>
PyObject* memory_usage(Call& c) {
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_int(Object::of(c.self())->get().memory_usage());
}

template <class Object>
PyObject* memory_usage_human(Call& c) {
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_str(vorlith::index::format_bytes(Object::of(c.self())->get().memory_usage()));
}

template <class Object>
PyObject* save(Call& c) {
    auto path = c.utf8("path");
    if (!path) return nullptr;
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    if (auto s = vorlith::index::save_to_file(Object::of(c.self())->get(), std::string(*path)); !s)
        return raise_error(s.error());
    return py_none();
}

// A static load(path) of the class Object holding Index.
template <class Object, class Index>
PyObject* load(Call& c) {
    auto path = c.utf8("path");
    if (!path) return nullptr;
    auto loaded = vorlith::index::load_from_file<Index>(std::string(*path));
    if (!loaded) return raise_error(loaded.error());
    return Object::wrap(std::move(loaded).value());
}

// len(): the number of live entries, under shared access.
template <class Object>
Py_ssize_t length(PyObject* self) {
    return boundary([&]() -> Py_ssize_t {
        SharedAccess access(Object::of(self)->gate, self);
        if (!access) return -1;
        const std::uint64_t n = Object::of(self)->get().size();
        if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
            PyErr_SetString(PyExc_OverflowError, "index size does not fit in a Py_ssize_t");
            return -1;
        }
        return static_cast<Py_ssize_t>(n);
    });
}

// `index in obj`: whether index is assigned and not removed, under shared access.
template <class Object>
int contains(PyObject* self, PyObject* key) {
    return boundary([&]() -> int {
        if (!PyLong_Check(key)) {
            PyErr_Format(PyExc_TypeError, "index must be int, not %.100s", Py_TYPE(key)->tp_name);
            return -1;
        }
        const unsigned long long index = PyLong_AsUnsignedLongLong(key);
        if (index == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return -1;
        SharedAccess access(Object::of(self)->gate, self);
        if (!access) return -1;
        return Object::of(self)->get().contains(index) ? 1 : 0;
    });
}

// The type slot of `index in obj` for the class Object.
template <class Object>
std::span<const PyType_Slot> contains_slot() {
    static const PyType_Slot slot[] = {{Py_sq_contains, reinterpret_cast<void*>(&contains<Object>)}};
    return slot;
}

// Pickled state of an index that has a file encoding: the bytes of its file, with a
// custom metric written as its registered name.
template <class Object>
PyObject* encoded_state(PyObject* self) {
    return shared_state<Object>(self, [](const auto& index) -> PyObject* {
        metrics::CustomMetricsByName by_name;
        auto bytes = vorlith::index::encode_to_bytes(index);
        if (!bytes) return raise_error(bytes.error());
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()),
                                         static_cast<Py_ssize_t>(bytes->size()));
    });
}

template <class Object, class Index>
PyObject* encoded_restore(PyObject* state) {
    if (!PyBytes_Check(state)) return bad_state(Object::TYPE->tp_name);
    metrics::CustomMetricsByName by_name;
    const auto* p = reinterpret_cast<const std::byte*>(PyBytes_AS_STRING(state));
    auto index = vorlith::index::decode_from_bytes<Index>(p, p + PyBytes_GET_SIZE(state));
    if (!index) return raise_error(index.error());
    return Object::wrap(std::move(index).value());
}

// The method entries every index class shares, with their texts.
inline constexpr char kRemoveDoc[] = "remove($self, index)\n--\n\nSoft-delete a string by index.";
inline constexpr char kMemoryUsageDoc[] =
    "memory_usage($self)\n--\n\nEstimated heap memory usage in bytes.";
inline constexpr char kMemoryUsageHumanDoc[] =
    "memory_usage_human($self)\n--\n\nEstimated heap memory usage as a human-readable string.";

template <class Object>
Function remove_entry() {
    return Function{"remove", kRemoveDoc, &fastcall<&remove<Object>>, &SIGNATURE_OF<&remove<Object>>};
}
template <class Object>
Function memory_usage_entry() {
    return Function{"memory_usage", kMemoryUsageDoc, &fastcall<&memory_usage<Object>>,
                    &SIGNATURE_OF<&memory_usage<Object>>};
}
template <class Object>
Function memory_usage_human_entry() {
    return Function{"memory_usage_human", kMemoryUsageHumanDoc, &fastcall<&memory_usage_human<Object>>,
                    &SIGNATURE_OF<&memory_usage_human<Object>>};
}

}  // namespace vorlith::py::index_host
