/* A stand-in for the installed application and its tools in tests.
 *   fixture_app sleep          waits until it is terminated
 *   fixture_app marker FILE    writes its own command line (UTF-8) to FILE and exits */
#include <windows.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "sleep") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "marker") == 0) {
        char text[4096];
        const int n = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, text, sizeof text, NULL, NULL);
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE && n > 0) WriteFile(file, text, (DWORD)(n - 1), &written, NULL);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return 0;
    }
    return 2;
}
