/*
 * Reads the two payload files beside the uninstaller into memory and checks them in the script
 * engine's Lua state. Reading stops at the first unusable file, which is recorded in a
 * PayloadFault. PayloadLoads compiles both chunks without running them, and ProductNameFromConfig
 * runs the configuration to read the product name. The engine functions hold the engine's lock and
 * leave the Lua stack as they found it.
 */
#include "app/uninstall/uninstall_payload.h"

#include <windows.h>

#include <lua.hpp>

#include "common/disk_item.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "script/script_engine.h"

namespace {

// At 16 MiB, the size always fits the DWORD passed to ReadFile and the std::string allocation.
constexpr LONGLONG kMaxChunkBytes = 16 * 1024 * 1024;

std::optional<std::string> ReadChunkFile(const std::wstring& path, std::wstring& reason) {
    DWORD error = 0;
    const ravlo::DiskItem kind = ravlo::KindOfItem(path, error);
    // KindOfItem's error separates a missing file or folder from one that exists but cannot be
    // opened.
    if (kind == ravlo::DiskItem::Unopenable) {
        reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? L"missing" : L"cannot be opened";
        return std::nullopt;
    }
    if (kind != ravlo::DiskItem::File) {
        reason = L"not a file on a disk";
        return std::nullopt;
    }
    ravlo::unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        reason = L"cannot be read";
        return std::nullopt;
    }
    if (size.QuadPart == 0 || size.QuadPart > kMaxChunkBytes) {
        reason = size.QuadPart == 0 ? L"empty" : L"too large";
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // A short read counts as a failure, so a file that shrank after its size was taken is never
    // returned truncated.
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        reason = L"cannot be read";
        return std::nullopt;
    }
    return bytes;
}

bool ReadInto(UninstallChunk& chunk, PayloadFault& fault) {
    std::wstring reason;
    std::optional<std::string> bytes = ReadChunkFile(chunk.path, reason);
    if (!bytes) {
        fault = {chunk.path, reason};
        return false;
    }
    chunk.bytes = std::move(*bytes);
    return true;
}

bool ChunkLoads(lua_State* L, const UninstallChunk& chunk, PayloadFault& fault) {
    // luaL_loadbuffer pushes either the compiled function or an error message. Either way exactly
    // one value is popped, so the stack is unchanged.
    if (luaL_loadbuffer(L, chunk.bytes.data(), chunk.bytes.size(), chunk.name) == LUA_OK) {
        lua_pop(L, 1);
        return true;
    }
    fault = {chunk.path, L"damaged: " + ravlo::Utf8ToWide(lua_tostring(L, -1))};
    lua_pop(L, 1);
    return false;
}

std::wstring GlobalText(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    std::wstring text = lua_type(L, -1) == LUA_TSTRING ? ravlo::Utf8ToWide(lua_tostring(L, -1)) : std::wstring();
    lua_pop(L, 1);
    return text;
}

}  // namespace

std::optional<UninstallPayload> ReadUninstallPayload(const std::wstring& folder, PayloadFault& fault) {
    // ReadInto fills the empty bytes in order, so a missing configuration is reported before the
    // script is looked at.
    UninstallPayload payload{{"Uninst.dar0", folder + L"\\Uninst.dar0", {}},
                             {"Uninst.dar1", folder + L"\\Uninst.dar1", {}}};
    if (!ReadInto(payload.config, fault) || !ReadInto(payload.script, fault)) return std::nullopt;
    return payload;
}

bool PayloadLoads(VellScriptEngine& engine, const UninstallPayload& payload, PayloadFault& fault) {
    const VellScriptEngine::Lock lock = engine.LockState();
    return ChunkLoads(engine.State(), payload.config, fault) && ChunkLoads(engine.State(), payload.script, fault);
}

std::optional<std::wstring> ProductNameFromConfig(VellScriptEngine& engine, const UninstallChunk& config,
                                                  PayloadFault& fault) {
    const VellScriptEngine::Lock lock = engine.LockState();
    lua_State* L = engine.State();
    // Saved so that lua_settop can drop the error message on failure and restore the same stack on
    // success.
    const int top = lua_gettop(L);
    // Not the engine's error report: this process only reads the name for its question, and a
    // configuration that cannot run means a damaged payload, which ends with its own message.
    if (luaL_loadbuffer(L, config.bytes.data(), config.bytes.size(), config.name) != LUA_OK ||
        lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fault = {config.path, L"damaged: " + ravlo::Utf8ToWide(lua_tostring(L, -1))};
        lua_settop(L, top);
        return std::nullopt;
    }
    std::wstring name = GlobalText(L, "global_product_name");
    // A non-string global counts as empty; for example, global_product_name = 42 falls back to the
    // inner name.
    if (name.empty()) name = GlobalText(L, "global_product_name_inner");
    lua_settop(L, top);
    if (name.empty()) return std::nullopt;
    return name;
}
