#pragma once
// One interface file compiled into the executable, and the content type each
// file extension is served with.

#include <cstddef>
#include <span>
#include <string_view>

namespace tollvane::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

// The content type for a path's extension; files of other kinds are served as
// opaque bytes.
constexpr std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
  };
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto extension = name.substr(dot);
  for (const auto& kind : kinds) {
    if (kind.extension == extension) return kind.type;
  }
  return "application/octet-stream";
}

// Every file under ui/, sorted by path. Generated at build time.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace tollvane::shell
