// Background work in the style of operation queues: an Operation is a unit of work with a
// cancel flag; an OperationQueue runs its operations on worker threads it owns, at most
// maxConcurrentOperationCount at a time (default 1, in the order added).
//
// A queue may be released while its operations still run: they finish on their threads.
// Reports to screens go through runOnMainThread, which never waits for the main loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Operation {
 public:
  virtual ~Operation() = default;

  // The work itself; runs on a worker thread. Long work checks isCancelled() where it can.
  virtual void main() = 0;

  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isFinished() const { return finished_; }

 private:
  friend class OperationQueue;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

class OperationQueue {
 public:
  explicit OperationQueue(int maxConcurrentOperationCount = 1);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::shared_ptr<Operation> operation);
  // Sets the cancel flag of every operation that is queued or running.
  void cancelAllOperations();
  // Blocks until the queue is empty and nothing runs. Never call it on the main thread while
  // an operation waits for the main loop.
  void waitUntilAllOperationsAreFinished();
  int operationCount() const;

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Hands fn to the main thread (the default GLib main context) and returns at once.
void runOnMainThread(std::function<void()> fn);
// The same for any GLib main context: fn runs when that context is next iterated, never
// from inside this call.
void runOnContext(struct _GMainContext* context, std::function<void()> fn);

// Serves the default main context until done() is true or timeoutMs has passed; true when
// done. For the top level of a caller without a running main loop (the command-line tool,
// tests, benchmarks); never from a screen or from anything the main loop runs, which would
// run other events inside it.
bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs);
