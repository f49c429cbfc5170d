/* The built-in demo product: a stand-in for the application that the shipped installer carries as
 * its payload, so that the installer can be made and tried end to end. It shows which version of
 * the product it is and where it was installed. */
#include <windows.h>
#include <stdio.h>

int wmain(void) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
    char path[MAX_PATH * 3] = "";
    if (length > 0 && length < MAX_PATH)
        WideCharToMultiByte(CP_UTF8, 0, self, -1, path, sizeof path, NULL, NULL);
    printf("Ravlo demo 3.0.0.20, installed at %s\n", path);
    return 0;
}
