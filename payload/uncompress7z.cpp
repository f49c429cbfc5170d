// Lua_UnCompress7z: unpacks the payload archive (a _7Z resource of the executable) or a 7z file
// into an existing folder.
#include <windows.h>

#include <lua.hpp>

#include <memory>
#include <new>
#include <utility>

#include "common/disk_item.h"
#include "common/unique_handle.h"
#include "script/host_arguments.h"
#include "payload/uncompress7z.h"
#include "log/trace.h"
#include "payload/archive_extractor.h"
#include "payload/file_in_stream.h"
#include "payload/memory_in_stream.h"
#include "payload/resource_view.h"
#include "payload/trace_name.h"
#include "script/script_callback.h"

namespace {

using ravlo::kUnCompressName;

struct Callbacks {
    std::unique_ptr<ScriptCallback> onFileDone;
    std::unique_ptr<ScriptCallback> onCreateError;
};

// Taken from the top of the argument list down: with five arguments the fifth is onCreateError
// when it is a function, and then whatever is on top (the fourth, once the fifth was taken) is
// onFileDone when it is a function; with four arguments the fourth is onFileDone. Each callback
// is popped into the registry and released with its wrapper.
void TakeCallbacks(lua_State* L, int n, Callbacks& callbacks) {
    if (n == 5) {
        if (lua_type(L, -1) != LUA_TFUNCTION) return;  // then the fourth is not used either
        callbacks.onCreateError = std::make_unique<ScriptCallback>(L);
    }
    if (n >= 4 && lua_type(L, -1) == LUA_TFUNCTION) callbacks.onFileDone = std::make_unique<ScriptCallback>(L);
}

// Readers of their own for the threads that decode blocks ahead.
class MemoryReader : public ravlo::SeekReader {
public:
    explicit MemoryReader(const ravlo::ResourceView& view)
        : stream_(view.data, view.size, ravlo::MemoryInStream::Head::Exchanged) {}
    ISeekInStreamPtr Sdk() const override { return stream_.Sdk(); }

private:
    ravlo::MemoryInStream stream_;
};

class FileReader : public ravlo::SeekReader {
public:
    explicit FileReader(ravlo::unique_hfile file) : file_(std::move(file)), stream_(file_.get()) {}
    ISeekInStreamPtr Sdk() const override { return stream_.Sdk(); }

private:
    ravlo::unique_hfile file_;
    ravlo::FileInStream stream_;
};

ravlo::unique_hfile OpenArchiveFile(const std::wstring& path) {
    return ravlo::unique_hfile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

SRes ExtractFromFile(const std::wstring& path, const std::wstring& destDir, const ravlo::FileDoneCallback& onFileDone,
                     const ravlo::CreateErrorCallback& onCreateError) {
    QEL_TRACE(L"UnCompress %s to %s .\r\n", path.c_str(), destDir.c_str());
    ravlo::unique_hfile file = OpenArchiveFile(path);
    if (!file) return SZ_ERROR_DATA;
    // A device or a pipe passes the existence test and opens like a file, but a read from it may
    // wait for ever: only a file on a disk is read.
    if (ravlo::KindOfOpenItem(file.get()) != ravlo::DiskItem::File) {
        QEL_TRACE(L"Fun:%s, Description:%s is not a file on a disk, refused!\r\n", kUnCompressName, path.c_str());
        return SZ_ERROR_DATA;
    }
    ravlo::FileInStream stream(file.get());
    // Each decoding thread opens the file again, for a position of its own; only a file on a disk.
    const ravlo::OpenReader openReader = [&]() -> std::unique_ptr<ravlo::SeekReader> {
        ravlo::unique_hfile again = OpenArchiveFile(path);
        if (!again || ravlo::KindOfOpenItem(again.get()) != ravlo::DiskItem::File) return nullptr;
        return std::make_unique<FileReader>(std::move(again));
    };
    const SRes result = ravlo::ExtractArchive(stream.Sdk(), destDir, onFileDone, onCreateError, openReader);
    if (stream.LastError() != 0) {
        QEL_TRACE(L"Fun:%s, Description: reading %s failed, error %lu!\r\n", kUnCompressName, path.c_str(),
                  stream.LastError());
    }
    return result;
}

// The resource argument: a number, or text Lua reads as a number, selects the resource numbered
// by its low 16 bits; any other text names the resource.
struct ResourceArgument {
    bool numbered = false;
    WORD number = 0;
    std::wstring name;

    const wchar_t* Id() const { return numbered ? MAKEINTRESOURCEW(number) : name.c_str(); }
};

ResourceArgument ReadResourceArgument(lua_State* L, int index) {
    ResourceArgument argument;
    argument.numbered = lua_isnumber(L, index) != 0;
    if (argument.numbered) {
        argument.number = static_cast<WORD>(lua_tounsigned(L, index) & 0xFFFF);
    } else {
        argument.name = ravlo::ArgText(L, index);
    }
    return argument;
}

// Returns false (after the trace) when the resource cannot be found or loaded.
bool ExtractFromResource(const ResourceArgument& resource, const std::wstring& destDir,
                         const ravlo::FileDoneCallback& onFileDone, const ravlo::CreateErrorCallback& onCreateError,
                         SRes& status) {
    // The archive is read where the loader mapped it; its first two bytes, stored exchanged, are
    // put right by the stream as it reads them. The image is never written, so every later use in
    // this process sees the stored order, and nothing of the archive's size is copied.
    ravlo::ResourceView view;
    if (!ravlo::ViewOwnResource(L"_7Z", resource.Id(), view)) {
        QEL_TRACE(L"Fun:%s ,LoadResource failed!\r\n", kUnCompressName);
        return false;
    }
    if (!resource.numbered) QEL_TRACE(L"UnCompress %s to %s .\r\n", resource.name.c_str(), destDir.c_str());
    ravlo::MemoryInStream stream(view.data, view.size, ravlo::MemoryInStream::Head::Exchanged);
    const ravlo::OpenReader openReader = [&]() -> std::unique_ptr<ravlo::SeekReader> {
        return std::make_unique<MemoryReader>(view);
    };
    status = ravlo::ExtractArchive(stream.Sdk(), destDir, onFileDone, onCreateError, openReader);
    return true;
}

// Every way out leaves the arguments as they were given (the callbacks were popped) and returns
// one boolean.
int Return(lua_State* L, int n, bool result) {
    lua_settop(L, n);
    return ravlo::PushBool(L, result);
}

int Finish(lua_State* L, int n, SRes status) {
    if (status != SZ_OK) {
        QEL_TRACE(L"Fun:%s, Description: UnCompress failed.!\r\n", kUnCompressName);
        return Return(L, n, false);
    }
    QEL_TRACE(L"UnCompress successful.\r\n");
    return Return(L, n, true);
}

}  // namespace

// Lua_UnCompress7z(source, destDir [, isFile [, onFileDone [, onCreateError]]]) -> boolean
int Lua_UnCompress7z(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || n > 5) return Finish(L, n, SZ_OK);  // nothing to do counts as done

