// Times the blockers' deduplication over a person table read from a CSV file
// (first,surname,dob,city,postcode; no quoting), one blocker at a time on one thread,
// and prints one CSV row per blocker: records, pairs, wall and processor seconds,
// records and pairs per processor second, and the peak resident memory the run added,
// per emitted pair.
//
// Usage: blocking_bench TABLE.csv [HEAVY_RECORDS] [CANOPY_RECORDS] [FILTER]
// The key-based blockers run on the whole table; q-gram, trie and LSH on its first
// HEAVY_RECORDS rows (default 100000), canopy on the first CANOPY_RECORDS (default
// 10000: it compares every remaining record with every later one). FILTER runs only the
// blockers whose names contain it.
// Also times grouping the postcodes with the blockers' hash map against
// std::unordered_map, the choice the blockers rest on.
#include <time.h>

#include <tsl/robin_map.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorlith/blocking/canopy.hpp"
#include "vorlith/blocking/date.hpp"
#include "vorlith/blocking/exact.hpp"
#include "vorlith/blocking/lsh.hpp"
#include "vorlith/blocking/numeric.hpp"
#include "vorlith/blocking/phonetic_blocking.hpp"
#include "vorlith/blocking/qgram.hpp"
#include "vorlith/blocking/sorted_neighborhood.hpp"
#include "vorlith/blocking/trie.hpp"

namespace {

using namespace vorlith;
using Clock = std::chrono::steady_clock;

// The blockers' text-key map (see core/src/blocking/detail/hashing.hpp): robin_map
// keeping each key's hash, against the standard map with the same hash.
struct TextHash {
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using RobinTextMap = tsl::robin_map<std::string_view, std::uint32_t, TextHash, std::equal_to<std::string_view>,
                                    std::allocator<std::pair<std::string_view, std::uint32_t>>, true>;
using StdTextMap = std::unordered_map<std::string_view, std::uint32_t, TextHash>;

const char* const kColumns[] = {"first", "surname", "dob", "city", "postcode"};

record::RecordBatch read_table(const std::string& path, std::size_t limit) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot open " << path << "\n";
        std::exit(2);
    }
    std::string line;
    std::getline(in, line);  // header
    std::vector<record::Record> records;
    while (records.size() < limit && std::getline(in, line)) {
        record::Record r(std::to_string(records.size()));
        std::size_t start = 0;
        for (const char* column : kColumns) {
            const std::size_t comma = line.find(',', start);
            r.set(column, record::FieldValue::text(line.substr(start, comma - start)));
            start = comma == std::string::npos ? line.size() : comma + 1;
        }
        records.push_back(std::move(r));
    }
    return record::RecordBatch::from_records(std::move(records));
}

// Resident set size now and its peak, in bytes; clear_peak restarts the peak.
std::size_t status_kb(const char* key) {
    std::ifstream s("/proc/self/status");
    std::string line;
    while (std::getline(s, line))
        if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size()));
    return 0;
}
void clear_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string FILTER;

// Seconds of processor time of this thread (user and system): on a shared machine a
// steadier measure of the work than the wall clock.
double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void run(const char* name, const blocking::BlockingStrategy& b, const record::RecordBatch& batch) {
    if (std::string(name).find(FILTER) == std::string::npos) return;
    clear_peak();
    const std::size_t before = status_kb("VmRSS:") * 1024;
    const auto t0 = Clock::now();
    const double c0 = thread_cpu();
    const blocking::Pairs pairs = b.block_dedup(batch);
    const double cpu = thread_cpu() - c0;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::size_t peak = status_kb("VmHWM:") * 1024;
    const double per_pair = pairs.empty() ? 0.0 : static_cast<double>(peak - std::min(peak, before)) / pairs.size();
    std::printf("%s,%zu,%zu,%.4f,%.4f,%.0f,%.0f,%.1f\n", name, batch.size(), pairs.size(), s, cpu,
                batch.size() / cpu, pairs.size() / cpu, per_pair);
    std::fflush(stdout);
}

template <class Map>
double time_grouping(const std::vector<std::string_view>& keys) {
    const auto t0 = Clock::now();
    Map m;
    m.reserve(keys.size());
    std::uint64_t sum = 0;
    for (std::string_view k : keys) {
        auto [it, fresh] = m.try_emplace(k, static_cast<std::uint32_t>(m.size()));
        sum += it->second;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sum == 42) std::printf("#\n");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: blocking_bench TABLE.csv [HEAVY_RECORDS] [CANOPY_RECORDS]\n";
        return 2;
    }
    const std::size_t heavy = argc > 2 ? std::stoul(argv[2]) : 100000;
    const std::size_t canopy_n = argc > 3 ? std::stoul(argv[3]) : 10000;
    FILTER = argc > 4 ? argv[4] : "";
    const auto all = read_table(argv[1], static_cast<std::size_t>(-1));
    std::printf("blocker,records,pairs,wall_s,cpu_s,records_per_cpu_s,pairs_per_cpu_s,peak_bytes_per_pair\n");

    run("exact(postcode)", blocking::ExactBlocking("postcode"), all);
    run("phonetic(surname;nysiis)",
        blocking::PhoneticBlocking("surname", phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::Nysiis)), all);
    run("sorted_neighborhood(surname;3)", blocking::SortedNeighborhood("surname", 3), all);
    run("date(dob;day)", blocking::DateBlocking("dob", blocking::DateResolution::Day), all);

    const auto part = read_table(argv[1], heavy);
    run("qgram(surname;3;3)", blocking::QgramBlocking("surname", 3, 3), part);
    run("trie(surname;4;50)", blocking::TrieBlocking("surname", 4, 50), part);
    run("lsh(surname;100;20)", blocking::LshBlocking::create("surname", 100, 20).value(), part);
    const auto small = read_table(argv[1], canopy_n);
    run("canopy(surname;jaro_winkler;0.95;0.9)",
        blocking::CanopyClustering("surname", metrics::metric_from_name("jaro_winkler").value(), 0.95, 0.9),
        small);

    if (!FILTER.empty() && std::string("map").find(FILTER) == std::string::npos) return 0;
    // The hash map of the blockers against the standard one, grouping the postcodes
    // (1M keys, 100k distinct) and the surnames (1M keys, mostly distinct).
    for (const char* column : {"postcode", "surname"}) {
        std::vector<std::string_view> keys;
        for (const auto& r : all.records) keys.push_back(*r.get_text(column));
        double robin = 1e9, standard = 1e9;
        for (int i = 0; i < 5; ++i) {
            robin = std::min(robin, time_grouping<RobinTextMap>(keys));
            standard = std::min(
                standard, time_grouping<StdTextMap>(keys));
        }
        std::printf("#map(%s),robin_map_s=%.4f,unordered_map_s=%.4f,ratio=%.2f\n", column, robin, standard,
                    robin / standard);
    }
    return 0;
}
