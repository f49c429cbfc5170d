// The process routines behind the host functions that find, end and inspect processes, and the
// privilege switch of the installer's own token.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace ravlo {

// What FindProcessId gives when no process has the name.
constexpr long kNoProcess = -1;

// A drive and the device it stands for: "C:" and "\Device\HarddiskVolume1".
struct DriveDevice {
    std::wstring drive;
    std::wstring device;
};

// Where DevicePathToDosPath learns the drives: nothing when the drives cannot be listed.
using DriveDeviceLister = std::optional<std::vector<DriveDevice>> (*)();

// The platform's lister: every drive of GetLogicalDriveStringsW with the first device name
// QueryDosDeviceW gives for it (a drive it gives none for is left out). A failed listing is traced
// "GetLogicalDriveStrings failed" with the location lines.
std::optional<std::vector<DriveDevice>> ListDriveDevices();

// A short-lived view of the processes, made by each host function that looks at them: the
// snapshot reflects the moment it was taken, and the drive map is built on first use.
class CProcessToolHelp {
public:
    explicit CProcessToolHelp(DriveDeviceLister lister = &ListDriveDevices) : lister_(lister) {}

    // Takes the process snapshot; false (traced) when the platform gives none.
    [[nodiscard]] bool TakeSnapshot();

    // The id of the first process (in snapshot order) whose image name equals `name`, compared as
    // lstrcmpiW does; kNoProcess when none has it.
    long FindProcessId(const std::wstring& name) const;

    // The ids of every process whose image name equals `name`, compared as _wcsicmp does, in
    // snapshot order.
    std::vector<DWORD> FindProcessIds(const std::wstring& name) const;

    // Rewrites a device path ("\Device\HarddiskVolume3\Program Files\x.exe") as a path the
    // Win32 functions take ("C:\Program Files\x.exe"). The device part is the text up to the third
    // backslash; a path with fewer is left as it is. A device of a drive is replaced by the drive
    // wherever it occurs. A device no drive stands for is kept usable instead of being cut off:
    //  - the network redirectors (\Device\Mup, \Device\LanmanRedirector) become the UNC path
    //    \\server\share\..., without the ";..." parts that name a logon session or drive;
    //  - any other device path is prefixed with \\?\GLOBALROOT, which the Win32 file functions
    //    resolve through the object namespace;
    //  - a text that is no device path (not starting with a single backslash) stays as it is.
    // False only when the drives cannot be listed; the path is then unchanged.
    [[nodiscard]] bool DevicePathToDosPath(std::wstring& path);

private:
    DriveDeviceLister lister_;
    unique_hfile snapshot_;
    std::map<std::wstring, std::wstring> devices_;  // device name -> "X:", exact comparison
};

// Ends a process: asks its top-level windows to close, waits up to 3 s, terminates it (exit
// code 0) if it is still there and waits up to 3 s more. True when it has ended, for id 0 (nothing
// to do) and for an id no process has any more.
bool KillProcess(DWORD processId);

// Enables or disables a privilege in the installer's own token. True also when the token does
// not hold the privilege at all (the platform reports that as success).
bool EnablePrivilege(const std::wstring& name, bool enable);

}  // namespace ravlo
