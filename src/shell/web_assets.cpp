#include "shell/web_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace pelvarok::shell {

const WebAsset* find_asset(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.files.begin(), table.files.end(), key,
                             [](const WebAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.files.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> decompress_asset(const WebAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  // One extra byte of room would hide a stream longer than recorded, so the
  // size is checked exactly: the table is generated, a mismatch is damage.
  const auto rc = BrotliDecoderDecompress(asset.brotli.size(),
                                          reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                          &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

std::vector<std::string_view> script_hashes_for(const AssetTable& table, std::string_view key) {
  std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
  for (const auto& entry : table.inline_hashes) {
    if (entry.key == key) out.insert(out.end(), entry.hashes.begin(), entry.hashes.end());
  }
  return out;
}

}  // namespace pelvarok::shell
