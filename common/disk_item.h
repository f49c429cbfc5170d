// Telling files and folders on a disk from devices before anything reads them. A device name
// (COM1, NUL, CON, LPT1, with any extension and in any folder) or a pipe passes the existence
// test like a file, but a read from it may wait forever for data that never comes.
#pragma once

#include <windows.h>

#include <string>

namespace ravlo {

enum class DiskItem {
    File,       // a regular file on a disk
    Folder,     // a folder on a disk
    Other,      // a device, a pipe, a console: never read
    Unopenable  // the platform refused to open it (error in `error`)
};

// What the handle `item` is open on.
DiskItem KindOfOpenItem(HANDLE item);

// What `path` names, found by opening it for its attributes only: no data is read or written and
// every kind of sharing is allowed, so a file held open by others still answers.
DiskItem KindOfItem(const std::wstring& path, DWORD& error);

}  // namespace ravlo
