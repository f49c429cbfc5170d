#include "common/disk_item.h"

#include "common/unique_handle.h"

namespace ravlo {

DiskItem KindOfOpenItem(HANDLE item) {
    if (GetFileType(item) != FILE_TYPE_DISK) return DiskItem::Other;
    // Only an item of a file system has this information; a handle of the disk type without it
    // is not trusted either.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(item, &info)) return DiskItem::Other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? DiskItem::Folder : DiskItem::File;
}

DiskItem KindOfItem(const std::wstring& path, DWORD& error) {
    error = ERROR_SUCCESS;
    // Backup semantics let a folder be opened as well.
    const unique_hfile item(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!item) {
        error = GetLastError();
        return DiskItem::Unopenable;
    }
    return KindOfOpenItem(item.get());
}

}  // namespace ravlo