    Callbacks callbacks;  // released on every way out
    TakeCallbacks(L, n, callbacks);
    const ravlo::FileDoneCallback onFileDone =
        callbacks.onFileDone ? ravlo::FileDoneCallback([&](const std::wstring& path) { (*callbacks.onFileDone)(path); })
                             : nullptr;
    const ravlo::CreateErrorCallback onCreateError =
        callbacks.onCreateError
            ? ravlo::CreateErrorCallback([&](const std::wstring& path, DWORD error) {
                  return (*callbacks.onCreateError)(path, error);
              })
            : nullptr;
    const bool isFile = n >= 3 && lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3);

    // The platform would read a name only up to a NUL inside it: the resource name, the archive's
    // path and the folder would each stand for another.
    if (!ravlo::RefuseNulArguments(L, kUnCompressName, {1, 2})) return Return(L, n, false);

    SRes status = SZ_OK;
    try {
        const std::wstring destDir = ravlo::ArgPath(L, 2);
        if (!ravlo::RequireExisting(kUnCompressName, destDir)) return Return(L, n, false);
        if (isFile) {
            const std::wstring path = ravlo::ArgPath(L, 1);
            if (!ravlo::RequireExisting(kUnCompressName, path)) return Return(L, n, false);
            status = ExtractFromFile(path, destDir, onFileDone, onCreateError);
        } else if (!ExtractFromResource(ReadResourceArgument(L, 1), destDir, onFileDone, onCreateError, status)) {
            return Return(L, n, false);
        }
    } catch (const std::bad_alloc&) {
        status = SZ_ERROR_MEM;
    }
    return Finish(L, n, status);
}
