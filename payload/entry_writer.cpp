#include "payload/entry_writer.h"

#include <algorithm>

#include "common/unique_handle.h"
#include "log/trace.h"
#include "payload/trace_name.h"

namespace ravlo {
namespace {

constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Names of the file besides `path` (hard links), 0 when it cannot be told. Writing into such a
// file would change it under every other name too, wherever those lie.
DWORD OtherNames(const std::wstring& path) {
    unique_hfile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks == 0) return 0;
    return info.nNumberOfLinks - 1;
}

// CREATE_ALWAYS for a file written in place; OPEN_ALWAYS to open an existing target without
// touching its bytes (its replacement is written beside it), or to create it when it went away
// meanwhile (the script's callback may move a file in use aside).
HANDLE OpenForWriting(const std::wstring& path, DWORD disposition = CREATE_ALWAYS) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Time and attributes go through the open handle in one call, instead of reopening the file by
// name after closing it. A failure leaves the file as written, as the platform's defaults.
void SetTimeAndAttributes(HANDLE file, const FileEntry& entry) {
    FILE_BASIC_INFO info{};  // zero fields are left as they are
    if (entry.modified != nullptr) {
        info.LastWriteTime.LowPart = entry.modified->dwLowDateTime;
        info.LastWriteTime.HighPart = static_cast<LONG>(entry.modified->dwHighDateTime);
    }
    info.FileAttributes = SettableAttributes(entry.attributes);
    if (entry.modified != nullptr || info.FileAttributes != 0) {
        SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info));
    }
}

// A name beside `target` for its replacement while the new bytes are written: the target's name
// with a suffix, kept within the platform's path limit (a plain path must stay under MAX_PATH).
// Empty when there is no room.
std::wstring StagedName(const std::wstring& target) {
    std::wstring staged = target + L".ravlo-new";
    const bool extended = target.rfind(L"\\\\?\\", 0) == 0;
    if (!extended && staged.size() >= MAX_PATH) return {};
    return staged;
}

}  // namespace

DWORD SettableAttributes(DWORD stored) { return stored & kSettableAttributes; }

bool IsLinkEntry(DWORD stored) {
    constexpr DWORD kUnixExtension = 0x8000;  // the upper 16 bits hold a Unix st_mode
    constexpr DWORD kUnixTypeMask = 0170000, kUnixSymlink = 0120000;
    if (stored & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    return (stored & kUnixExtension) != 0 && ((stored >> 16) & kUnixTypeMask) == kUnixSymlink;
}

EntryWriter::EntryWriter(const FileDoneCallback& onFileDone, const CreateErrorCallback& onCreateError)
    : onFileDone_(onFileDone), onCreateError_(onCreateError) {}

bool EntryWriter::EnsureFolder(const std::wstring& path) {
    if (folders_.count(path) != 0) return true;
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        folders_.emplace(path, true);
        createdForEntry_.push_back(path);
        return true;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (IsLink(attributes)) return false;
    // Anything else that is not a folder makes the file's creation fail later, where the script's
    // callback decides.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folders_.emplace(path, false);
    }
    return true;
}

bool EntryWriter::PrepareFolders(const EntryPath& path) {
    createdForEntry_.clear();
    for (size_t end : path.folderEnds) {
        const std::wstring folder = path.full.substr(0, end);
        if (!EnsureFolder(folder)) {
            QEL_TRACE(L"Fun:%s, Description:%s is a link, not followed!\r\n", kUnCompressName, folder.c_str());
            return false;
        }
    }
    return true;
}

bool EntryWriter::CreateFolder(const std::wstring& path) {
    if (EnsureFolder(path)) return true;
    QEL_TRACE(L"Fun:%s, Description:%s is a link, not followed!\r\n", kUnCompressName, path.c_str());
    return false;
}

bool EntryWriter::InCreatedFolder(const EntryPath& path) const {
    if (path.folderEnds.empty()) return false;  // directly in the destination, which was there before
    const auto found = folders_.find(path.full.substr(0, path.folderEnds.back()));
    return found != folders_.end() && found->second;
}

