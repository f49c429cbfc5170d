// Extraction benchmark, the Windows side (driven by tools/bench-payload.sh under Wine).
//
//   bench-payload.exe embed ARCHIVE.7z OUT.exe   copy of this program carrying the archive as its
//                                                _7Z/APP.7Z resource, stored as the packer stores it
//   bench-payload.exe extract DEST               Lua_UnCompress7z("APP.7Z", DEST) in a script engine
//   bench-payload.exe write SOURCE DEST          the same files written without decoding (file-system cost)
//   bench-payload.exe decode ARCHIVE.7z          every block decoded in memory, nothing written (decoder cost)
//
// Each measuring command prints one line "seconds=S peak_working_set=B peak_pagefile=B
// start_working_set=B" (and the result), read by the driver.
#include <windows.h>
#include <psapi.h>

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include <7z.h>
#include <7zAlloc.h>
#include <7zCrc.h>

#include "common/unique_handle.h"
#include "payload/entry_path.h"
#include "payload/entry_writer.h"
#include "payload/file_in_stream.h"
#include "script/script_engine.h"

namespace {

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Performance-counter ticks divided by their frequency: 3,000,000 ticks at 1,000,000 per second is
// 3 s.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    // GetProcessMemoryInfo needs cb set to the structure's size.
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters;
}

// Takes the wall counter and CPU time at construction, so a Clock made before the work and the one
// made in Report bracket it.
struct Clock {
    LARGE_INTEGER wall;
    double cpu;
    Clock() {
        QueryPerformanceCounter(&wall);
        cpu = CpuSeconds();
    }
};

// Elapsed wall and CPU time run from the given Clock to now; the peak figures are the process's
// peaks over its whole life, setup included, while the start working set is the one sampled before
// timing.
void Report(const Clock& from, const PROCESS_MEMORY_COUNTERS& start, const char* result) {
    const Clock to;
    const PROCESS_MEMORY_COUNTERS end = Memory();
    std::printf("seconds=%.3f cpu=%.3f peak_working_set=%lu peak_pagefile=%lu start_working_set=%lu result=%s\n",
                Seconds(from.wall, to.wall), to.cpu - from.cpu,
                static_cast<unsigned long>(end.PeakWorkingSetSize), static_cast<unsigned long>(end.PeakPagefileUsage),
                static_cast<unsigned long>(start.WorkingSetSize), result);
}

bool ReadWholeFile(const std::wstring& path, std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != FALSE;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // An empty file needs no read; otherwise one ReadFile must deliver every byte.
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

// Copies the running program to outPath and adds the archive to the copy as resource APP.7Z of
// type _7Z in the neutral language.
int Embed(const std::wstring& archivePath, const std::wstring& outPath) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<unsigned char> archive;
    if (!ReadWholeFile(archivePath, archive) || archive.size() < 2 || !CopyFileW(self, outPath.c_str(), FALSE)) {
        std::fprintf(stderr, "embed: cannot read the archive or copy the program\n");
        return 1;
    }
    // The first two bytes trade places, the order in which the payload resource is stored;
    // archives under two bytes are refused above for this.
    std::swap(archive[0], archive[1]);  // the stored order of the payload resource
    // FALSE keeps the copy's existing resources; EndUpdateResourceW with FALSE writes the change.
    HANDLE update = BeginUpdateResourceW(outPath.c_str(), FALSE);
    const bool ok = update != nullptr &&
                    UpdateResourceW(update, L"_7Z", L"APP.7Z", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                    archive.data(), static_cast<DWORD>(archive.size())) &&
                    EndUpdateResourceW(update, FALSE);
    if (!ok) std::fprintf(stderr, "embed: updating the resources failed (%lu)\n", GetLastError());
    return ok ? 0 : 1;
}

int Extract(const std::wstring& dest) {
    VellScriptEngine engine;
    lua_State* L = engine.State();
    lua_getglobal(L, "Lua_UnCompress7z");
    lua_pushstring(L, "APP.7Z");
    // Each wide character is narrowed on its own, correct only for ASCII paths.
    const std::string destUtf8(dest.begin(), dest.end());  // the driver passes ASCII paths
    lua_pushstring(L, destUtf8.c_str());
    // Memory and clock are sampled after the engine is set up and the arguments pushed, so only
    // the call is measured.
    const PROCESS_MEMORY_COUNTERS start = Memory();
    const Clock from;
    lua_call(L, 2, 1);
    Report(from, start, lua_toboolean(L, -1) ? "true" : "false");
    return lua_toboolean(L, -1) ? 0 : 1;
}

