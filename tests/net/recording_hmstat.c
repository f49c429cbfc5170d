/* A statistics library for the tests, copied under the name hmstat.dll beside a test program: each
 * export appends one line "<thread id> <name> <arguments...>" to hmstat_calls.txt in its own folder.
 * Built twice: with every export, and with HALF_EXPORTS only the odd-numbered ones of the table
 * (stat_init, stat_dispatch_addr, stat_action_addr, stat_loginout_addr, stat_appid, stat_version,
 * stat_online, stat_action, stat_install, stat_app_install).
 * RAVLO_HMSTAT_INIT_RESULT=0 makes stat_init answer 0; RAVLO_HMSTAT_ACTION_MS=<n> makes
 * stat_mutilaction take n ms; it sets the event "RavloHmstatActionStarted" when it begins and
 * releases the semaphore "RavloHmstatActionEnded" once when it ends. */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The DLL's own module handle, stored at process attach. Record uses it so the call file lands
   beside the DLL rather than beside the program that loaded it. */
static HMODULE g_self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    /* Only process attach is handled. Every other reason just returns TRUE. */
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}

/* Appends one line to hmstat_calls.txt in the DLL's folder. It gives up silently when the path
   cannot be built. */
static void Record(const char* format, ...) {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH * 2);
    /* A result of 0 is failure. A result equal to the buffer size means the path was cut short.
       Either way, nothing is recorded. */
    if (n == 0 || n >= MAX_PATH * 2) return;
    wchar_t* slash = wcsrchr(path, L'\\');
    /* The 20 reserves room for the 16 characters of "hmstat_calls.txt" plus its terminator. */
    if (!slash || (size_t)(slash + 1 - path) + 20 >= MAX_PATH * 2) return;
    wcscpy(slash + 1, L"hmstat_calls.txt");

    char line[1024];
    /* The thread id comes first, so the test can tell which thread made each call. */
    int used = snprintf(line, sizeof line, "%lu ", (unsigned long)GetCurrentThreadId());
    va_list args;
    va_start(args, format);
    /* The − 2 keeps room in the line for the newline appended below and its terminator. */
    used += vsnprintf(line + used, sizeof line - used - 2, format, args);
    va_end(args);
    strcat(line, "\n");

    /* The file is reopened for every line with FILE_APPEND_DATA, so each write goes to the current
       end of the file. Shared read and write access lets other openers use it too. */
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    /* Closing right after each write leaves the file complete even if the process is ended
       mid-scenario. */
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(file);
}

/* Gives `fallback` when the variable is unset (n is 0) or too long for 32 bytes (n is then the
   size needed). atoi turns non-numeric text into 0, so "300" gives 300. */
static int EnvNumber(const char* name, int fallback) {
    char value[32];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return (n > 0 && n < sizeof value) ? atoi(value) : fallback;
}

#define EXPORT __declspec(dllexport)

