/*
 * Checks how the window finds, decompresses and labels its built-in UI files, which URIs count as
 * its own, and how a message from the page becomes a command. The asset tests hold the embedded
 * table against the UI directory on disk, in both directions, and then feed damaged copies to the
 * decompressor. The origin tests follow a URI from the ownership check to an asset path and on to
 * the lookup. The bridge tests cover the decoding of a request and the exact error text for each
 * kind of malformed one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets.hpp"
#include "bridge_request.hpp"

namespace tollvane::shell {
namespace {

namespace fs = std::filesystem;

// Opened as binary so that no byte is translated. A file that cannot be opened gives an empty
// vector and no error.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryUiFileIsServedWithItsExactBytes) {
  const fs::path root = TOLLVANE_UI_DIR;
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The walk also yields directories, which have no asset of their own.
    if (!entry.is_regular_file()) continue;
    // Rebuilds the path a page would ask for: <root>/fonts/a.woff2 becomes "/fonts/a.woff2".
    // generic_string() keeps the separators as forward slashes.
    const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
    on_disk.insert(path);
    const EmbeddedAsset* asset = find_asset(path, embedded_assets());
    // Must stop the test here, as the lines below read through the pointer.
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->content_type, content_type_for(path)) << path;
    const auto body = decompress(*asset);
    ASSERT_TRUE(body.has_value()) << path;
    EXPECT_EQ(*body, read_file(entry.path())) << path;
  }
  // The loop above proves that each file on disk is embedded. Comparing the two sets proves the
  // reverse, so a file deleted from the directory but still embedded fails here.
  std::set<std::string> embedded;
  for (const auto& asset : embedded_assets()) embedded.insert(std::string(asset.path));
  EXPECT_EQ(embedded, on_disk);
  // Without this an empty directory and an empty table would agree and the test would pass.
  EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(EmbeddedAssets, DamagedDataIsNotServed) {
  const EmbeddedAsset* index = find_asset("/index.html", embedded_assets());
  ASSERT_NE(index, nullptr);

  EmbeddedAsset wrong_size = *index;
  // The recorded size must match what comes out exactly. It is tried one too large and then, after
  // taking off 2, one too small.
  wrong_size.size += 1;
  EXPECT_FALSE(decompress(wrong_size).has_value());
  wrong_size.size -= 2;
  EXPECT_FALSE(decompress(wrong_size).has_value());

  std::vector<unsigned char> bytes(index->brotli.begin(), index->brotli.end());
  // Half of a valid stream, with the recorded size left at the full value: the start decodes, but
  // the end is missing.
  bytes.resize(bytes.size() / 2);
  EmbeddedAsset truncated = *index;
  truncated.brotli = bytes;
  EXPECT_FALSE(decompress(truncated).has_value());

  // 64 bytes of 0xff stand for data that was never a compressed page.
  const std::vector<unsigned char> garbage(64, 0xff);
  EmbeddedAsset noise = *index;
  noise.brotli = garbage;
  EXPECT_FALSE(decompress(noise).has_value());
}

TEST(ContentTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only what follows the last dot of the file name counts, in lower case. So "/archive.html.gz"
  // is not HTML, the dot in the directory "/vendor.d/" gives LICENSE no type, and ".HTML" is
  // unknown. All of these fall back to application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/vendor/qrcode.js", "text/javascript; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/brand/logo-mark.png", "image/png"},
      {"/fonts/inter-latin.woff2", "font/woff2"},
      {"/fonts/labs-amiga.woff", "font/woff"},
      {"/fonts/roboto-mono.ttf", "font/ttf"},
      {"/brand/mark.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/LICENSE", "application/octet-stream"},
      {"/vendor.d/LICENSE", "application/octet-stream"},
      {"/archive.html.gz", "application/octet-stream"},
      {"/x.HTML", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(Origin, OnlyOurOwnUrisBelongToIt) {
  struct Case {
    const char* uri;
    bool ours;
  };
  const Case cases[] = {
      {"tollvane://app/index.html", true},
      {"tollvane://app/", true},
      {"tollvane://app/fonts/a.woff2?v=1#x", true},
      {"tollvane://app", false},
      {"tollvane://app.example/index.html", false},
      {"tollvane://app@evil/index.html", false},
      {"tollvane://other/index.html", false},
      {"TOLLVANE://app/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

TEST(Origin, AssetPathLeavesOutQueryAndFragment) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // The path ends at the first ? or #. "/" stays "/" and is not turned into an index page, and a
  // URI of another origin gives no path at all.
  const Case cases[] = {
      {"tollvane://app/index.html", "/index.html"},
      {"tollvane://app/vendor/qrcode.js", "/vendor/qrcode.js"},
      {"tollvane://app/style.css?v=2", "/style.css"},
      {"tollvane://app/index.html#top", "/index.html"},
      {"tollvane://app/", "/"},
      {"tollvane://elsewhere/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_of(c.uri), c.path) << c.uri;
}

TEST(Origin, UnknownPathsFindNoAsset) {
  // The lookup is an exact comparison: it does not add a leading slash, ignore case or resolve "."
  // and "..", so a near miss finds nothing.
  for (const char* path :
       {"/", "", "/missing.html", "index.html", "/INDEX.HTML", "/./index.html", "/../index.html"}) {
    EXPECT_EQ(find_asset(path, embedded_assets()), nullptr) << path;
  }
}

TEST(BridgeRequest, DecodesCommandAndArguments) {
  auto with_args =
      decode_bridge_request(R"({"cmd":"rename_account","args":{"index":0,"name":"A"}})");
  ASSERT_TRUE(with_args.has_value()) << with_args.error().message();
  EXPECT_EQ(with_args->command, "rename_account");
  EXPECT_EQ(with_args->args, tollvane::Json::parse(R"({"index":0,"name":"A"})"));

  // Arguments may be left out. They then arrive as an empty object, so a command handler need not
  // tell the two cases apart.
  auto without_args = decode_bridge_request(R"({"cmd":"get_status"})");
  ASSERT_TRUE(without_args.has_value());
  EXPECT_EQ(without_args->command, "get_status");
  EXPECT_TRUE(without_args->args.is_object());
  EXPECT_TRUE(without_args->args.empty());
}

TEST(BridgeRequest, RejectsMalformedMessages) {
  struct Case {
    const char* json;
    const char* error;
  };
  const char* not_object = "bridge: a request must be an object with \"cmd\" and \"args\"";
  const char* bad_cmd = "bridge: \"cmd\" must be a command name";
  const char* bad_args = "bridge: \"args\" must be an object";
  // The checks run in this order: the whole message, then "cmd", then "args". Text that does not
  // parse counts as not being an object. An "args" that is there but null is refused, although a
  // missing one is accepted.
  const Case cases[] = {
      {"", not_object},
      {"null", not_object},
      {"\"get_status\"", not_object},
      {"[\"get_status\"]", not_object},
      {"{\"cmd\":", not_object},
      {"{}", bad_cmd},
      {R"({"args":{}})", bad_cmd},
      {R"({"cmd":null})", bad_cmd},
      {R"({"cmd":7,"args":{}})", bad_cmd},
      {R"({"cmd":["get_status"]})", bad_cmd},
      {R"({"cmd":"get_status","args":null})", bad_args},
      {R"({"cmd":"get_status","args":[]})", bad_args},
      {R"({"cmd":"unlock","args":"hunter2"})", bad_args},
  };
  for (const auto& c : cases) {
    auto request = decode_bridge_request(c.json);
    // Must stop the test, since error() may only be asked of a failed result. The messages are
    // fixed texts, so nothing from the request, such as the "hunter2" above, is repeated in them.
    ASSERT_FALSE(request.has_value()) << c.json;
    EXPECT_EQ(request.error().message(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace tollvane::shell
