/*
 * Finds embedded, brotli-compressed web files by path and hands them out decompressed with a
 * content type. A request goes through resolve() to a stored entry, then through
 * brotli_decompress() and content_type_for(). The script hashes are taken over decompressed bytes
 * as well, because a browser compares them with what it receives. Nothing is cached, so each call
 * decompresses again.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

namespace kelm::config {

AssetTable::AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

const EmbeddedFile* AssetTable::find(std::string_view path) const {
  // A linear scan: with duplicate paths the first entry wins.
  for (const EmbeddedFile& file : files_) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

const EmbeddedFile* AssetTable::resolve(std::string_view path) const {
  const std::string base(path);
  // For "/about" the chain is "/about", "/about.html", "/about/index.html", "/index.html", so an
  // unknown path still gets the page.
  const std::array<std::string, 4> chain = {base, base + ".html", base + "/index.html",
                                            "/index.html"};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (const EmbeddedFile* file = find(chain[i])) return file;
    if (i + 1 < chain.size()) {
      spdlog::debug("asset {} not embedded, trying {}", chain[i], chain[i + 1]);
    }
  }
  return nullptr;
}

Result<ServedFile> AssetTable::serve(std::string_view path) const {
  const EmbeddedFile* file = resolve(path);
  if (file == nullptr) return fail("asset table has no /index.html");
  auto bytes = brotli_decompress(file->data, file->size);
  if (!bytes) return fail("asset " + std::string(file->path) + ": " + bytes.error().message);
  return ServedFile{std::string(file->path), content_type_for(file->path), std::move(*bytes)};
}

namespace {

// The script the page loads: the first "/...js" path the page names.
std::string page_script(const AssetTable& table) {
  // The result is empty when the page is absent, unreadable or names no embedded script. No script
  // path equals it, so script_hashes() then sorts by path alone.
  const EmbeddedFile* page = table.find("/index.html");
  if (page == nullptr) return {};
  auto html = brotli_decompress(page->data, page->size);
  if (!html) return {};
  std::string best;
  std::size_t best_at = std::string::npos;
  for (const EmbeddedFile& file : table.files()) {
    if (!file.path.ends_with(".js")) continue;
    const std::size_t at = html->find(std::string(file.path));
    // The position in the page decides, not the table order: "/b.js" at 40 beats "/a.js" at 90.
    if (at != std::string::npos && at < best_at) {
      best_at = at;
      best = std::string(file.path);
    }
  }
  return best;
}

}  // namespace

Result<std::vector<std::string>> AssetTable::script_hashes() const {
  std::vector<const EmbeddedFile*> scripts;
  for (const EmbeddedFile& file : files_) {
    if (file.path.ends_with(".js")) scripts.push_back(&file);
  }
  const std::string first = page_script(*this);
  std::sort(scripts.begin(), scripts.end(), [&](const EmbeddedFile* a, const EmbeddedFile* b) {
    const bool a_first = a->path == first;
    const bool b_first = b->path == first;
    if (a_first != b_first) return a_first;
    return a->path < b->path;
  });
  std::vector<std::string> hashes;
  for (const EmbeddedFile* file : scripts) {
    auto bytes = brotli_decompress(file->data, file->size);
    if (!bytes) return fail("asset " + std::string(file->path) + ": " + bytes.error().message);
    hashes.push_back(csp_hash(*bytes));
  }
  return hashes;
}

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail("brotli decoder could not be created");
  std::string out;
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  // This value only lets the loop start. The whole input is offered at once, so another round is
  // needed only when the buffer was too small for the output; a request for more input ends the
  // loop and counts as failure.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 16384> buffer;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // available_out is now the unused rest of the buffer: with 6384 bytes left, 16384 - 6384 =
    // 10000 are appended.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // Input left over after a complete stream is refused too, so a stored file must be exactly one
  // stream.
  const bool done = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // The error code lives in the decoder, so it is read before the decoder is destroyed; the text
  // is static and stays valid.
  const char* why = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  BrotliDecoderDestroyInstance(state);
  if (!done) {
    return fail(std::string("brotli: ") +
                (result == BROTLI_DECODER_RESULT_ERROR ? why : "truncated data"));
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ending;
    std::string_view type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"}, {".txt", "text/plain"},        {".wasm", "application/wasm"},
  };
  for (const Kind& kind : kKinds) {
    // The dot is part of each ending, so neither "a.mjs" nor "a.json" is taken for ".js" and the
    // order of the table does not matter.
    if (path.ends_with(kind.ending)) return std::string(kind.type);
  }
  return "application/octet-stream";
}

std::string csp_hash(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // The length macro counts the closing NUL: 32 digest bytes become 44 characters plus one, which
  // lets the text be read as a C string below.
  std::array<char,
             sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      text;
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

}  // namespace kelm::config
