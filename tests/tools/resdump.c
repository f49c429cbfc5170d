/* resdump: lists an executable's resources the way Windows sees them.
 *
 *   resdump EXE [--save DIR]
 *
 * Prints, in ASCII/UTF-8:
 *   res TYPE NAME LANG SIZE FNV1A RVA one per entry (ids as #N, LANG as 4 hex digits, the
 *                                     checksum and the data's address in the image in hex);
 *                                     "res TYPE NAME LANG missing" when the enumerated entry
 *                                     cannot be found again by FindResourceExW (a badly
 *                                     sorted directory breaks the loader's binary search)
 *   version fixed file=A.B.C.D product=A.B.C.D
 *   version string LANGCP KEY=VALUE   for each translation listed in VarFileInfo
 *   checksum header=X computed=X      the PE checksum field and MapFileAndCheckSumW's sum
 * With --save, each entry's bytes are written to DIR/TYPE.NAME.LANG.bin (characters other
 * than letters, digits, '#', '.', '_' and '-' replaced by '_'). Exit status 1 on any failure.
 */
#include <windows.h>
#include <imagehlp.h>
#include <stdio.h>
#include <wchar.h>

static HMODULE module;
static const wchar_t *save_dir;
static int failed;

static void print_utf8(const wchar_t *text)
{
    char buf[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, NULL, NULL);
    fputs(n > 0 ? buf : "?", stdout);
}

/* A type or name as text: "#123" for ids, the string itself otherwise. */
static void key_text(LPCWSTR key, wchar_t *out, size_t size)
{
    if (IS_INTRESOURCE(key))
        swprintf(out, size, L"#%u", (unsigned)(ULONG_PTR)key);
    else
        swprintf(out, size, L"%ls", key);
}

static unsigned fnv1a(const unsigned char *data, DWORD size)
{
    unsigned hash = 2166136261u;
    for (DWORD i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

static void sanitize(wchar_t *s)
{
    for (; *s; s++)
        if (!iswalnum(*s) && *s != L'#' && *s != L'.' && *s != L'_' && *s != L'-')
            *s = L'_';
}

static void save(const wchar_t *type, const wchar_t *name, WORD lang, const void *data, DWORD size)
{
    wchar_t file[256], path[MAX_PATH + 300];
    swprintf(file, 256, L"%ls.%ls.%04x.bin", type, name, lang);
    sanitize(file);
    swprintf(path, sizeof path / sizeof *path, L"%ls\\%ls", save_dir, file);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data, size, &written, NULL) || written != size) {
        fprintf(stderr, "resdump: cannot write a saved resource (error %lu)\n", GetLastError());
        failed = 1;
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

static BOOL CALLBACK on_language(HMODULE m, LPCWSTR type, LPCWSTR name, WORD lang, LONG_PTR param)
{
    wchar_t type_text[128], name_text[128];
    key_text(type, type_text, 128);
    key_text(name, name_text, 128);
    fputs("res ", stdout);
    print_utf8(type_text);
    fputs(" ", stdout);
    print_utf8(name_text);
    printf(" %04x ", lang);

    HRSRC found = FindResourceExW(m, type, name, lang);
    HGLOBAL loaded = found ? LoadResource(m, found) : NULL;
    const unsigned char *data = loaded ? LockResource(loaded) : NULL;
    if (!data) {
        puts("missing");
        failed = 1;
        return TRUE;
    }
    DWORD size = SizeofResource(m, found);
    /* The handle of a module loaded as a data file carries flags in its low bits. */
    ULONG_PTR rva = (ULONG_PTR)data - ((ULONG_PTR)m & ~(ULONG_PTR)3);
    printf("%lu %08x %08lx\n", (unsigned long)size, fnv1a(data, size), (unsigned long)rva);
    if (save_dir)
        save(type_text, name_text, lang, data, size);
    return TRUE;
}

static BOOL CALLBACK on_name(HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    EnumResourceLanguagesW(m, type, name, on_language, 0);
    return TRUE;
}

static BOOL CALLBACK on_type(HMODULE m, LPWSTR type, LONG_PTR param)
{
    EnumResourceNamesW(m, type, on_name, 0);
    return TRUE;
}

static void print_version(const wchar_t *path)
{
    static const wchar_t *const keys[] = {
        L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
        L"OriginalFilename", L"ProductName", L"ProductVersion", L"Comments",
    };
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) {
        puts("version none");
        return;
    }
    void *info = HeapAlloc(GetProcessHeap(), 0, size);
    VS_FIXEDFILEINFO *fixed;
    UINT len;
    if (!GetFileVersionInfoW(path, 0, size, info) || !VerQueryValueW(info, L"\\", (void **)&fixed, &len)) {
        puts("version unreadable");
        failed = 1;
        HeapFree(GetProcessHeap(), 0, info);
        return;
    }
    printf("version fixed file=%lu.%lu.%lu.%lu product=%lu.%lu.%lu.%lu\n",
           fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff,
           fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xffff,
           fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xffff);

    WORD *translations;
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translations, &len))
        len = 0;
    for (UINT t = 0; t + 1 < len / sizeof(WORD); t += 2) {
        for (size_t k = 0; k < sizeof keys / sizeof *keys; k++) {
            wchar_t query[128];
            wchar_t *value;
            UINT chars;
            swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[t], translations[t + 1], keys[k]);
            if (!VerQueryValueW(info, query, (void **)&value, &chars))
                continue;
            printf("version string %04x%04x ", translations[t], translations[t + 1]);
            print_utf8(keys[k]);
            fputs("=", stdout);
            print_utf8(value);
            fputs("\n", stdout);
        }
    }
    HeapFree(GetProcessHeap(), 0, info);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2 && !(argc == 4 && wcscmp(argv[2], L"--save") == 0)) {
        fputs("usage: resdump EXE [--save DIR]\n", stderr);
        return 2;
    }
    const wchar_t *path = argv[1];
    if (argc == 4)
        save_dir = argv[3];
    module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        fprintf(stderr, "resdump: cannot load the file (error %lu)\n", GetLastError());
        return 1;
    }
    if (!EnumResourceTypesW(module, on_type, 0)) {
        fprintf(stderr, "resdump: cannot enumerate resources (error %lu)\n", GetLastError());
        failed = 1;
    }
    FreeLibrary(module);
    print_version(path);

    DWORD header_sum = 0, computed_sum = 0;
    DWORD status = MapFileAndCheckSumW(path, &header_sum, &computed_sum);
    if (status != CHECKSUM_SUCCESS) {
        fprintf(stderr, "resdump: MapFileAndCheckSumW failed (%lu)\n", status);
        failed = 1;
    }
    printf("checksum header=%08lx computed=%08lx\n", header_sum, computed_sum);
    fflush(stdout);
    return failed;
}
