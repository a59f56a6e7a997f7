// Comparison of candidate pairs, timed on one worker: reads records and pairs written by
// bench/python/bench_compare.py and prints the best processor seconds of a pass and the
// pairs per processor second (processor time: a loaded machine slows the clock on the
// wall, much less the work done per second of processor).
//
// Usage: compare_bench RECORDS.tsv PAIRS.tsv [ROUNDS]
//   RECORDS.tsv: a header line of field names (the first is the id), then one record per
//                line, tab-separated; the field "dob" is read as a Date, others as Text.
//   PAIRS.tsv:   one "left<TAB>right" pair of record positions per line.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorlith/compare/comparators.hpp"
#include "vorlith/compare/pairs.hpp"
#include "vorlith/parallel/pool.hpp"

using namespace vorlith;

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const std::size_t len = tab == std::string::npos ? std::string::npos : tab - start;
        out.push_back(line.substr(start, len));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

record::RecordBatch read_records(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split_tabs(line);
    std::vector<record::Record> records;
    while (std::getline(in, line)) {
        const auto cells = split_tabs(line);
        record::Record r(cells.at(0));
        for (std::size_t i = 1; i < header.size() && i < cells.size(); ++i) {
            r.set(header[i], header[i] == "dob" ? record::FieldValue::date(cells[i])
                                                : record::FieldValue::text(cells[i]));
        }
        records.push_back(std::move(r));
    }
    return record::RecordBatch::from_records(std::move(records));
}

double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<record::CandidatePair> read_pairs(const char* path) {
    std::ifstream in(path);
    std::vector<record::CandidatePair> pairs;
    std::uint64_t a = 0, b = 0;
    while (in >> a >> b) pairs.push_back({a, b});
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: compare_bench RECORDS.tsv PAIRS.tsv [ROUNDS]\n";
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const record::RecordBatch batch = read_records(argv[1]);
    const std::vector<record::CandidatePair> pairs = read_pairs(argv[2]);

    std::vector<std::unique_ptr<compare::FieldComparator>> owned;
    owned.push_back(std::make_unique<compare::StringComparator>(
        "first_name", metrics::metric_from_name("jaro_winkler").value()));
    owned.push_back(std::make_unique<compare::ExactComparator>("surname"));
    owned.push_back(std::make_unique<compare::DateComparator>("dob"));
    std::vector<const compare::FieldComparator*> comparators;
    for (const auto& c : owned) comparators.push_back(c.get());

    parallel::ScopedTestPool one_worker(1);
    double best = 1e300;
    double checksum = 0.0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = processor_seconds();
        const compare::ComparisonMatrix m =
            compare::compare_pairs(batch, batch, pairs, comparators, nullptr);
        best = std::min(best, processor_seconds() - t0);
        checksum = 0.0;
        for (double s : m.scores) checksum += s;
    }
    std::printf("{\"records\": %zu, \"pairs\": %zu, \"seconds\": %.6f, \"pairs_per_s\": %.1f, "
                "\"checksum\": %.6f}\n",
                batch.size(), pairs.size(), best, static_cast<double>(pairs.size()) / best,
                checksum);
    return 0;
}
