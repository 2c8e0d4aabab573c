#pragma once
// The table of embedded web files and how a request path is served from it.
// Holds only views of static data; immutable, usable from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_file.h"
#include "util/result.h"

namespace kelm::config {

// One file ready to hand to the web view.
struct ServedFile {
  std::string path;          // the table path that answered (after fallbacks)
  std::string content_type;  // "text/html", "text/javascript", "text/css", ...
  std::string bytes;         // decompressed
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files);

  // The stored entry for `path` exactly, or nullptr.
  const EmbeddedFile* find(std::string_view path) const;

  // The fallback chain: `path`, then `path` + ".html", then `path` +
  // "/index.html", then "/index.html". nullptr only when the table has no page.
  const EmbeddedFile* resolve(std::string_view path) const;

  // Resolves, decompresses and types a request path. Fails only when the table
  // has no page or a stored file is not valid brotli data.
  Result<ServedFile> serve(std::string_view path) const;

  // The "'sha256-<base64>'" hashes of the served bytes of the scripts: first
  // the one the page loads, then the others in path order.
  Result<std::vector<std::string>> script_hashes() const;

  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// Brotli decompression of one stored file.
Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// The content type served for a path, from its extension.
std::string content_type_for(std::string_view path);

// "'sha256-" + base64(SHA-256(bytes)) + "'".
std::string csp_hash(std::string_view bytes);

}  // namespace kelm::config