HANDLE EntryWriter::CreateTarget(const std::wstring& path, bool inCreatedFolder, DWORD disposition,
                                 WriteOutcome& failure) {
    HANDLE file = OpenForWriting(path, disposition);
    if (file == INVALID_HANDLE_VALUE && inCreatedFolder && GetLastError() == ERROR_ACCESS_DENIED) {
        // The same name came earlier in this archive, stored read-only.
        const DWORD existing = GetFileAttributesW(path.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
            SetFileAttributesW(path.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
            file = OpenForWriting(path, disposition);
        }
    }
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    failure = WriteOutcome::GiveUp;
    if (!onCreateError_) return INVALID_HANDLE_VALUE;
    switch (onCreateError_(path, error)) {
        case 0: return OpenForWriting(path, disposition);
        case 1: failure = WriteOutcome::Skipped; return INVALID_HANDLE_VALUE;
        default: return INVALID_HANDLE_VALUE;
    }
}

WriteOutcome EntryWriter::WriteFile(const EntryPath& path, const FileEntry& entry) {
    const std::wstring& target = path.full;
    // In a folder this extraction created, only this extraction has written, and it makes no
    // links: the target is new (or an earlier entry of the same name, handled on creation). That
    // saves a lookup per file where it matters most, in a fresh installation. Elsewhere an
    // existing target is checked first: a link is not followed, a read-only file is made writable.
    const bool inCreatedFolder = InCreatedFolder(path);
    bool existedBefore = false;
    if (!inCreatedFolder) {
        const DWORD existing = GetFileAttributesW(target.c_str());
        if (IsLink(existing)) {
            QEL_TRACE(L"Fun:%s, Description:%s is a link, not followed!\r\n", kUnCompressName, target.c_str());
            return WriteOutcome::Unsafe;
        }
        // A file with other names gets a new file under this name; the others keep their content.
        // A read-only one is refused: clearing the attribute would change it under every name.
        if (existing != INVALID_FILE_ATTRIBUTES && OtherNames(target) > 0 &&
            ((existing & FILE_ATTRIBUTE_READONLY) != 0 || !DeleteFileW(target.c_str()))) {
            QEL_TRACE(L"Fun:%s, Description:%s is a link, not followed!\r\n", kUnCompressName, target.c_str());
            return WriteOutcome::Unsafe;
        }
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
            SetFileAttributesW(target.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
        }
        const DWORD now = GetFileAttributesW(target.c_str());  // a file with other names is gone by now
        existedBefore = now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    WriteOutcome failure = WriteOutcome::GiveUp;
    unique_hfile file(CreateTarget(target, inCreatedFolder, existedBefore ? OPEN_ALWAYS : CREATE_ALWAYS, failure));
    if (!file) return failure;
    const bool keepsEarlier = existedBefore && GetLastError() == ERROR_ALREADY_EXISTS;
    // An existing file (an earlier installation's) keeps its bytes until the new ones have passed
    // their check: they go to a new file beside it, which replaces it only then. The target was
    // opened above, so a file in use still reaches the script's callback as before.
    std::wstring staged;
    if (keepsEarlier) {
        staged = StagedName(target);
        unique_hfile stagedFile(staged.empty() ? INVALID_HANDLE_VALUE : OpenForWriting(staged));
        if (stagedFile) {
            file = std::move(stagedFile);
        } else {
            // No room for a name beside it: written in place, emptied first.
            staged.clear();
            if (!SetEndOfFile(file.get())) return WriteOutcome::WriteFailed;
        }
    }
    if (!entry.fill(file.get())) {
        // A file with wrong or missing bytes is not left behind: what stays is what was written
        // before this entry.
        file.reset();
        DeleteFileW(staged.empty() ? target.c_str() : staged.c_str());
        for (auto folder = createdForEntry_.rbegin(); folder != createdForEntry_.rend(); ++folder) {
            RemoveDirectoryW(folder->c_str());
            folders_.erase(*folder);
        }
        return WriteOutcome::BytesFailed;
    }
    SetTimeAndAttributes(file.get(), entry);
    if (!CloseHandle(file.release())) {
        if (!staged.empty()) DeleteFileW(staged.c_str());
        return WriteOutcome::WriteFailed;
    }
    if (!staged.empty() && !MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(staged.c_str());
        QEL_TRACE(L"Fun:%s, Description:%s could not be replaced (%lu)!\r\n", kUnCompressName, target.c_str(), error);
        return WriteOutcome::WriteFailed;
    }
    if (onFileDone_) onFileDone_(target);
    return WriteOutcome::Written;
}

}  // namespace ravlo