struct SourceFile {
    std::wstring relative;
    std::vector<unsigned char> bytes;
    FILETIME modified;
    DWORD attributes;
};

// Walks the tree depth first: a folder is listed before anything inside it, relative paths start
// with a backslash, and every file is read whole into memory; a file that cannot be read keeps no
// bytes.
void Collect(const std::wstring& root, const std::wstring& relative, std::vector<SourceFile>& files,
             std::vector<std::wstring>& folders) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(child);
            Collect(root, child, files, folders);
        } else {
            SourceFile file{child, {}, found.ftLastWriteTime, found.dwFileAttributes};
            ReadWholeFile(root + child, file.bytes);
            files.push_back(std::move(file));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Writes the files of SOURCE below DEST the way the extractor does (same path rules, same writer),
// after reading them all into memory: the time is what the file system costs without decoding.
int WriteOnly(const std::wstring& source, const std::wstring& dest) {
    std::vector<SourceFile> files;
    std::vector<std::wstring> folders;
    Collect(source, L"", files, folders);
    const ravlo::FileDoneCallback noDone;
    const ravlo::CreateErrorCallback noError;
    ravlo::EntryWriter writer(noDone, noError);
    // All reading happened in Collect, before the clock starts.
    const PROCESS_MEMORY_COUNTERS start = Memory();
    const Clock from;
    bool ok = true;
    ravlo::EntryPath path;
    for (const std::wstring& folder : folders) {
        // substr(1) drops the leading backslash; ok is and-ed last so a failure does not stop the
        // remaining folders being made.
        ok = ravlo::MakeEntryPath(dest, folder.substr(1), true, path) == ravlo::EntryPathResult::Ok &&
             writer.PrepareFolders(path) && writer.CreateFolder(path.full) && ok;
    }
    for (const SourceFile& file : files) {
        // The entry points into files, which outlives the loop.
        const ravlo::FileEntry entry{file.bytes.data(), file.bytes.size(), &file.modified, file.attributes};
        ok = ravlo::MakeEntryPath(dest, file.relative.substr(1), false, path) == ravlo::EntryPathResult::Ok &&
             writer.PrepareFolders(path) && writer.WriteFile(path, entry) == ravlo::WriteOutcome::Written && ok;
    }
    Report(from, start, ok ? "true" : "false");
    return ok ? 0 : 1;
}

// The SDK's default allocator, used both as the main and as the temporary allocator.
const ISzAlloc kAlloc = {&SzAlloc, &SzFree};

// Decodes every block of the archive with the SDK alone: the decoder's share of an extraction.
int DecodeOnly(const std::wstring& archivePath) {
    ravlo::unique_hfile handle(
        CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) return 1;
    ravlo::FileInStream file(handle.get());
    // A 16 KiB look-ahead buffer between the SDK and the file stream.
    std::vector<Byte> lookAhead(1 << 14);
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    look.buf = lookAhead.data();
    look.bufSize = lookAhead.size();
    look.realStream = file.Sdk();
    LookToRead2_INIT(&look);
    // The CRC table must exist before the archive is opened and checked.
    CrcGenerateTable();
    CSzArEx db;
    SzArEx_Init(&db);
    const PROCESS_MEMORY_COUNTERS start = Memory();
    const Clock from;
    SRes res = SzArEx_Open(&db, &look.vt, &kAlloc, &kAlloc);
    for (UInt32 folder = 0; res == SZ_OK && folder < db.db.NumFolders; ++folder) {
        // A buffer for each folder's full unpacked size, freed at the end of its iteration, so the
        // peak memory follows the largest folder; the loop stops at the first error.
        std::vector<Byte> out(static_cast<size_t>(SzAr_GetFolderUnpackSize(&db.db, folder)));
        res = SzAr_DecodeFolder(&db.db, folder, &look.vt, db.dataPos, out.data(), out.size(), &kAlloc);
    }
    Report(from, start, res == SZ_OK ? "true" : "false");
    // Freed after Report so the release is not timed.
    SzArEx_Free(&db, &kAlloc);
    return res == SZ_OK ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // A command with the wrong argument count falls through to the usage text and exit code 2.
    if (command == L"embed" && argc == 4) return Embed(argv[2], argv[3]);
    if (command == L"extract" && argc == 3) return Extract(argv[2]);
    if (command == L"write" && argc == 4) return WriteOnly(argv[2], argv[3]);
    if (command == L"decode" && argc == 3) return DecodeOnly(argv[2]);
    std::fprintf(stderr, "usage: bench-payload.exe embed A.7z OUT.exe | extract DEST | write SOURCE DEST | decode A.7z\n");
    return 2;
}
