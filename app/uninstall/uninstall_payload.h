// The uninstall payload the installation wrote beside the product: Uninst.dar0 (the compiled
// configuration) and Uninst.dar1 (the compiled uninstall script).
#pragma once

#include <optional>
#include <string>

class VellScriptEngine;

struct UninstallChunk {
    const char* name;   // chunk name: "Uninst.dar0" or "Uninst.dar1"
    std::wstring path;  // the file it came from
    std::string bytes;
};

struct UninstallPayload {
    UninstallChunk config;
    UninstallChunk script;
};

// A payload that cannot be used: the file, and why.
struct PayloadFault {
    std::wstring path;
    std::wstring reason;  // short English text for the log and the trace
};

// Reads both files of `folder`. Each must be a file on a disk of at most 16 MiB (they are a few
// KiB; a device or a huge file is not ours). On failure `fault` names the first unusable file.
std::optional<UninstallPayload> ReadUninstallPayload(const std::wstring& folder, PayloadFault& fault);

// Compiles both chunks without running them. False, with `fault` filled, for the first that does
// not load (truncated, not Lua 5.2 bytecode of this build, a syntax error).
bool PayloadLoads(VellScriptEngine& engine, const UninstallPayload& payload, PayloadFault& fault);

// Runs the configuration chunk under a protected call that does not end the process, and reads
// the product's display name from it (global_product_name, else global_product_name_inner).
// Nothing when the chunk raises an error (reported in `fault`) or names no product.
std::optional<std::wstring> ProductNameFromConfig(VellScriptEngine& engine, const UninstallChunk& config,
                                                  PayloadFault& fault);
