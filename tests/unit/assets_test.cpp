/*
 * Checks the embedded frontend assets against the frontend directory on disk. Every file, with
 * this build's web app origin in place of the marker, must have its key, decode to identical bytes
 * and be served with the content type of its extension. Further tests cover request paths falling
 * back to .html, then the directory index, then the boot page. They also cover content types, the
 * hashed slot index of the asset table, and the Brotli decoder on intact and damaged streams.
 */
#include "config/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/asset_fallback.h"
#include "config/asset_hash.h"
#include "config/asset_table.h"
#include "config/brotli_decode.h"
#include "config/content_type.h"
#include "quillo_config.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The placeholder a frontend file carries wherever the build writes the web app origin.
constexpr std::string_view kOriginMarker = "@QUILLO_WEB_APP_ORIGIN@";

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The web app origin of this build where a page carries the marker.
Bytes with_origin(const Bytes& bytes) {
  std::string text = text_of(bytes);
  // The search resumes after the inserted origin, so an origin that itself contains the marker is
  // never rescanned.
  for (size_t at = text.find(kOriginMarker); at != std::string::npos;
       at = text.find(kOriginMarker, at + config::web_app_origin.size()))
    text.replace(at, kOriginMarker.size(), config::web_app_origin);
  return Bytes(text.begin(), text.end());
}

// Every file of the frontend directory as the build embeds it, by key: as it is on disk now, with the
// origin filled in; hidden files are not embedded.
std::map<std::string, Bytes> frontend_files() {
  const fs::path root = QUILLO_TEST_FRONTEND_DIR;
  std::map<std::string, Bytes> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const fs::path relative = item.path().lexically_relative(root);
    // A file is skipped when any part of its path starts with a dot, at any depth; for example,
    // ".cache/x.js".
    if (std::any_of(relative.begin(), relative.end(),
                    [](const fs::path& part) { return part.string().starts_with("."); }))
      continue;
    std::ifstream in(item.path(), std::ios::binary);
    // A key is "/" plus the path relative to the root with forward slashes; for example,
    // "/css/bar.css".
    files["/" + relative.generic_string()] = with_origin(Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

TEST(Assets, EveryFrontendFileIsEmbeddedAndServedUnchanged) {
  const auto files = frontend_files();
  ASSERT_FALSE(files.empty());
  // std::map iterates its keys in byte order, so this vector is already in the order the table
  // must have.
  std::vector<std::string> expected_keys;
  for (const auto& [key, bytes] : files)
    expected_keys.push_back(key);
  EXPECT_EQ(asset_keys(), expected_keys);  // table order is byte order of the keys

  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const auto decoded = get_asset(key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), bytes.size());
    EXPECT_TRUE(*decoded == bytes);

    const auto served = serve_asset(key);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->content_type, content_type_for(key));
    EXPECT_TRUE(served->bytes == bytes);

    // The table entry must record the decoded length, not the compressed one.
    const asset_table::Entry* entry = asset_table::find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->decoded_size, bytes.size());
  }
}

TEST(Assets, TheBootPageOpensTheWebAppOfThisBuild) {
  const auto boot = get_asset("/boot.js");
  ASSERT_TRUE(boot.has_value());
  const std::string script = text_of(*boot);
  // The origin must appear quoted and with a trailing slash, as a string literal in the script.
  EXPECT_NE(script.find("'" + std::string(config::web_app_origin) + "/'"), std::string::npos);
  for (const std::string& key : asset_keys())
    EXPECT_EQ(text_of(*get_asset(key)).find(kOriginMarker), std::string::npos) << key;
}

TEST(Assets, TheMascotIsA128PixelRgbaPng) {
  const auto png = get_asset("/bird.png");
  ASSERT_TRUE(png.has_value());
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk (4 bytes of length, 4 of type, 13
  // of data, 4 of CRC), so every read below stays in range.
  ASSERT_GT(png->size(), 33u);
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
  // Reads a big-endian 32-bit integer, the byte order PNG uses.
  const auto u32 = [&](size_t at) {
    return (uint32_t{(*png)[at]} << 24) | (uint32_t{(*png)[at + 1]} << 16) | (uint32_t{(*png)[at + 2]} << 8) |
           (*png)[at + 3];
  };
  EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
  EXPECT_EQ(u32(16), 128u);  // width
  EXPECT_EQ(u32(20), 128u);  // height
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 6);  // colour type: RGBA
  EXPECT_EQ(serve_asset("/bird.png")->content_type, "image/png");
}

