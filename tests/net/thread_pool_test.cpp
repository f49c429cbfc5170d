// The worker pool with real threads: order, Stop with work running and waiting, a second Stop,
// the worker's apartment, and submissions from several threads at once.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/thread_pool.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace std::chrono_literals;

// A record of what the tasks did, shared with them; waits are bounded so a broken pool fails the
// test instead of hanging it.
class Journal {
public:
    // Appends under the lock and wakes every waiter, so each WaitForCount rechecks its count after
    // every entry.
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so callers can compare it while tasks may still be
    // adding.
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    // Returns false if fewer than n entries exist when the limit runs out. The predicate form also
    // sees entries added before the wait began. ASSERT_TRUE on the result turns a stuck pool into
    // a failed test.
    bool WaitForCount(size_t n, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return entries_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// A task that runs until it is cancelled (or 5 s pass), journalling each step.
class CancellableTask : public PoolTask {
public:
    explicit CancellableTask(Journal& journal) : journal_(journal) {}
    // Lets the test check that Submit hands the task its pool.
    void Attach(ThreadPoolImpl* pool) override { attachedTo = pool; }
    // Journals "cancel" before setting the flag, so "cancel" always comes before "run ends" in the
    // journal.
    void Cancel() override {
        journal_.Add("cancel");
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        wake_.notify_all();
    }
    // Waits up to 5 s for Cancel, then drops its lock and stays busy 100 ms more. This shows
    // whether Stop waits for a task that outlives its cancel. The last entry records whether the
    // cancel arrived.
    void Run() override {
        journal_.Add("run begins");
        std::unique_lock<std::mutex> lock(mutex_);
        const bool cancelled = wake_.wait_for(lock, 5000ms, [&] { return cancelled_; });
        lock.unlock();
        std::this_thread::sleep_for(100ms);  // still busy after the cancel: Stop must wait
        journal_.Add(cancelled ? "run ends after cancel" : "run ends without cancel");
    }
    ThreadPoolImpl* attachedTo = nullptr;

private:
    Journal& journal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

TEST(ThreadPool, TasksRunInSubmissionOrderOnOneWorkerThread) {
    ThreadPoolImpl pool;
    // A new pool counts as stopped until Start.
    EXPECT_TRUE(pool.IsStopped());
    pool.Start();
    EXPECT_FALSE(pool.IsStopped());
    Journal journal;
    std::mutex idsMutex;
    std::vector<DWORD> threadIds;
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(pool.Submit([&, i] {
            {
                std::lock_guard<std::mutex> lock(idsMutex);
                threadIds.push_back(GetCurrentThreadId());
            }
            journal.Add(std::to_string(i));
        }));
    }
    // Stop drops pending tasks, as the next test shows, so all 20 must have run before stopping.
    ASSERT_TRUE(journal.WaitForCount(20));
    pool.Stop();
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(journal.Entries(), expected);
    ASSERT_EQ(threadIds.size(), 20u);
    for (DWORD id : threadIds) {
        EXPECT_EQ(id, threadIds.front());
        // Every task ran on one thread, and never on the test's own thread.
        EXPECT_NE(id, GetCurrentThreadId());
    }
}

TEST(ThreadPool, StopCancelsTheRunningTaskWaitsForItAndDropsThePendingOnes) {
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    auto running = std::make_shared<CancellableTask>(journal);
    ASSERT_TRUE(pool.Submit(running));
    EXPECT_EQ(running->attachedTo, &pool);
    // Once "run begins" is seen, the task is held by the worker. The next two submissions are
    // therefore pending, not running, when Stop comes.
    ASSERT_TRUE(journal.WaitForCount(1));  // "run begins": the worker holds it
    pool.Submit([&] { journal.Add("pending 1 ran"); });
    pool.Submit([&] { journal.Add("pending 2 ran"); });

    pool.Stop();
    // Stop returned only after the running task had ended, and the others never ran.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"run begins", "cancel", "run ends after cancel"}));
    EXPECT_TRUE(pool.IsStopped());
    // Waiting further shows that the dropped tasks do not run late.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(journal.Entries().size(), 3u);
}

TEST(ThreadPool, ASecondStopDoesNothing) {
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    pool.Submit([&] { journal.Add("ran"); });
    ASSERT_TRUE(journal.WaitForCount(1));
    pool.Stop();
    const auto started = std::chrono::steady_clock::now();
    pool.Stop();
    // A second Stop has nothing to wait for, so it must return at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(pool.IsStopped());
    // Work queued now waits for a later Start; the stopped pool does not run it.
    pool.Submit([&] { journal.Add("after stop"); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"ran"});
    pool.Start();
    ASSERT_TRUE(journal.WaitForCount(2));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"ran", "after stop"}));
}

