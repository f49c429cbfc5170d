/*
 * Implements WalkDirectory once as a template over the character type. Search selects the wide or
 * ANSI FindFirstFile/FindNextFile pair, and the public overloads only build the pattern and choose
 * the instantiation.
 */
#include "common/directory_walk.h"

#include "common/unique_handle.h"

namespace ravlo {
namespace {

template <typename Char>
struct Search;

template <>
struct Search<wchar_t> {
    using Data = WIN32_FIND_DATAW;
    static HANDLE First(const wchar_t* pattern, Data* data) { return FindFirstFileW(pattern, data); }
    static BOOL Next(HANDLE search, Data* data) { return FindNextFileW(search, data); }
};

template <>
struct Search<char> {
    using Data = WIN32_FIND_DATAA;
    static HANDLE First(const char* pattern, Data* data) { return FindFirstFileA(pattern, data); }
    static BOOL Next(HANDLE search, Data* data) { return FindNextFileA(search, data); }
};

// "." and "..": the folder itself and its parent.
template <typename Char>
bool IsDot(const Char* name) {
    // Matches exactly "." and ".." only; names such as "..x" or ".git" are visited.
    return name[0] == Char('.') && (name[1] == Char(0) || (name[1] == Char('.') && name[2] == Char(0)));
}

template <typename Char>
bool Walk(const std::basic_string<Char>& pattern, const std::basic_string<Char>& folder,
          const BasicDirectoryVisitor<Char>& visit) {
    typename Search<Char>::Data found;
    // unique_hfind closes the search on every return, including when the visitor stops the walk
    // early.
    const unique_hfind search(Search<Char>::First(pattern.c_str(), &found));
    if (!search) return false;
    std::basic_string<Char> path;
    do {
        // In a do-while, continue jumps to the condition, so skipped dot entries still advance the
        // search.
        if (IsDot(found.cFileName)) continue;
        // The path string is reused for every entry, and the entry refers to it, so a visitor must
        // copy the path to keep it.
        path.assign(folder).append(1, Char('\\')).append(found.cFileName);
        if (!visit(BasicDirectoryEntry<Char>{found.cFileName, path, found.dwFileAttributes})) break;
    } while (Search<Char>::Next(search.get(), &found));
    return true;
}

}  // namespace

bool WalkDirectory(const std::wstring& pattern, const std::wstring& folder, const DirectoryVisitor& visit) {
    return Walk(pattern, folder, visit);
}

bool WalkDirectory(const std::wstring& folder, const DirectoryVisitor& visit) {
    return Walk(folder + L"\\*.*", folder, visit);
}

bool WalkDirectory(const std::string& folder, const BasicDirectoryVisitor<char>& visit) {
    return Walk(folder + "\\*.*", folder, visit);
}

}  // namespace ravlo
