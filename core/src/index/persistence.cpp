/*
 * Supplies the byte-level helpers behind saving and loading indexes. Encoder appends raw bytes,
 * and only counts them when it has no output buffer. The read_ helpers take counts, tags, strings
 * and metrics from a ByteReader, bounding lengths by the bytes left. ByteImage owns a malloc'd
 * block, huge-page aligned when large. read_whole_file fills one with a file's bytes, and
 * replace_file writes bytes to a fresh temporary file beside the target, then renames it over the
 * target. OS errors travel as errno values until os_error_text turns them into messages.
 */
#include "vorlith/index/persistence.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "vorlith/text/utf8.hpp"

namespace vorlith::index {

void Encoder::put(const void* p, std::size_t n) {
    size_ += n;
    // With no output buffer only size_ grows, which gives the size a buffer needs.
    if (out_ == nullptr) return;
    // Stops a write past end_ when the bytes exceed the size the buffer was given.
    VORLITH_CHECK(static_cast<std::size_t>(end_ - out_) >= n, "index encoding grew between passes");
    if (n != 0) std::memcpy(out_, p, n);
    out_ += n;
}

Status Encoder::metric(const metrics::Metric& m) {
    std::vector<std::byte> bytes;
    if (auto s = metrics::write_metric(m, bytes); !s) return s;
    put(bytes.data(), bytes.size());
    return ok_status();
}

Result<std::uint64_t> read_count(io::ByteReader& r, std::size_t min_element_bytes) {
    auto n = r.u64();
    if (!n) return n;
    // Dividing instead of multiplying avoids overflow: with 100 bytes left and 8 bytes per
    // element, at most 12 elements pass; 0 turns the check off.
    if (min_element_bytes != 0 && *n > r.remaining() / min_element_bytes) {
        return io::ByteReader::failure("length " + std::to_string(*n) +
                                       " exceeds the remaining data");
    }
    return n;
}

Result<bool> read_option_tag(io::ByteReader& r) {
    auto tag = r.u8();
    if (!tag) return std::move(tag).error();
    if (*tag > 1) {
        return io::ByteReader::failure("tag for enum is not valid, found " + std::to_string(*tag));
    }
    // Tag 0 gives false, 1 gives true; any other value is an error.
    return *tag == 1;
}

Result<std::string_view> read_str_view(io::ByteReader& r, Utf8 utf8) {
    auto len = r.u64();
    if (!len) return std::move(len).error();
    if (*len > r.remaining()) return io::ByteReader::end_of_file();
    // The view points into the reader's bytes rather than a copy, so it is valid only while they
    // are.
    const std::string_view s(reinterpret_cast<const char*>(r.position()), static_cast<std::size_t>(*len));
    if (utf8 == Utf8::Check && !text::is_valid_utf8(s)) {
        return io::ByteReader::failure("string is not valid utf8: invalid utf-8 sequence");
    }
    r = io::ByteReader(r.position() + *len, r.position() + r.remaining());
    return s;
}

bool valid_utf8_by_runs(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t word;
        // Eight bytes with no high bit set are all ASCII and are skipped at once.
        if (n - i >= 8 && (std::memcpy(&word, p + i, 8), (word & kHigh) == 0)) {
            i += 8;
            continue;
        }
        if ((static_cast<unsigned char>(p[i]) & 0x80) == 0) {
            ++i;
            continue;
        }
        // A multi-byte sequence contains only bytes with the high bit set, so validating each
        // maximal run of such bytes checks the whole text.
        std::size_t end = i + 1;
        while (end < n && (static_cast<unsigned char>(p[end]) & 0x80) != 0) ++end;
        if (!text::is_valid_utf8(text.substr(i, end - i))) return false;
        i = end;
    }
    return true;
}

Result<metrics::Metric> read_metric(io::ByteReader& r) {
    const std::byte* p = r.position();
    const std::byte* limit = p + r.remaining();
    auto m = metrics::read_metric(p, limit);
    // The reader moves to p only on success, so a failed read leaves it in place.
    if (m) r = io::ByteReader(p, limit);
    return m;
}