/* 1 */ EXPORT int __stdcall stat_init(void) {
    Record("stat_init");
    /* Answers 1 unless the environment says otherwise. The test also passes 256 and 257 here to
       check how the caller reads the result. */
    return EnvNumber("RAVLO_HMSTAT_INIT_RESULT", 1);
}
#ifndef HALF_EXPORTS
/* 2 */ EXPORT int __stdcall stat_proxy(const char* host, int port) {
    Record("stat_proxy %s %d", host ? host : "(null)", port);
    return 1;
}
#endif
/* 3 */ EXPORT int __stdcall stat_dispatch_addr(const char* host, int port) {
    Record("stat_dispatch_addr %s %d", host ? host : "(null)", port);
    return 1;
}
#ifndef HALF_EXPORTS
/* 4 */ EXPORT int __stdcall stat_online_addr(const char* host, int port) {
    Record("stat_online_addr %s %d", host ? host : "(null)", port);
    return 1;
}
#endif
/* 5 */ EXPORT int __stdcall stat_action_addr(const char* host, int port) {
    Record("stat_action_addr %s %d", host ? host : "(null)", port);
    return 1;
}
#ifndef HALF_EXPORTS
/* 6 */ EXPORT int __stdcall stat_install_addr(const char* host, int port) {
    Record("stat_install_addr %s %d", host ? host : "(null)", port);
    return 1;
}
#endif
/* 7 */ EXPORT int __stdcall stat_loginout_addr(const char* host, int port) {
    Record("stat_loginout_addr %s %d", host ? host : "(null)", port);
    return 1;
}
#ifndef HALF_EXPORTS
/* 8 */ EXPORT int __stdcall stat_unionid(unsigned slot) {
    Record("stat_unionid %u", slot);
    return 1;
}
#endif
/* 9 */ EXPORT int __stdcall stat_appid(unsigned slot) {
    Record("stat_appid %u", slot);
    return 1;
}
#ifndef HALF_EXPORTS
/* 10 */ EXPORT int __stdcall stat_level(int level) {
    Record("stat_level %d", level);
    return 1;
}
#endif
/* 11 */ EXPORT int __stdcall stat_version(const char* text) {
    Record("stat_version %s", text ? text : "(null)");
    return 1;
}
#ifndef HALF_EXPORTS
/* 12 */ EXPORT int __stdcall stat_version_ex(unsigned a, unsigned b, unsigned c, unsigned d) {
    Record("stat_version_ex %u %u %u %u", a, b, c, d);
    return 1;
}
#endif
/* 13 */ EXPORT int __stdcall stat_online(void) {
    Record("stat_online");
    return 1;
}
#ifndef HALF_EXPORTS
/* 14 */ EXPORT int __stdcall stat_offline(void) {
    Record("stat_offline");
    return 1;
}
#endif
/* 15 */ EXPORT int __stdcall stat_action(unsigned id) {
    Record("stat_action %u", id);
    return 1;
}
#ifndef HALF_EXPORTS
/* 16 */ EXPORT int __stdcall stat_mutilaction(const unsigned* ids, int count, unsigned flags) {
    char list[256] = "";
    /* At most 16 ids are listed. Each piece is at most 11 characters (",4294967295"), so the list
       needs at most 176 of its 256 bytes. */
    for (int i = 0; ids && i < count && i < 16; ++i) {
        char one[16];
        snprintf(one, sizeof one, i ? ",%u" : "%u", ids[i]);
        strcat(list, one);
    }
    Record("stat_mutilaction begins %s %d %u", list, count, flags);
    /* OpenEventA gives NULL when no process has created the event, and then the signal is skipped. */
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, "RavloHmstatActionStarted");
    if (started) {
        SetEvent(started);
        CloseHandle(started);
    }
    /* The default of 0 means no delay. */
    int ms = EnvNumber("RAVLO_HMSTAT_ACTION_MS", 0);
    if (ms > 0) Sleep((DWORD)ms);
    Record("stat_mutilaction ends %s", list);
    /* Released once per call, so a waiter can count finished actions. */
    HANDLE ended = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "RavloHmstatActionEnded");
    if (ended) {
        ReleaseSemaphore(ended, 1, NULL);
        CloseHandle(ended);
    }
    return 1;
}
#endif
/* 17 */ EXPORT int __stdcall stat_install(int kind) {
    Record("stat_install %d", kind);
    return 1;
}
#ifndef HALF_EXPORTS
/* 18 */ EXPORT int __stdcall stat_close(int n) {
    Record("stat_close %d", n);
    return 1;
}
#endif
/* 19 */ EXPORT int __stdcall stat_app_install(void) {
    Record("stat_app_install");
    return 1;
}
#ifndef HALF_EXPORTS
/* 20 */ EXPORT int __stdcall stat_http_post(const char* url, const char* body, int length, int wait) {
    /* Only the body's length is recorded, not its content. */
    Record("stat_http_post %s %d %d", url ? url : "(null)", length, wait);
    (void)body;
    return 1;
}
#endif
