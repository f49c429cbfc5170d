#include "net/thread_pool.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <exception>
#include <system_error>

#include "common/com_apartment.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "log/trace.h"

ThreadPoolImpl::ThreadPoolImpl(int workerCount) : workerCount_(workerCount) {}

ThreadPoolImpl::~ThreadPoolImpl() {
    try {
        Stop();
    } catch (const std::exception&) {
        // Destroyed by one of its own workers: that worker cannot be joined. Nothing sound is left
        // to do here; the other workers have not been told to stop.
        std::terminate();
    }
}

bool ThreadPoolImpl::IsStopped() const { return !running_.load(); }

void ThreadPoolImpl::Start() {
    std::lock_guard<std::mutex> guard(workersMutex_);
    if (running_.exchange(true)) return;
    try {
        for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
        // The workers already made must not outlive a pool that reports itself stopped.
        running_ = false;
        {
            std::lock_guard<std::mutex> wake(wakeMutex_);
            wake_.notify_all();
        }
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
        throw;
    }
}

bool ThreadPoolImpl::Submit(std::function<void()> work) {
    return Submit(std::make_shared<EasyTask0>(std::move(work)));
}

bool ThreadPoolImpl::Submit(std::shared_ptr<PoolTask> task) {
    {
        std::lock_guard<std::mutex> pending(pendingMutex_);
        task->Attach(this);
        pendingTasks_.push_back(std::move(task));
        ++pendingCount_;
    }
    // The count changed before the wake mutex is taken: a worker that found the queue empty holds
    // that mutex until it waits, so this notification cannot fall between its test and its wait.
    std::lock_guard<std::mutex> wake(wakeMutex_);
    wake_.notify_one();
    return true;
}

void ThreadPoolImpl::Stop() {
    std::lock_guard<std::mutex> guard(workersMutex_);
    for (const std::thread& worker : workers_) {
        if (worker.get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "ThreadPoolImpl::Stop called from its own worker");
    }
    if (!running_.exchange(false)) return;
    {
        std::lock_guard<std::mutex> wake(wakeMutex_);
        wake_.notify_all();
    }
    {
        std::lock_guard<std::mutex> running(runningMutex_);
        for (const std::shared_ptr<PoolTask>& task : runningTasks_) task->Cancel();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    std::lock_guard<std::mutex> pending(pendingMutex_);
    pendingTasks_.clear();
    pendingCount_ = 0;
}

std::shared_ptr<PoolTask> ThreadPoolImpl::TakeFirst() {
    std::lock_guard<std::mutex> pending(pendingMutex_);
    if (pendingTasks_.empty()) return nullptr;
    std::shared_ptr<PoolTask> task = std::move(pendingTasks_.front());
    pendingTasks_.pop_front();
    --pendingCount_;
    return task;
}

void ThreadPoolImpl::WorkerLoop() {
    // Tasks call into libraries that may use COM or OLE: the worker is a single-threaded apartment
    // for its whole life.
    const ravlo::ComApartment com;
    const ravlo::OleApartment ole;

    while (running_) {
        {
            std::unique_lock<std::mutex> wake(wakeMutex_);
            wake_.wait(wake, [this] { return !running_ || pendingCount_ > 0; });
        }
        if (!running_) break;
        std::shared_ptr<PoolTask> task = TakeFirst();
        if (!task) continue;
        std::list<std::shared_ptr<PoolTask>>::iterator entry;
        {
            std::lock_guard<std::mutex> running(runningMutex_);
            entry = runningTasks_.insert(runningTasks_.end(), task);
        }
        // A task's failure must not end the installer: it is traced and the worker goes on.
        try {
            task->Run();
        } catch (const std::exception& e) {
            QEL_TRACE(L"C++ exception in a pool task: %s", ravlo::AnsiToWide(e.what()).c_str());
        } catch (...) {
            QEL_TRACE(L"C++ exception in a pool task: unknown");
        }
        std::lock_guard<std::mutex> running(runningMutex_);
        runningTasks_.erase(entry);
    }
}
