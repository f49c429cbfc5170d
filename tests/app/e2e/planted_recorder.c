/* planted_recorder.dll: copied under the names of system libraries into the folders an installer
 * is started from. If a process ever loads it, DllMain leaves a marker beside it,
 * "<its own path>.loaded", naming the process and the name it was loaded under. */
#include <windows.h>

static void Append(HANDLE file, const wchar_t* text) {
    char utf8[4 * MAX_PATH];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    DWORD written;
    if (n > 1) WriteFile(file, utf8, (DWORD)(n - 1), &written, NULL);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t module[MAX_PATH], process[MAX_PATH], marker[MAX_PATH + 8];
        if (!GetModuleFileNameW(self, module, MAX_PATH) || !GetModuleFileNameW(NULL, process, MAX_PATH)) return TRUE;
        lstrcpyW(marker, module);
        lstrcatW(marker, L".loaded");
        HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            Append(file, L"process=");
            Append(file, process);
            Append(file, L" module=");
            Append(file, module);
            Append(file, L"\n");
            CloseHandle(file);
        }
    }
    return TRUE;
}
