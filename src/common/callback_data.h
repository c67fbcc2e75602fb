#pragma once

// C++ values lent to C APIs as the user data of their callbacks (GLib sources, GIO's asynchronous
// calls, GTK's clipboard, thread pools): the one place where such a hand-off allocates and frees.
// Each value has one owner at a time: the C API while it waits, then the callback that takes it
// back, or the API's destroy notify when the callback never comes.

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace verbastra {

// Moves `value` to the heap for a C API to carry as user data.
template <class T>
gpointer giveCallbackData(T value) {
    return std::make_unique<T>(std::move(value)).release();
}

// Takes back what giveCallbackData<T> handed out; the callback that ends the hand-off calls it
// once.
template <class T>
std::unique_ptr<T> takeCallbackData(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

// For a C API's GDestroyNotify: drops what giveCallbackData<T> handed out.
template <class T>
void dropCallbackData(gpointer data) {
    takeCallbackData<T>(data);
}

// The callback of one GIO asynchronous call as a closure: `then(source, result)` runs once, and
// what it holds goes with it.
//   const AsyncReady ready = onceReady([...](GObject* source, GAsyncResult* result) {...});
//   g_..._async(..., ready.callback, ready.data);
struct AsyncReady {
    GAsyncReadyCallback callback;
    gpointer data;
};

template <class F>
AsyncReady onceReady(F then) {
    return AsyncReady{[](GObject* source, GAsyncResult* result, gpointer data) {
                          const std::unique_ptr<F> closure = takeCallbackData<F>(data);
                          (*closure)(source, result);
                      },
                      giveCallbackData<F>(std::move(then))};
}

}  // namespace verbastra
