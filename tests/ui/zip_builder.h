// ZIP archives made in memory for the package tests, with the faults a damaged package has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravlo::ui::test {

struct ZipEntry {
    ZipEntry(std::string name_, std::string data_, bool deflate_ = true, uint16_t flags_ = 0, bool wrongCrc_ = false,
             std::optional<uint32_t> claimedSize_ = std::nullopt)
        : name(std::move(name_)), data(std::move(data_)), deflate(deflate_), flags(flags_), wrongCrc(wrongCrc_),
          claimedSize(claimedSize_) {}
    std::string name;  // as stored (UTF-8 unless the test says otherwise)
    std::string data;
    bool deflate;                          // deflated, else stored
    uint16_t flags;                        // general purpose bits (bit 0: encrypted, bit 11: UTF-8)
    bool wrongCrc;                         // store a CRC that does not match the data
    std::optional<uint32_t> claimedSize;   // uncompressed size written in the headers
};

std::string MakeZip(const std::vector<ZipEntry>& entries);

}  // namespace ravlo::ui::test
