#pragma once
// The application's own origin: which URIs belong to it and what it serves.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_asset.hpp"

namespace tollvane::shell {

inline constexpr std::string_view kScheme = "tollvane";
inline constexpr std::string_view kOrigin = "tollvane://app/";
inline constexpr std::string_view kStartPage = "tollvane://app/index.html";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Whether `uri` lies inside our origin. A null or empty URI does not.
[[nodiscard]] bool is_app_uri(std::string_view uri);

// The asset path a URI asks for ("/index.html"), without query or fragment;
// nothing for a URI outside our origin.
[[nodiscard]] std::optional<std::string> asset_path_of(std::string_view uri);

// The asset stored under `path` in `assets`, or null.
[[nodiscard]] const EmbeddedAsset* find_asset(std::string_view path,
                                              std::span<const EmbeddedAsset> assets);

// The decompressed bytes, or nothing if the stored data does not decode to
// exactly the recorded size.
[[nodiscard]] std::optional<std::vector<unsigned char>> decompress(const EmbeddedAsset& asset);

}  // namespace tollvane::shell
