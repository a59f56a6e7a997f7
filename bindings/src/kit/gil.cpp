#include "kit/gil.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "kit/boundary.hpp"

namespace vorlith::py {

namespace {

// The exit gate: native threads count themselves in while they touch the interpreter;
// the exit hook closes the gate and waits for them.
std::mutex GATE_MUTEX;
std::condition_variable GATE_LEFT;
std::size_t INSIDE = 0;
bool CLOSED = false;
unsigned long CLOSER = 0;  // the thread that runs the exit

// How long the exit waits for host calls that native threads are making.
constexpr std::chrono::seconds kExitWait{10};

// The thread whose call a native thread serves (this thread when none).
unsigned long served_thread() noexcept {
    if (auto* stop = dynamic_cast<HostStop*>(parallel::current_stop_token())) return stop->owner();
    return PyThread_get_thread_ident();
}

// Whether this thread may touch the interpreter for a call made by `served`: always
// the exiting thread itself; no other once finalization has begun; after the exit
// hook, only workers serving the exiting thread's calls.
bool gate_enter(unsigned long served) noexcept {
    const unsigned long self = PyThread_get_thread_ident();
    std::lock_guard lock(GATE_MUTEX);
    if (!Py_IsInitialized()) return false;
    if (!(CLOSED && self == CLOSER)) {
        if (Py_IsFinalizing()) return false;
        if (CLOSED && served != CLOSER) return false;
    }
    ++INSIDE;
    return true;
}

void gate_leave() noexcept {
    std::lock_guard lock(GATE_MUTEX);
    if (--INSIDE == 0) GATE_LEFT.notify_all();
}

[[noreturn]] void park_forever() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

PyObject* close_gate(PyObject*, PyObject*) {
    {
        std::lock_guard lock(GATE_MUTEX);
        CLOSED = true;
        CLOSER = PyThread_get_thread_ident();
    }
    Py_BEGIN_ALLOW_THREADS;
    {
        std::unique_lock lock(GATE_MUTEX);
        GATE_LEFT.wait_for(lock, kExitWait, [] { return INSIDE == 0; });
    }
    Py_END_ALLOW_THREADS;
    Py_RETURN_NONE;
}

PyMethodDef CLOSE_GATE_DEF = {"_close_native_threads", &close_gate, METH_NOARGS, nullptr};

// The interpreter state of a native thread (one the interpreter did not make), kept
// from its first host call to its end. Taking the lock again and again with one state
// is no thread switch to the interpreter; with a new state per call every take is
// one, and the lock's fairness rule (a waiter asks the holder to drop the lock only
// when no switch happened meanwhile) would let such a thread and the calling thread
// starve every other host thread of the lock.
struct NativeState {
    bool made = false;
    PyGILState_STATE made_state{};
    PyThreadState* saved = nullptr;

    void attach() {
        if (!made) {
            made_state = PyGILState_Ensure();
            made = true;
            // Kept from now on: a host call made by this thread may run native work
            // that enters again on this same thread before the first entry has left.
            saved = PyThreadState_Get();
        } else {
            PyEval_RestoreThread(saved);
        }
    }
    void detach() { saved = PyEval_SaveThread(); }

    ~NativeState() {
        if (!made || !gate_enter(PyThread_get_thread_ident())) return;  // else left to the exit
        PyEval_RestoreThread(saved);
        PyGILState_Release(made_state);
        gate_leave();
    }
};

thread_local NativeState NATIVE;

}  // namespace

HostStop::HostStop() noexcept : owner_(PyThread_get_thread_ident()) {}

HostStop::~HostStop() {
    // A stash is dropped on the calling thread, lock held, before this point (raise);
    // a stop abandoned without raise keeps nothing it could not release.
    Py_XDECREF(stash_);
}

void HostStop::stash_raised() noexcept {
    PyObject* exc = PyErr_GetRaisedException();
    if (stash_ == nullptr) {
        stash_ = exc;
    } else {
        Py_XDECREF(exc);
    }
    request_stop();
}

void HostStop::raise() noexcept {
    if (PyErr_Occurred()) {
        // A signal handler raised on this thread; a stashed exception gives way.
        Py_CLEAR(stash_);
        return;
    }
    if (stash_ != nullptr) {
        PyErr_SetRaisedException(stash_);
        stash_ = nullptr;
        return;
    }
    raise_internal(closing_ ? "the interpreter is shutting down" : "the call was stopped");
}

bool install_exit_hook() {
    static bool installed = false;
    if (installed) return true;
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    if (!atexit) return false;
    Ref hook = Ref::steal(PyCFunction_New(&CLOSE_GATE_DEF, nullptr));
    if (!hook) return false;
    Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    if (!done) return false;
    installed = true;
    return true;
}

namespace detail {

void reattach(PyThreadState* ts) noexcept {
    if (!gate_enter(PyThread_get_thread_ident())) park_forever();
    PyEval_RestoreThread(ts);
    gate_leave();
}

bool poll_detached(void* call) noexcept {
    auto* c = static_cast<DetachedCall*>(call);
    if (!gate_enter(PyThread_get_thread_ident())) park_forever();
    PyEval_RestoreThread(c->ts);
    const bool raised = PyErr_CheckSignals() < 0;
    c->ts = PyEval_SaveThread();
    gate_leave();
    return raised;
}

bool poll_attached(void*) noexcept { return PyErr_CheckSignals() < 0; }

}  // namespace detail

HostEntry::HostEntry() noexcept {
    if (!Py_IsInitialized()) return;  // after the interpreter (static destructors)
    if (PyGILState_Check()) {
        // This thread holds the lock already: nothing to wait for, nothing to race.
        state_ = PyGILState_Ensure();
        entered_ = true;
        return;
    }
    if (!gate_enter(served_thread())) {
        if (auto* stop = dynamic_cast<HostStop*>(parallel::current_stop_token())) {
            stop->mark_closing();
            stop->request_stop();
        }
        return;
    }
    gated_ = true;
    if (!NATIVE.made && PyGILState_GetThisThreadState() != nullptr) {
        state_ = PyGILState_Ensure();  // a host thread that released the lock
    } else {
        NATIVE.attach();
        native_ = true;
    }
    entered_ = true;
}

HostEntry::~HostEntry() {
    if (entered_) {
        if (native_) {
            NATIVE.detach();
        } else {
            PyGILState_Release(state_);
        }
    }
    if (gated_) gate_leave();
}

HeldObject::~HeldObject() {
    HostEntry entry;
    if (!entry) {
        (void)obj_.release();
        return;
    }
    obj_ = Ref();
}

void settle_host_failure() noexcept {
    if (PyErr_ExceptionMatches(PyExc_Exception)) {
        PyErr_Clear();
        return;
    }
    if (auto* stop = dynamic_cast<HostStop*>(parallel::current_stop_token())) {
        stop->stash_raised();
        return;
    }
    // No host call to stop (a path without a stop scope): Ctrl-C is not lost, it is
    // delivered again at the interpreter's next check.
    const bool interrupt = PyErr_ExceptionMatches(PyExc_KeyboardInterrupt);
    PyErr_Clear();
    if (interrupt) PyErr_SetInterruptEx(SIGINT);
}

}  // namespace vorlith::py
