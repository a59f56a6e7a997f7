// The interpreter lock around native work: releasing it, taking it back, entering the
// interpreter from native threads, and stopping long work on Ctrl-C. This is the one
// home of the mechanism; core sees only parallel::StopToken (vorlith/parallel/stop.hpp).
//
// detached(work): runs core work with the lock released. The calling thread (or the
// pool, while this thread waits for it) does the work; every kPollInterval the thread
// takes the lock for a moment to run the host's pending signal handlers. When one
// raises (Ctrl-C: KeyboardInterrupt), or a host callable inside the work raised an
// exception that is not an Exception (KeyboardInterrupt, SystemExit, ...), the work is
// stopped: workers stop at their next checkpoint, the thread waits for them, the
// partial result is dropped, and detached throws HostRaised with that exception set,
// which boundary() returns to the host as it stands. work must not touch host objects.
//
// interruptible(work): the same for work that runs with the lock held (long single
// calls, scorers): checkpoints in the work run the signal handlers directly.
//
// HostEntry: held by a native thread (a pool worker, a producer) around one call of a
// host callable. settle_host_failure() classifies that call's exception: an Exception
// is the callable's failure (cleared; the caller uses its fallback), anything else
// stops the surrounding host call and is re-raised on its calling thread.
//
// Interpreter exit: an exit hook (installed at import) closes the interpreter to native
// threads before it finalizes and waits for the host calls already running in them.
// From then on a HostEntry is refused (the work it serves is stopped), and a thread
// that released the lock for native work never takes it back: it is parked until the
// process exits, since a thread that touches a finalizing interpreter is killed in a
// way that native frames cannot survive. The thread running the exit itself (and the
// workers serving its calls) are not affected.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/ref.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::py {

// Work was abandoned and its host exception is set: boundary() returns it unchanged.
struct HostRaised {};

// The stop token of one host call, with what the host has to say about the stop.
// Touched with the interpreter lock held, except the token itself.
class HostStop final : public parallel::StopToken {
  public:
    HostStop() noexcept;
    ~HostStop() override;

    // The thread that made the call.
    unsigned long owner() const noexcept { return owner_; }

    // Keeps the exception being raised (the first one only) for the calling thread,
    // and stops the work. Lock held.
    void stash_raised() noexcept;
    // The interpreter refused a native thread of this call (exit).
    void mark_closing() noexcept { closing_ = true; }

    // Leaves the exception that ends the stopped call set. Lock held, calling thread.
    void raise() noexcept;

  private:
    unsigned long owner_;
    PyObject* stash_ = nullptr;  // owned
    bool closing_ = false;
};

// Installs the exit hook; once per process, lock held. False with an exception set.
bool install_exit_hook();

namespace detail {

struct DetachedCall {
    HostStop* stop;
    PyThreadState* ts;
};
bool poll_detached(void* call) noexcept;
bool poll_attached(void* stop) noexcept;
// PyEval_RestoreThread, or parks this thread for good once the interpreter is closed.
void reattach(PyThreadState* ts) noexcept;

template <class F>
using Produced = std::remove_cvref_t<std::invoke_result_t<F&>>;
// What work produces, with void as an empty value.
template <class F>
using Stored = std::conditional_t<std::is_void_v<Produced<F>>, std::monostate, Produced<F>>;

// Runs work under scope; empty when it was cancelled (a checkpoint threw).
template <class F>
std::optional<Stored<F>> run_stoppable(F& work) {
    try {
        if constexpr (std::is_void_v<Produced<F>>) {
            work();
            return std::monostate{};
        } else {
            return work();
        }
    } catch (const parallel::Cancelled&) {
        return std::nullopt;
    }
}

// The result of finished work, or HostRaised with the exception that stopped it.
template <class F>
Produced<F> finish(HostStop& stop, std::optional<Stored<F>>& result) {
    if (!result || stop.stop_requested()) {
        stop.raise();
        throw HostRaised{};
    }
    if constexpr (!std::is_void_v<Produced<F>>) return std::move(*result);
}

}  // namespace detail

template <class F>
detail::Produced<F> detached(F&& work) {
    HostStop stop;
    detail::DetachedCall call{&stop, PyEval_SaveThread()};
    std::optional<detail::Stored<F>> result;
    std::exception_ptr failure;
    {
        parallel::StopScope scope(stop, &detail::poll_detached, &call);
        try {
            result = detail::run_stoppable(work);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    detail::reattach(call.ts);
    if (failure) std::rethrow_exception(failure);
    return detail::finish<F>(stop, result);
}

template <class F>
detail::Produced<F> interruptible(F&& work) {
    HostStop stop;
    std::optional<detail::Stored<F>> result;
    {
        parallel::StopScope scope(stop, &detail::poll_attached, &stop);
        result = detail::run_stoppable(work);
    }
    return detail::finish<F>(stop, result);
}

// A native thread's entry into the interpreter for one host call. When the
// interpreter is closed to this thread, nothing is entered, the surrounding work is
// stopped, and the entry tests false.
class HostEntry {
  public:
    HostEntry() noexcept;
    ~HostEntry();
    HostEntry(const HostEntry&) = delete;
    HostEntry& operator=(const HostEntry&) = delete;
    explicit operator bool() const noexcept { return entered_; }

  private:
    bool entered_ = false;
    bool gated_ = false;
    bool native_ = false;  // through this thread's own kept state
    PyGILState_STATE state_{};
};

// After a failed host callable (exception set, lock held): clears an Exception and
// returns; stops the surrounding call with anything else (kept for its calling thread).
void settle_host_failure() noexcept;

// A strong reference to a host object kept by core code (a registered callable),
// which may drop it on any thread. Made with the lock held; released with it taken
// (HostEntry), or left alone once the interpreter is closed to this thread.
class HeldObject {
  public:
    explicit HeldObject(PyObject* obj) : obj_(Ref::borrow(obj)) {}
    ~HeldObject();
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    PyObject* get() const noexcept { return obj_.get(); }

  private:
    Ref obj_;
};

// Whether the surrounding call has been asked to stop (a host callable can skip its
// work then).
inline bool stop_requested() noexcept {
    const parallel::StopToken* t = parallel::current_stop_token();
    return t != nullptr && t->stop_requested();
}

// One call into host code from core work, on any thread: enters the interpreter
// (HostEntry), then call() gives a new reference (null with an exception set) and
// convert(result) its value (an empty optional, normally with an exception set).
// Empty when the surrounding call is being stopped, when the interpreter refuses the
// entry, or when either step failed: an Exception is then the host code's failure
// (the caller uses its fallback), anything else stops the surrounding call
// (settle_host_failure). convert's value must hold no host object.
template <class Call, class Convert>
auto call_host(Call&& call, Convert&& convert) -> std::invoke_result_t<Convert&, PyObject*> {
    if (stop_requested()) return std::nullopt;
    HostEntry entry;
    if (!entry) return std::nullopt;
    Ref result = Ref::steal(call());
    std::invoke_result_t<Convert&, PyObject*> value;
    if (result) value = convert(result.get());
    if (PyErr_Occurred()) {
        settle_host_failure();
        return std::nullopt;
    }
    return value;
}

}  // namespace vorlith::py