TEST(Assets, OnlyExactKeysAreFound) {
  // Neither lookup folds case, trims a slash or strips a query, so each of these near misses of
  // "/bird.png" finds nothing.
  for (const char* key :
       {"", "/", "bird.png", "/bird.PNG", "/bird.pn", "/bird.png/", "/bird.png?x", "/nothing"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(get_asset(key).has_value());
    EXPECT_EQ(asset_table::find(key), nullptr);
  }
}

TEST(Assets, RequestPathsFallBackToHtmlThenDirectoryIndexThenTheBootPage) {
  const auto files = frontend_files();
  std::map<std::string, std::string> requests;  // path -> key that answers it
  for (const auto& [key, bytes] : files) {
    // Derives the expected answer for each page: "/notes/index.html" is requested as "/notes" and
    // "/about.html" as "/about". The root index skips the first branch, so "/index" maps to it.
    if (key.ends_with("/index.html") && key != "/index.html")
      requests[key.substr(0, key.size() - std::string_view("/index.html").size())] = key;
    else if (key.ends_with(".html"))
      requests[key.substr(0, key.size() - std::string_view(".html").size())] = key;
  }
  const bool has_boot_page = files.count("/index.html") > 0;
  if (has_boot_page) {
    for (const char* path : {"", "/", "/no/such/page", "/bird.png/", "/index"})
      requests.emplace(path, "/index.html");
  }
  for (const auto& [path, key] : requests) {
    SCOPED_TRACE("request " + path);
    if (files.count(path)) continue;  // a file of that very name answers first
    const auto served = serve_asset(path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(served->bytes == files.at(key));
  }
  // Without a boot page, an unknown path has nothing left to fall back to.
  if (!has_boot_page) {
    EXPECT_FALSE(serve_asset("/no/such/page").has_value());
  }
}

TEST(AssetFallback, TriesThePathThenHtmlThenIndexThenTheBootPage) {
  const std::set<std::string> keys = {
      "/a", "/a.html", "/a/index.html", "/b.html", "/b/index.html", "/c/index.html", "/index.html"};
  const auto exists = [&](std::string_view key) { return keys.count(std::string(key)) > 0; };
  // In this key set "/b" has both "/b.html" and "/b/index.html" and resolves to the .html one.
  // "/c/", with its trailing slash, does not reach "/c/index.html" and falls to the boot page.
  const std::pair<const char*, const char*> cases[] = {
      {"/a", "/a"},           {"/b", "/b.html"},      {"/c", "/c/index.html"},
      {"/d", "/index.html"},  {"", "/index.html"},    {"/", "/index.html"},
      {"/c/", "/index.html"}, {"/b.html", "/b.html"}, {"/index.html", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve_asset_key(path, exists), std::optional<std::string>(key));
  }
  // When no key exists, not even the boot page, resolution gives none.
  EXPECT_EQ(resolve_asset_key("/a", [](std::string_view) { return false; }), std::nullopt);
}

TEST(ContentType, FollowsTheFileExtension) {
  // Matching ignores case, as "/BIRD.PNG" shows. Only the last part's extension counts:
  // "/dir.d/file" has none and gets octet-stream, as unknown extensions do.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/boot.js", "text/javascript; charset=utf-8"},
      {"/bar.css", "text/css; charset=utf-8"},
      {"/data.json", "application/json; charset=utf-8"},
      {"/logo.svg", "image/svg+xml; charset=utf-8"},
      {"/bird.png", "image/png"},
      {"/BIRD.PNG", "image/png"},
      {"/photo.jpeg", "image/jpeg"},
      {"/font.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.unknownext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(content_type_for(key), type);
  }
}

TEST(AssetTable, EveryKeyHasASlotOfItsOwn) {
  const auto entries = asset_table::entries();
  const auto slots = asset_table::slots();
  ASSERT_FALSE(slots.empty());
  // The slot is the hash masked with size - 1, which reaches every slot only when the size is a
  // power of two.
  EXPECT_EQ(slots.size() & (slots.size() - 1), 0u);  // a power of two
  // Slots hold the entry index plus one, with zero meaning empty, so the count of nonzero slots
  // must equal the count of entries.
  EXPECT_EQ(static_cast<size_t>(std::count_if(slots.begin(), slots.end(), [](uint16_t s) { return s != 0; })),
            entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(std::string(entries[i].key));
    // Every key must sit at its own hashed slot. For example, with 8 slots and a hash of 13, the
    // slot is 13 & 7 = 5, and it must hold i + 1.
    EXPECT_EQ(slots[asset_key_hash(entries[i].key, asset_table::hash_seed()) & (slots.size() - 1)], i + 1);
    EXPECT_EQ(asset_table::find(entries[i].key), &entries[i]);
  }
}

TEST(BrotliDecode, EveryStoredStreamDecodesExactlyToItsSizeAndEndsAtItsLastByte) {
  for (const auto& entry : asset_table::entries()) {
    SCOPED_TRACE(std::string(entry.key));
    const auto decoded = brotli_decode(entry.compressed);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), entry.decoded_size);
  }
}

TEST(BrotliDecode, ADamagedStreamGivesNone) {
  const asset_table::Entry* entry = asset_table::find("/bird.png");
  ASSERT_NE(entry, nullptr);
  const Bytes stream(entry->compressed.begin(), entry->compressed.end());

  // A dropped last byte, one extra byte after the end, empty input and plain text must each give
  // none rather than partial output.
  const Bytes truncated(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(brotli_decode(truncated).has_value());

  Bytes trailing = stream;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing).has_value());

  EXPECT_FALSE(brotli_decode({}).has_value());
  const std::string not_brotli = "<!doctype html><html></html>";
  EXPECT_FALSE(
      brotli_decode(std::span(reinterpret_cast<const unsigned char*>(not_brotli.data()), not_brotli.size()))
          .has_value());
}

}  // namespace
}  // namespace quillo
