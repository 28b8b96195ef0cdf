/*
 * Hands closures to GLib: each is moved to the heap, run once, and deleted by the destroy callback
 * that goes with it. delay() and nextTurn() put a Completer into such a closure, so the waiting
 * coroutine resumes inside the loop's callback.
 */
#include "platform/async/task.h"

#include "platform/util/log.h"

#include <gio/gio.h>

namespace feldora {

namespace detail {
// Reached from the SharedState destructor, where an escaping exception would end the program;
// hence the catch-all.
void reportUnobservedException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        logLine(std::string("Unbehandelter Fehler in asynchroner Aufgabe: ") + e.what());
    } catch (...) {
        logLine("Unbehandelter Fehler in asynchroner Aufgabe.");
    }
}
} // namespace detail

namespace {
gboolean runOnce(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}
void destroyFn(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}
} // namespace

void postToLoop(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(fn)), destroyFn);
}

void postWhenIdle(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_LOW, runOnce, new std::function<void()>(std::move(fn)), destroyFn);
}

void runOnWorkerThread(std::function<void()> fn) {
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, new std::function<void()>(std::move(fn)), destroyFn);
    g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
        (*static_cast<std::function<void()>*>(data))();
    });
    // GTask keeps its own reference until the thread is through, so this gives up only ours.
    g_object_unref(task);
}

Task<void> delay(unsigned milliseconds) {
    Completer<void> c;
    // The captured copy shares the state with the returned Task, so dropping that Task leaves the
    // timer valid.
    auto* fn = new std::function<void()>([c]() mutable { c.complete(); });
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runOnce, fn, destroyFn);
    return c.task();
}

Task<void> nextTurn() {
    Completer<void> c;
    postToLoop([c]() mutable { c.complete(); });
    return c.task();
}

} // namespace feldora