TEST(ThreadPool, TheWorkerIsASingleThreadedApartmentWithOle) {
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    HRESULT typeResult = E_FAIL;
    APTTYPE type = APTTYPE_MTA;
    APTTYPEQUALIFIER qualifier{};
    HRESULT multiThreaded = S_OK;
    HRESULT ole = E_FAIL;
    // The results are captured by reference and read only after the task has journalled and Stop
    // has returned.
    pool.Submit([&] {
        typeResult = CoGetApartmentType(&type, &qualifier);
        // A thread already in a single-threaded apartment cannot enter the multi-threaded one.
        multiThreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Only a successful initialisation is undone, so the worker's own COM count stays as it
        // was.
        if (SUCCEEDED(multiThreaded)) CoUninitialize();
        // OLE initialised already: a further call only counts (S_FALSE).
        ole = OleInitialize(nullptr);
        if (SUCCEEDED(ole)) OleUninitialize();
        journal.Add("asked");
    });
    ASSERT_TRUE(journal.WaitForCount(1));
    pool.Stop();
    EXPECT_EQ(typeResult, S_OK);
    // Either single-threaded kind is accepted.
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
    EXPECT_EQ(multiThreaded, RPC_E_CHANGED_MODE);
    EXPECT_EQ(ole, S_FALSE);
}

TEST(ThreadPool, ManySubmissionsFromTwoThreadsEachRunOnceInEachThreadsOrder) {
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    constexpr int kEach = 500;
    // The journal is captured by reference, and name and i by value, so each task keeps its own
    // number after the loop moves on.
    auto submitter = [&](char name) {
        for (int i = 0; i < kEach; ++i) pool.Submit([&journal, name, i] { journal.Add(name + std::to_string(i)); });
    };
    std::thread a(submitter, 'a');
    std::thread b(submitter, 'b');
    a.join();
    b.join();
    ASSERT_TRUE(journal.WaitForCount(2 * kEach, 20000ms));
    pool.Stop();
    const std::vector<std::string> entries = journal.Entries();
    ASSERT_EQ(entries.size(), 2u * kEach);
    // Holds the number expected next from each thread. For example, after "a0", "b0" and "a1" it
    // is {2, 1}. Any duplicate, loss or reordering within one thread fails here.
    int next[2] = {0, 0};
    for (const std::string& e : entries) {
        const int who = e[0] == 'a' ? 0 : 1;
        EXPECT_EQ(std::stoi(e.substr(1)), next[who]) << e;
        next[who] = std::stoi(e.substr(1)) + 1;
    }
    // The end counts prove that every one of each thread's 500 tasks appeared.
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

TEST(ThreadPool, AFailingTaskIsTracedAndTheWorkerGoesOn) {
    ravlo::test::TraceCapture traces;
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    // An empty function and a thrown exception are both traced with their what() text. The third
    // task still runs on the same worker.
    pool.Submit(std::function<void()>());  // an empty function: std::bad_function_call
    pool.Submit([] { throw std::runtime_error("statistics library gone"); });
    pool.Submit([&] { journal.Add("still working"); });
    ASSERT_TRUE(journal.WaitForCount(1));
    pool.Stop();
    EXPECT_TRUE(traces.Contains(L"C++ exception in a pool task: bad_function_call"));
    EXPECT_TRUE(traces.Contains(L"C++ exception in a pool task: statistics library gone"));
}

TEST(ThreadPool, StopFromItsOwnWorkerIsRefusedAndChangesNothing) {
    ThreadPoolImpl pool;
    pool.Start();
    Journal journal;
    pool.Submit([&] {
        try {
            // Stopping from the worker would mean waiting for itself. The pool throws
            // resource_deadlock_would_occur instead and keeps running.
            pool.Stop();
            journal.Add("no error");
        } catch (const std::system_error& e) {
            journal.Add(e.code() == std::errc::resource_deadlock_would_occur ? "deadlock refused" : "other error");
        }
    });
    pool.Submit([&] { journal.Add("next task ran"); });
    ASSERT_TRUE(journal.WaitForCount(2));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"deadlock refused", "next task ran"}));
    EXPECT_FALSE(pool.IsStopped());
    pool.Stop();
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPool, DestroyingARunningPoolEndsItsWorker) {
    Journal journal;
    {
        ThreadPoolImpl pool;
        pool.Start();
        pool.Submit([&] {
            journal.Add("begins");
            std::this_thread::sleep_for(100ms);
            journal.Add("ran");
        });
        pool.Submit([&] { journal.Add("queued"); });
        // Ensures the first task has begun before the pool's destructor runs at the end of the
        // scope.
        ASSERT_TRUE(journal.WaitForCount(1));
    }
    // The destructor waited for the running task; the queued one was dropped.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"begins", "ran"}));
}

}  // namespace
