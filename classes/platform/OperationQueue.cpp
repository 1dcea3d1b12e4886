#include "platform/OperationQueue.h"

#include <glib.h>

#include <thread>
#include <vector>

struct OperationQueue::State {
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::shared_ptr<Operation>> pending;
  std::vector<std::shared_ptr<Operation>> running;
  int maxConcurrent = 1;
  int workers = 0;
};

OperationQueue::OperationQueue(int maxConcurrentOperationCount) : state_(std::make_shared<State>()) {
  state_->maxConcurrent = maxConcurrentOperationCount < 1 ? 1 : maxConcurrentOperationCount;
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pending.push_back(std::move(operation));
  if (state_->workers < state_->maxConcurrent) {
    ++state_->workers;
    // Workers hold the state, not the queue, so a released queue finishes its work.
    std::thread(&OperationQueue::work, state_).detach();
  }
}

void OperationQueue::work(std::shared_ptr<State> state) {
  for (;;) {
    std::shared_ptr<Operation> operation;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->pending.empty()) {
        --state->workers;
        state->idle.notify_all();
        return;
      }
      operation = state->pending.front();
      state->pending.pop_front();
      state->running.push_back(operation);
    }
    operation->main();
    operation->finished_ = true;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      std::erase(state->running, operation);
    }
  }
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (auto& operation : state_->pending) operation->cancel();
  for (auto& operation : state_->running) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->workers == 0 && state_->pending.empty(); });
}

int OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->pending.size() + state_->running.size());
}

void runOnMainThread(std::function<void()> fn) { runOnContext(g_main_context_default(), std::move(fn)); }

void runOnContext(GMainContext* context, std::function<void()> fn) {
  // An idle source rather than g_main_context_invoke: that one would run fn at once when the
  // caller is already on the context's thread, and reports must never re-enter their caller.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  // The iteration blocks until something happens; the tick wakes it anyway, so that a
  // done() made true by another thread without waking the context is still seen soon. It
  // ranks below every other source: a done() slower than the tick would otherwise find it
  // due after each iteration, and the context, dispatching only its most urgent ready
  // sources, would never reach the low-priority idles that done() may be waiting for.
  guint tick = g_timeout_add_full(G_PRIORITY_LOW + 100, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                                  nullptr, nullptr);
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  bool finished = true;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) {
      finished = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return finished;
}
