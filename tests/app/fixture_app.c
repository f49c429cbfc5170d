/* A stand-in for the installed application and its tools in tests.
 *   fixture_app sleep          waits until it is terminated
 *   fixture_app marker FILE    writes its own command line (UTF-8) to FILE and exits; the text is
 *                              written to FILE.part and renamed to FILE once complete, so FILE
 *                              never exists half written */
#include <windows.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "sleep") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "marker") == 0) {
        char text[4096];
        char part[MAX_PATH + 8];
        const int n = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, text, sizeof text, NULL, NULL);
        DWORD written = 0;
        BOOL complete = FALSE;
        HANDLE file;
        if (strlen(argv[2]) >= MAX_PATH) return 3;
        strcpy(part, argv[2]);
        strcat(part, ".part");
        file = CreateFileA(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) return 3;
        complete = n > 0 && WriteFile(file, text, (DWORD)(n - 1), &written, NULL) && written == (DWORD)(n - 1);
        if (!CloseHandle(file) || !complete) return 3;
        return MoveFileExA(part, argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
    }
    return 2;
}