namespace {


// Closes fd on scope exit.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool write_all(int fd, const std::byte* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // Interrupted writes are retried, and short writes continue from where they stopped.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The file a save replaces: a symbolic link is followed, so that the link stays.
std::string save_target(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    // A path that is not a link, or a link that cannot be resolved, is used as given.
    return path;
}

}  // namespace

std::string os_error_text(int err) {
    // Example: error 2 gives its strerror text followed by " (os error 2)".
    return std::strerror(err) + (" (os error " + std::to_string(err) + ")");
}

namespace {

// Blocks from this size on are aligned to, and advised onto, huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

ByteImage::ByteImage(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = nullptr;
    if (size >= kHugePage) {
        // aligned_alloc needs a size that is a multiple of the alignment: 3 MiB rounds up to 4
        // MiB, while size_ stays 3 MiB.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p != nullptr) (void)::madvise(p, rounded, MADV_HUGEPAGE);  // advice only
#endif
    } else {
        p = std::malloc(size);
    }
    if (p == nullptr) throw std::bad_alloc();
    bytes_.reset(static_cast<std::byte*>(p));
}

ByteImage::ByteImage(std::span<const std::byte> bytes) : ByteImage(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
}

void ByteImage::Free::operator()(std::byte* p) const noexcept { std::free(p); }

int read_whole_file(const std::string& path, ByteImage& bytes) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return errno;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Sized from fstat (one byte more, to see the end at once), grown if the file grew.
    ByteImage buffer(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        if (buffer.size() == used) {
            // Grows by half plus 4096: a full 8192-byte buffer becomes 16384.
            ByteImage larger(used + used / 2 + 4096);
            std::memcpy(larger.data(), buffer.data(), used);
            buffer = std::move(larger);
        }
        const ssize_t got = ::read(f.fd, buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A read of 0 bytes marks the end of the file.
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    // Drops the unused tail, including the extra byte.
    buffer.shrink(used);
    bytes = std::move(buffer);
    return 0;
}

Result<ByteImage> read_file(const std::string& path) {
    ByteImage bytes;
    if (const int err = read_whole_file(path, bytes); err != 0)
        return invalid_config("failed to read file: " + os_error_text(err));
    return bytes;
}

int replace_file(const std::string& path, std::span<const std::byte> bytes) {
    const std::string target = save_target(path);
    // Keep the mode of a file being replaced; a new file gets 0666 less the umask,
    // as a plain create would.
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) return EISDIR;

    static std::atomic<std::uint64_t> counter{0};
    std::string temp;
    Fd f;
    // The pid and a process-wide counter keep names apart; O_EXCL refuses a name already taken,
    // and after 100 taken names EEXIST is returned.
    for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        // The temporary file sits next to the target, so rename replaces the target in one step on
        // the same file system.
        f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd < 0 && errno != EEXIST) return errno;
    }
    if (f.fd < 0) return EEXIST;

    int err = 0;
    // A failed fchmod is ignored and leaves the file with its create mode.
    if (replacing) (void)::fchmod(f.fd, old.st_mode & 07777);
    if (!write_all(f.fd, bytes.data(), bytes.size())) err = errno;
    // close is checked because it can report an error for data already written.
    if (err == 0 && ::close(std::exchange(f.fd, -1)) != 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    // Any failure removes the temporary file; the target changes only if rename succeeded.
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

Status write_file_atomically(const std::string& path, const std::vector<std::byte>& bytes) {
    if (const int err = replace_file(path, bytes); err != 0)
        return invalid_config("failed to write file: " + os_error_text(err));
    return ok_status();
}

std::string format_bytes(std::uint64_t n) {
    constexpr std::uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
    if (n < kKb) return std::to_string(n) + " B";
    // Example: 1536 becomes "1.5 KB".
    const char* unit = n < kMb ? "KB" : n < kGb ? "MB" : "GB";
    const double scale = n < kMb ? kKb : n < kGb ? kMb : kGb;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", static_cast<double>(n) / scale, unit);
    return buf;
}

}  // namespace vorlith::index
