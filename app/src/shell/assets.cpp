/*
 * Maps a URI of the application's origin to an embedded asset and unpacks it, reporting failures
 * as an empty result or null.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace tollvane::shell {

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kOrigin);
}

std::optional<std::string> asset_path_of(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  // Keeps the origin's final slash: the origin has 15 characters, so cutting at 14 leaves
  // "/index.html".
  std::string_view path = uri.substr(kOrigin.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

const EmbeddedAsset* find_asset(std::string_view path, std::span<const EmbeddedAsset> assets) {
  const auto it = std::ranges::find(assets, path, &EmbeddedAsset::path);
  return it == assets.end() ? nullptr : &*it;
}

std::optional<std::vector<unsigned char>> decompress(const EmbeddedAsset& asset) {
  std::vector<unsigned char> out(asset.size);
  // Goes in as the room available and comes back as the bytes written, which exposes a stream
  // shorter than recorded.
  std::size_t decoded = out.size();
  // A stream longer than recorded fails for lack of room.
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tollvane::shell
