// The extraction's trace lines name the host function the scripts call.
#pragma once

namespace ravlo {

constexpr wchar_t kUnCompressName[] = L"Lua_UnCompress7z";

}  // namespace ravlo
