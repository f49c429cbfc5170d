#include "demo/hmstat/worker.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <new>

#include "common/unique_handle.h"
#include "demo/hmstat/companion.h"

namespace hmstat {
namespace {

// A worker told to stop ends within microseconds when idle and within the transfer's cancel poll
// (50 ms) when posting; only a name lookup, which cannot be interrupted, takes longer.
constexpr unsigned long kStopGraceMs = 1000;
// When a caller has already given up on the running job, it is most likely a lookup: wait briefly.
constexpr unsigned long kStalledGraceMs = 100;

struct PostSlot {
    std::atomic<bool> cancel{false};
    std::atomic<int> result{kPostTimedOut};
    ravlo::unique_handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    void Finish(int r) {
        result = r;
        SetEvent(done.get());
    }
};

struct Job {
    Address to;  // a datagram when `slot` is null
    std::string payload;
    PostRequest post;
    std::shared_ptr<PostSlot> slot;
};

struct WorkerState {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;  // a job came, or stop
    CONDITION_VARIABLE idle = CONDITION_VARIABLE_INIT;  // a job ended
    std::deque<Job> queue;
    std::shared_ptr<PostSlot> running;
    bool busy = false;
    bool stop = false;
    // A caller gave up waiting for the running job (a name lookup with the network gone, most
    // likely): later posts fail at once instead of each waiting behind it, until it ends.
    bool stalled = false;
    bool ready = false;
    ravlo::unique_handle started{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HMODULE pin = nullptr;
    Companion companion;
};

class Hold {
public:
    explicit Hold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Hold() { ReleaseSRWLockExclusive(&lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    SRWLOCK& lock_;
};

// The running worker, if any. Start and close hold g_control for their whole run.
SRWLOCK g_control = SRWLOCK_INIT;
std::shared_ptr<WorkerState> g_state;
ravlo::unique_handle g_thread;

std::shared_ptr<WorkerState> Current() {
    Hold hold(g_control);
    return g_state;
}

void RunJob(WorkerState& s, Job& job) {
    if (!job.slot) {
        s.companion.send(job.to.host.c_str(), job.to.port, job.payload.data(), static_cast<int>(job.payload.size()));
        return;
    }
    job.slot->Finish(job.slot->cancel ? kPostDropped : PostReport(job.post, job.slot->cancel));
}

void RunWorker(WorkerState& s) {
    const bool http = StartHttp();
    const bool udp = s.companion.startup() == 1;
    {
        Hold hold(s.lock);
        s.ready = http && udp;
    }
    SetEvent(s.started.get());
    if (s.ready) {
        for (;;) {
            Job job;
            {
                Hold hold(s.lock);
                while (s.queue.empty() && !s.stop) SleepConditionVariableSRW(&s.wake, &s.lock, INFINITE, 0);
                if (s.stop) break;
                job = std::move(s.queue.front());
                s.queue.pop_front();
                s.busy = true;
                s.running = job.slot;
            }
            try {
                RunJob(s, job);
            } catch (...) {  // memory exhausted: the job is lost, the worker goes on
                if (job.slot) job.slot->Finish(kPostNetwork);
            }
            Hold hold(s.lock);
            s.busy = false;
            s.stalled = false;
            s.running.reset();
            WakeAllConditionVariable(&s.idle);
        }
    }
    if (udp) s.companion.cleanup();
    if (http) StopHttp();
}

DWORD WINAPI WorkerMain(void* argument) {
    HMODULE pin;
    {
        auto* handed = static_cast<std::shared_ptr<WorkerState>*>(argument);
        std::shared_ptr<WorkerState> state = std::move(*handed);
        delete handed;
        pin = state->pin;
        try {
            RunWorker(*state);
        } catch (...) {  // nothing may leave a thread routine; the library simply stops sending
        }
    }  // the last reference may unload the companion here, before our own reference goes
    FreeLibraryAndExitThread(pin, 0);
}

}  // namespace

bool StartWorker() {
    Hold hold(g_control);
    if (g_state) return true;
    auto state = std::make_shared<WorkerState>();
    if (!state->started || !LoadCompanion(state->companion)) return false;
    state->pin = PinThisModule();
    if (!state->pin) return false;
    auto* handed = new (std::nothrow) std::shared_ptr<WorkerState>(state);
    ravlo::unique_handle thread(handed ? CreateThread(nullptr, 0, WorkerMain, handed, 0, nullptr) : nullptr);
    if (!thread) {
        delete handed;
        FreeLibrary(state->pin);
        return false;
    }
    WaitForSingleObject(state->started.get(), kStartWaitMs);
    bool ready;
    {
        Hold stateHold(state->lock);
        ready = state->ready;
        if (!ready) {  // failed or too slow: it ends by itself once it sees `stop`
            state->stop = true;
            WakeAllConditionVariable(&state->wake);
        }
    }
    if (!ready) return false;
    g_state = std::move(state);
    g_thread = std::move(thread);
    return true;
}

bool QueueDatagram(const Address& to, std::string payload) {
    const std::shared_ptr<WorkerState> s = Current();
    if (!s || !to.IsSet()) return false;
    Hold hold(s->lock);
    if (s->stop || s->queue.size() >= kMaxQueued) return false;
    Job job;
    job.to = to;
    job.payload = std::move(payload);
    s->queue.push_back(std::move(job));
    WakeConditionVariable(&s->wake);
    return true;
}

int Post(PostRequest request) {
    const std::shared_ptr<WorkerState> s = Current();
    if (!s) return kPostNotReady;
    auto slot = std::make_shared<PostSlot>();
    if (!slot->done) return kPostNetwork;
    {
        Hold hold(s->lock);
        if (s->stop) return kPostNotReady;
        if (s->stalled) return kPostTimedOut;
        if (s->queue.size() >= kMaxQueued) return kPostNetwork;
        Job job;
        job.post = std::move(request);
        job.slot = slot;
        s->queue.push_back(std::move(job));
        WakeConditionVariable(&s->wake);
    }
    if (WaitForSingleObject(slot->done.get(), kPostWaitMs) != WAIT_OBJECT_0) {
        slot->cancel = true;
        Hold hold(s->lock);
        // Still not done while the worker is busy: the worker clears this when its job ends.
        if (s->busy && WaitForSingleObject(slot->done.get(), 0) != WAIT_OBJECT_0) s->stalled = true;
        return kPostTimedOut;
    }
    return slot->result;
}

void CloseWorker(uint32_t budgetMs) {
    Hold hold(g_control);
    if (!g_state) return;
    WorkerState& s = *g_state;
    const ULONGLONG deadline = GetTickCount64() + budgetMs;
    const auto remaining = [&]() -> DWORD {
        const ULONGLONG now = GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };
    DWORD grace;
    {
        Hold stateHold(s.lock);
        while ((!s.queue.empty() || s.busy) && remaining() > 0)
            SleepConditionVariableSRW(&s.idle, &s.lock, remaining(), 0);
        grace = s.stalled ? kStalledGraceMs : kStopGraceMs;
        s.stop = true;
        if (s.running) s.running->cancel = true;
        for (Job& job : s.queue)
            if (job.slot) job.slot->Finish(kPostDropped);
        s.queue.clear();
        WakeAllConditionVariable(&s.wake);
    }
    // Not ended in time (inside a name lookup): it ends by itself when the lookup returns, see worker.h.
    WaitForSingleObject(g_thread.get(), std::max<DWORD>(remaining(), grace));
    g_thread.reset();
    g_state.reset();
}

}  // namespace hmstat
