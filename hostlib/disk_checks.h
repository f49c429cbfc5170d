// What a host function that hands a path to a program or loader accepts: a device name or a pipe
// passes the existence test like a file, but a loader or a started program reading it may wait
// for ever, or send bytes to a port.
#pragma once

#include <string>

#include "common/disk_item.h"
#include "log/trace.h"

namespace ravlo {

// True when `path` is a file on a disk (or, with `folderToo`, a folder); otherwise traces
// "Fun:<function>, Description:<path> is not a file on a disk, refused!" and gives false.
inline bool RequireFileOnDisk(const wchar_t* function, const std::wstring& path, bool folderToo = false) {
    DWORD error = ERROR_SUCCESS;
    const DiskItem kind = KindOfItem(path, error);
    if (kind == DiskItem::File || (folderToo && kind == DiskItem::Folder)) return true;
    QEL_TRACE(L"Fun:%s, Description:%s is not a file on a disk, refused!\r\n", function, path.c_str());
    return false;
}

}  // namespace ravlo
