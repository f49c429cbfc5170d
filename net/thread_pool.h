// A small worker pool: a FIFO queue of tasks served by a fixed number of worker threads, each with
// COM (single-threaded apartment) and OLE initialised for its whole life. The statistics module
// runs its action reports on it so that the window never waits for the statistics library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPoolImpl;

// What the pool runs. Attach receives the pool that will run it; Cancel asks a running task to
// finish early (the pool calls it from Stop, on the stopping thread); Run does the work.
class PoolTask {
public:
    virtual ~PoolTask() = default;
    virtual void Attach(ThreadPoolImpl* pool) = 0;
    virtual void Cancel() = 0;
    virtual void Run() = 0;
};

// A task that runs one stored function without arguments; it cannot be cancelled.
class EasyTask0 : public PoolTask {
public:
    explicit EasyTask0(std::function<void()> work) : work_(std::move(work)) {}
    void Attach(ThreadPoolImpl* pool) override { pool_ = pool; }
    void Cancel() override {}
    void Run() override { work_(); }  // an empty function throws std::bad_function_call

private:
    ThreadPoolImpl* pool_ = nullptr;
    std::function<void()> work_;
};

class ThreadPoolImpl : public std::enable_shared_from_this<ThreadPoolImpl> {
public:
    explicit ThreadPoolImpl(int workerCount = 1);
    ThreadPoolImpl(const ThreadPoolImpl&) = delete;
    ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;

    // True when the pool is not running.
    virtual bool IsStopped() const;
    // Stops the pool (see Stop).
    virtual ~ThreadPoolImpl();

    // Starts the workers unless they run already. A thread that cannot be created raises
    // std::system_error to the caller.
    void Start();

    // Queues `work` behind the tasks already waiting and wakes a worker; true. A task queued while
    // the pool is stopped waits for a later Start.
    bool Submit(std::function<void()> work);
    bool Submit(std::shared_ptr<PoolTask> task);

    // Ends the pool: the running task is asked to cancel and waited for, tasks that have not
    // started are dropped without running, the workers are joined. A second call does nothing.
    // Called from one of the pool's own workers it raises std::system_error
    // (resource_deadlock_would_occur) and changes nothing: a worker cannot wait for itself.
    void Stop();

private:
    void WorkerLoop();
    std::shared_ptr<PoolTask> TakeFirst();

    std::mutex runningMutex_;
    std::list<std::shared_ptr<PoolTask>> runningTasks_;
    std::mutex pendingMutex_;
    std::list<std::shared_ptr<PoolTask>> pendingTasks_;
    // Kept beside the queue so that a worker can test for work under the wake mutex alone.
    std::atomic<size_t> pendingCount_{0};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::mutex workersMutex_;  // Start and Stop on different threads
    std::vector<std::thread> workers_;
    std::atomic<bool> running_{false};
    int workerCount_;
};
