// PyBloomFilter: the host face of index::BloomFilter. Every method runs on the calling
// thread with the interpreter lock held; insert takes exclusive access, the rest shared.
#include <cstring>

#include "index/common.hpp"
#include "vorlith/index/bloom.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::BloomFilter;
using FilterObject = Boxed<BloomFilter>;

constexpr char kClassDoc[] =
    "PyBloomFilter(expected_items=1000, false_positive_rate=0.01)\n--\n\n"
    "Bloom filter for fast probabilistic membership testing.";

// Construction failures raise ValueError with the sizing message alone.
PyObject* construct_filter(Call& c) {
    // expected_items must convert to an unsigned 64-bit integer and false_positive_rate to a
    // double. Either conversion failing returns before any filter is sized.
    auto expected_items = c.u64("expected_items");
    if (!expected_items) return nullptr;
    auto rate = c.f64("false_positive_rate");
    if (!rate) return nullptr;
    auto filter = BloomFilter::create(*expected_items, *rate);
    // Only the message of the InvalidConfig error kind reaches the ValueError.
    if (!filter) return raise_value_error(std::get<InvalidConfig>(filter.error().kind).message);
    return FilterObject::wrap(std::move(filter).value());
}

constexpr char kInsertDoc[] = "insert($self, item)\n--\n\nInsert a string into the filter.";
PyObject* insert(Call& c) {
    auto item = c.utf8("item");
    if (!item) return nullptr;
    // The item is converted before the gate is taken, so a bad argument raises without locking. A
    // failed acquire returns nullptr with its error set.
    ExclusiveAccess access(FilterObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    FilterObject::of(c.self())->get().insert(*item);
    return py_none();
}

constexpr char kContainsDoc[] =
    "contains($self, item)\n--\n\nTest if a string may be in the filter (no false negatives).";
PyObject* contains(Call& c) {
    auto item = c.utf8("item");
    if (!item) return nullptr;
    SharedAccess access(FilterObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_bool(FilterObject::of(c.self())->get().contains(*item));
}

constexpr char kMemoryUsageDoc[] = "memory_usage($self)\n--\n\nApproximate memory usage in bytes.";
PyObject* memory_usage(Call& c) {
    SharedAccess access(FilterObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // Unlike the index classes' memory_usage, which returns an int, this one returns the formatted
    // string from format_bytes.
    return py_str(vorlith::index::format_bytes(FilterObject::of(c.self())->get().memory_usage()));
}

constexpr char kEstimatedFpRateDoc[] =
    "estimated_fp_rate($self)\n--\n\nEstimated false positive rate given current count.";
PyObject* estimated_fp_rate(Call& c) {
    SharedAccess access(FilterObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_float(FilterObject::of(c.self())->get().estimated_fp_rate());
}

// `item in filter`: contains() for a str on the left.
int contains_slot(PyObject* self, PyObject* item) {
    return boundary([&]() -> int {
        auto text = utf8_of(item);
        if (!text) {
            // Only a TypeError from utf8_of is replaced; for example, `3 in f` raises "'in
            // <PyBloomFilter>' requires str as left operand, not int". Any other conversion error
            // passes through unchanged.
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Format(PyExc_TypeError, "'in <PyBloomFilter>' requires str as left operand, not %.100s",
                             Py_TYPE(item)->tp_name);
            }
            return -1;
        }
        SharedAccess access(FilterObject::of(self)->gate, self);
        if (!access) return -1;
        return FilterObject::of(self)->get().contains(*text) ? 1 : 0;
    });
}

// Pickled as (num_bits, num_hashes, count, the bit words as little-endian bytes).
PyObject* filter_state(PyObject* self) {
    return shared_state<FilterObject>(self, [](const BloomFilter& f) -> PyObject* {
        const auto& words = f.words();
        // The bytes are the words' in-memory bytes, 8 per 64-bit word, so 3 words give 24 bytes.
        Ref bits = Ref::steal(PyBytes_FromStringAndSize(
            reinterpret_cast<const char*>(words.data()), static_cast<Py_ssize_t>(8 * words.size())));
        if (!bits) return nullptr;
        // The "O" format takes its own reference to bits, so the Ref releasing its reference
        // afterwards leaves the tuple valid.
        return Py_BuildValue("(KKKO)", static_cast<unsigned long long>(f.num_bits()),
                             static_cast<unsigned long long>(f.num_hashes()),
                             static_cast<unsigned long long>(f.count()), bits.get());
    });
}

PyObject* filter_restore(PyObject* state) {
    unsigned long long num_bits = 0, num_hashes = 0, count = 0;
    PyObject* bits = nullptr;
    // The order matters: PyArg_ParseTuple needs a tuple, and "O!" confirms that bits is a bytes
    // object before PyBytes_GET_SIZE reads it. A length that is not a multiple of 8, such as 20
    // bytes, ends in bad_state.
    if (!PyTuple_Check(state) ||
        !PyArg_ParseTuple(state, "KKKO!", &num_bits, &num_hashes, &count, &PyBytes_Type, &bits) ||
        PyBytes_GET_SIZE(bits) % 8 != 0)
        return bad_state("PyBloomFilter");
    std::vector<std::uint64_t> words(static_cast<std::size_t>(PyBytes_GET_SIZE(bits)) / 8);
    // The empty check keeps memcpy from being handed the data pointer of an empty vector.
    if (!words.empty()) std::memcpy(words.data(), PyBytes_AS_STRING(bits), 8 * words.size());
    // Inconsistencies that BloomFilter::from_state reports are raised through raise_error, not
    // bad_state.
    auto filter = BloomFilter::from_state(num_bits, num_hashes, count, std::move(words));
    if (!filter) return raise_error(filter.error());
    return FilterObject::wrap(std::move(filter).value());
}

// The filter has no remove, save or load, and its pickled state is its raw bit words rather than a
// file encoding.
const Function kMethods[] = {
    VORLITH_METHOD(insert, kInsertDoc),
    VORLITH_METHOD(contains, kContainsDoc),
    VORLITH_METHOD(memory_usage, kMemoryUsageDoc),
    VORLITH_METHOD(estimated_fp_rate, kEstimatedFpRateDoc),
    VORLITH_PICKLE(filter_state, filter_restore),
};

ClassDef class_def() {
    ClassDef def{"PyBloomFilter", kClassDoc, kMethods, VORLITH_CONSTRUCTOR(construct_filter),
                 VORLITH_BOXED(BloomFilter)};
    def.length = &index_host::length<FilterObject>;
    // The slot array is static so that def.slots still points at live storage after class_def
    // returns.
    static const PyType_Slot kContains[] = {{Py_sq_contains, reinterpret_cast<void*>(&contains_slot)}};
    def.slots = kContains;
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
