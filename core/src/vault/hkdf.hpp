#pragma once

#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace tollvane::vault {

// HKDF with SHA-256 (extract then expand) writing out.size() bytes.
[[nodiscard]] Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm,
                                       std::span<const std::uint8_t> salt,
                                       std::span<const std::uint8_t> info,
                                       std::span<std::uint8_t> out);

}  // namespace tollvane::vault
