// Writing the entries of an archive to disk: folders, files with their time and attributes, and
// the two script callbacks that see each file.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "payload/entry_path.h"

namespace ravlo {

// Called with the full path of every file after it has been written.
using FileDoneCallback = std::function<void(const std::wstring& path)>;
// Called when a file cannot be created, with its full path and the platform's error. The answer:
// 0 try once more, 1 skip this file, anything else give up.
using CreateErrorCallback = std::function<int(const std::wstring& path, DWORD error)>;

enum class WriteOutcome {
    Written,
    Skipped,    // onCreateError answered 1
    GiveUp,     // creation failed and there was no callback, the retry failed, or the answer was neither 0 nor 1
    WriteFailed,
    BytesFailed,  // the entry's bytes could not be had or failed their check: the file was removed
    Unsafe,     // the target is a link or junction: writing would follow it out of the destination
};

// Writes the entry's bytes into the open file; true when every byte was written and checked.
using FillFile = std::function<bool(HANDLE file)>;

struct FileEntry {
    FillFile fill;
    const FILETIME* modified;  // null when the archive stores none
    DWORD attributes;          // 0 when the archive stores none
};

class EntryWriter {
public:
    EntryWriter(const FileDoneCallback& onFileDone, const CreateErrorCallback& onCreateError);
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Makes sure the folders leading to the entry exist (failures are left to the file's
    // creation). False when one of them is a link or junction.
    bool PrepareFolders(const EntryPath& path);
    // A folder entry: creates it (an existing folder is fine). False when it is a link or junction.
    bool CreateFolder(const std::wstring& path);
    WriteOutcome WriteFile(const EntryPath& path, const FileEntry& entry);

private:
    bool EnsureFolder(const std::wstring& path);
    bool InCreatedFolder(const EntryPath& path) const;
    HANDLE CreateTarget(const std::wstring& path, bool inCreatedFolder, DWORD disposition, WriteOutcome& failure);

    const FileDoneCallback& onFileDone_;
    const CreateErrorCallback& onCreateError_;
    // Folders checked during this extraction; true for those it created itself.
    std::unordered_map<std::wstring, bool> folders_;
    // Folders the last PrepareFolders created: a file whose bytes fail takes them away again, so
    // the failed entry leaves nothing behind.
    std::vector<std::wstring> createdForEntry_;
};

// The attribute bits a file can be given; archives made on other systems keep their own
// permission bits in the upper half, which the platform refuses.
DWORD SettableAttributes(DWORD stored);

// True when the stored attributes describe a link (a Windows reparse point, or a symbolic link in
// the Unix mode that archivers keep in the upper half). Such entries are refused: the installer
// never creates links, and writing one as a plain file would not be what the archive means.
bool IsLinkEntry(DWORD stored);

}  // namespace ravlo
