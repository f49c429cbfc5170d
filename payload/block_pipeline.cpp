#include "payload/block_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "payload/archive_limits.h"
#include "payload/method_ids.h"

namespace ravlo {
namespace {

using namespace method_id;

// Blocks up to this size are decoded whole ahead of the writer; larger ones stream through the
// writer's window one at a time.
constexpr UInt64 kPipelineBlockBytes = UInt64{16} << 20;
// The buffers decoded or being decoded ahead, together: room for the block being written and two
// more, which keeps a payload from vellpack under 64 MiB of private memory on any machine.
constexpr size_t kPipelineBudgetBytes = size_t{48} << 20;
// What a block the writer streams may use meanwhile: a dictionary of vellpack's 16 MiB and the
// window (a larger dictionary of another writer's archive is allowed, and costs what it costs).
constexpr size_t kStreamedBlockBytes = (size_t{16} << 20) + kOutputWindowBytes;
constexpr unsigned kMaxWorkers = 8;
constexpr size_t kLookAheadBytes = size_t{1} << 16;

// The arrangements the SDK decodes into one buffer: the buffer is the dictionary, so a block
// costs its size and nothing more.
bool DecodedWholeBySdk(const CSzAr& ar, UInt32 folder) {
    CSzData coders;
    coders.Data = ar.CodersData + ar.FoCodersOffsets[folder];
    coders.Size = ar.FoCodersOffsets[folder + 1] - ar.FoCodersOffsets[folder];
    CSzFolder f;
    if (SzGetNextFolderItem(&f, &coders) != SZ_OK) return false;
    for (UInt32 i = 0; i < f.NumCoders; ++i) {
        switch (f.Coders[i].MethodID) {
            case kCopy: case kLzma: case kLzma2: case kBcj2: case kDelta: case kX86: case kPpc: case kIa64: case kArm:
            case kArmThumb: case kSparc: case kArm64: case kRiscV: break;
            default: return false;
        }
    }
    return true;
}

unsigned WorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxWorkers);
}

}  // namespace

BlockPipeline::BlockPipeline(const CSzArEx& db, const OpenReader& open, CappedAllocator& alloc)
    : db_(db), alloc_(alloc) {
    if (!open) return;
    for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder) {
        if (SzAr_GetFolderUnpackSize(&db.db, folder) <= kPipelineBlockBytes && DecodedWholeBySdk(db.db, folder)) {
            position_.emplace(folder, order_.size());
            order_.push_back(folder);
        }
    }
    if (order_.empty()) return;
    const unsigned workers = std::min<size_t>(WorkerCount(), order_.size());
    workers_.reserve(workers);  // no allocation (nor its failure) once a thread runs
    for (unsigned i = 0; i < workers; ++i) {
        try {
            std::unique_ptr<SeekReader> reader = open();
            if (!reader) break;
            std::lock_guard<std::mutex> guard(lock_);
            workers_.emplace_back(&BlockPipeline::Work, this, std::move(reader));
            ++liveWorkers_;
        } catch (const std::system_error&) {
            break;  // fewer workers
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    if (workers_.empty()) {
        order_.clear();
        position_.clear();
    }
}

BlockPipeline::~BlockPipeline() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (auto& [folder, slot] : slots_) alloc_.Free(slot.buffer);
}

bool BlockPipeline::MayStart(size_t size) const {
    if (next_ >= order_.size()) return false;
    // Never more than one block per worker ahead of the writer, and within the budget; the block
    // the writer waits for always starts.
    if (next_ > taken_ + workers_.size()) return false;
    return next_ <= taken_ || bytes_ + writerBytes_ + size <= kPipelineBudgetBytes;
}

void BlockPipeline::SetWriterStreaming(bool streaming) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        writerBytes_ = streaming ? kStreamedBlockBytes : 0;
    }
    changed_.notify_all();
}

void BlockPipeline::Work(std::unique_ptr<SeekReader> reader) {
    // Nothing may leave a thread routine: a worker that cannot go on (no memory for the block
    // list) quits, and when none is left, the writer's wait ends with that failure.
    try {
        Decode(reader->Sdk());
    } catch (const std::bad_alloc&) {
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        --liveWorkers_;
    }
    changed_.notify_all();
}

void BlockPipeline::Decode(ISeekInStreamPtr stream) {
    Byte lookAhead[kLookAheadBytes];
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    look.buf = lookAhead;
    look.bufSize = sizeof(lookAhead);
    look.realStream = stream;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        size_t size = 0;
        changed_.wait(guard, [&] {
            if (stop_ || next_ >= order_.size()) return true;
            size = static_cast<size_t>(SzAr_GetFolderUnpackSize(&db_.db, order_[next_]));
            return MayStart(size);
        });
        if (stop_ || next_ >= order_.size()) return;
        const UInt32 folder = order_[next_];
        Slot& slot = slots_[folder];  // may throw: then this block is left to the others
        ++next_;
        slot.size = size;
        bytes_ += size;
        guard.unlock();

        Byte* buffer = static_cast<Byte*>(alloc_.Allocate(size));
        SRes res = SZ_ERROR_MEM;
        if (buffer != nullptr) {
            LookToRead2_INIT(&look);
            res = SzAr_DecodeFolder(&db_.db, folder, &look.vt, db_.dataPos, buffer, size, alloc_.Sdk());
        }

        guard.lock();
        Slot& finished = slots_.at(folder);
        finished.buffer = buffer;
        finished.status = res;
        finished.done = true;
        DropPassed();
        changed_.notify_all();
    }
}

bool BlockPipeline::Handles(UInt32 folder) {
    const auto place = position_.find(folder);
    if (place == position_.end()) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // A block already released (an archive that comes back to it) is streamed instead.
    return place->second >= next_ || slots_.count(folder) != 0;
}

void BlockPipeline::DropPassed() {
    for (auto slot = slots_.begin(); slot != slots_.end();) {
        if (slot->second.done && position_.at(slot->first) < taken_) {
            alloc_.Free(slot->second.buffer);
            bytes_ -= slot->second.size;
            slot = slots_.erase(slot);
        } else {
            ++slot;
        }
    }
}

SRes BlockPipeline::Wait(UInt32 folder, const Byte*& data, size_t& size) {
    std::unique_lock<std::mutex> guard(lock_);
    taken_ = std::max(taken_, position_.at(folder));
    DropPassed();
    changed_.notify_all();
    changed_.wait(guard, [&] {
        const auto slot = slots_.find(folder);
        return (slot != slots_.end() && slot->second.done) || liveWorkers_ == 0;
    });
    const auto slot = slots_.find(folder);
    if (slot == slots_.end() || !slot->second.done) return SZ_ERROR_MEM;  // every worker quit
    data = slot->second.buffer;
    size = slot->second.size;
    return slot->second.status;
}

void BlockPipeline::Release(UInt32 folder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto slot = slots_.find(folder);
        if (slot == slots_.end()) return;
        alloc_.Free(slot->second.buffer);
        bytes_ -= slot->second.size;
        slots_.erase(slot);
    }
    changed_.notify_all();
}

}  // namespace ravlo
