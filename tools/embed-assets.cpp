// Build-time generator: compresses every listed file below ROOT with brotli and writes the C++ source of the
// embedded asset table (config/asset_table.h), with a perfect-hash index over the keys.
//
//   quillo_embed_assets OUTPUT.cpp ROOT LIST WEB_APP_ORIGIN
//
// LIST names one file per line (absolute, below ROOT). A file's key is "/" + its path below ROOT.
// Every "@QUILLO_WEB_APP_ORIGIN@" in a file becomes WEB_APP_ORIGIN, so a page opens the web app that the
// build is configured for.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_hash.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOriginMarker = "@QUILLO_WEB_APP_ORIGIN@";

struct Asset {
  std::string key;
  std::vector<unsigned char> compressed;
  size_t decoded_size = 0;
};

std::optional<std::vector<unsigned char>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The origin lands inside a script's string literal: only the characters of "https://host[:port]".
bool is_plain_origin(std::string_view origin) {
  return origin.starts_with("https://") && origin.size() > std::string_view("https://").size() &&
         std::all_of(origin.begin(), origin.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                  c == '/';
         });
}

void fill_in_origin(std::vector<unsigned char>& bytes, std::string_view origin) {
  const std::string_view marker = kOriginMarker;
  std::vector<unsigned char> out;
  out.reserve(bytes.size());
  auto from = bytes.begin();
  for (auto at = std::search(from, bytes.end(), marker.begin(), marker.end()); at != bytes.end();
       at = std::search(from, bytes.end(), marker.begin(), marker.end())) {
    out.insert(out.end(), from, at);
    out.insert(out.end(), origin.begin(), origin.end());
    from = at + static_cast<std::ptrdiff_t>(marker.size());
  }
  out.insert(out.end(), from, bytes.end());
  bytes = std::move(out);
}

// The stream is decoded again here so that a table that would not serve its files unchanged never gets built.
std::optional<std::vector<unsigned char>> compress(const std::vector<unsigned char>& input) {
  size_t size = std::max<size_t>(BrotliEncoderMaxCompressedSize(input.size()), 64);
  std::vector<unsigned char> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             input.data(), &size, out.data()))
    return std::nullopt;
  out.resize(size);

  std::vector<unsigned char> check(input.size() + 1);
  size_t decoded = check.size();
  if (BrotliDecoderDecompress(out.size(), out.data(), &decoded, check.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != input.size() || !std::equal(input.begin(), input.end(), check.begin()))
    return std::nullopt;
  return out;
}

// The smallest power-of-two slot count (at least twice the keys) and seed that put every key in its own slot.
bool find_perfect_hash(const std::vector<Asset>& assets, uint32_t& seed, std::vector<uint16_t>& slots) {
  size_t count = 1;
  while (count < 2 * assets.size())
    count *= 2;
  for (; count <= (size_t{1} << 20); count *= 2) {
    for (uint32_t candidate = 0; candidate < 1'000'000; ++candidate) {
      std::vector<uint16_t> table(count, 0);
      bool collided = false;
      for (size_t i = 0; i < assets.size() && !collided; ++i) {
        uint16_t& slot = table[quillo::asset_key_hash(assets[i].key, candidate) & (count - 1)];
        collided = slot != 0;
        slot = static_cast<uint16_t>(i + 1);
      }
      if (!collided) {
        seed = candidate;
        slots = std::move(table);
        return true;
      }
    }
  }
  return false;
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<Asset>& assets, uint32_t seed, const std::vector<uint16_t>& slots) {
  std::ostringstream out;
  out << "// Generated from the files under ui/ when the executable is built; do not edit.\n"
      << "#include \"config/asset_table.h\"\n\n"
      << "namespace quillo::asset_table {\n"
      << "namespace {\n\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].decoded_size << " bytes\n"
        << "constexpr unsigned char kAsset" << i << "[] = {";
    for (size_t b = 0; b < assets[i].compressed.size(); ++b)
      out << (b % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(assets[i].compressed[b]) << ",";
    out << "\n};\n\n";
  }
  if (!assets.empty()) {
    out << "constexpr Entry kEntries[] = {\n";
    for (size_t i = 0; i < assets.size(); ++i)
      out << "    {" << cpp_string(assets[i].key) << ", kAsset" << i << ", " << assets[i].decoded_size
          << "},\n";
    out << "};\n\n";
  }
  out << "constexpr uint16_t kSlots[" << slots.size() << "] = {";
  for (size_t i = 0; i < slots.size(); ++i)
    out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
  out << "\n};\n\n"
      << "}  // namespace\n\n"
      << "std::span<const Entry> entries() { return " << (assets.empty() ? "{}" : "kEntries") << "; }\n"
      << "std::span<const uint16_t> slots() { return kSlots; }\n"
      << "uint32_t hash_seed() { return " << seed << "u; }\n\n"
      << "}  // namespace quillo::asset_table\n";
  return out.str();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "quillo_embed_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: quillo_embed_assets OUTPUT.cpp ROOT LIST WEB_APP_ORIGIN");
  const fs::path output = argv[1];
  const fs::path root = fs::weakly_canonical(argv[2]);
  const std::string_view origin = argv[4];
  if (!is_plain_origin(origin)) return fail(std::string(origin) + ": not an https origin");

  std::ifstream list(argv[3]);
  if (!list) return fail(std::string(argv[3]) + ": cannot read");
  std::vector<Asset> assets;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const fs::path file = fs::weakly_canonical(line);
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return fail(line + ": not below " + root.string());
    auto bytes = read_file(file);
    if (!bytes) return fail(line + ": cannot read");
    fill_in_origin(*bytes, origin);
    auto compressed = compress(*bytes);
    if (!compressed) return fail(line + ": brotli compression failed");
    assets.push_back({"/" + relative.generic_string(), std::move(*compressed), bytes->size()});
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  if (std::adjacent_find(assets.begin(), assets.end(),
                         [](const Asset& a, const Asset& b) { return a.key == b.key; }) != assets.end())
    return fail("a file is listed twice");
  if (assets.size() >= 0xFFFF) return fail("too many files");

  uint32_t seed = 0;
  std::vector<uint16_t> slots;
  if (!find_perfect_hash(assets, seed, slots)) return fail("no perfect hash found");

  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << generate(assets, seed, slots);
  file.close();
  if (!file) return fail(output.string() + ": cannot write");
  return 0;
}
