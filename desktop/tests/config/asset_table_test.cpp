/*
 * Stores small files the way the build does, compressed with brotli, and checks how AssetTable
 * serves them, falls back for unknown paths and hashes scripts for the content security policy.
 * The last test runs over the files really embedded in the program. The table gets entries that
 * point into a Fixture, so the fixture must outlive it. The brotli tool must be on the path.
 */
#include "config/asset_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "temp_dir.h"

namespace kelm::config {
namespace {

// Compresses with the brotli tool, as the build does.
std::vector<unsigned char> compress(const std::string& text) {
  // The directory is deleted on return, after the compressed bytes have been read into the result.
  testing::TempDir dir;
  const auto in = dir.write("in", text);
  const auto out = dir / "out.br";
  const std::string command =
      "brotli --quality=11 --force --output=" + out.string() + " " + in.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Owns the compressed bytes in stored, while files holds raw pointers into them. Copying a Fixture
// would leave the copy's files pointing at the original's bytes.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> stored;
  std::vector<EmbeddedFile> files;

  explicit Fixture(const std::vector<std::pair<std::string, std::string>>& plain) {
    for (const auto& [path, text] : plain) stored.emplace_back(path, compress(text));
    // A second loop, run once stored has stopped growing, because growth relocates the elements
    // that these entries refer to.
    for (const auto& [path, bytes] : stored) files.push_back({path, bytes.data(), bytes.size()});
  }
};

// The page names the bbbbbbbb script although aaaaaaaa comes first among the stored files; the
// hash order test depends on this.
const std::string kPage =
    "<!doctype html><script type=\"module\" crossorigin "
    "src=\"/assets/index-bbbbbbbb.js\"></script><div id=\"root\"></div>";
// 40000 equal characters compress to very little, so serving this file needs an output far larger
// than its stored size.
const std::string kMain(40000, 'm');
const std::string kLazy = "export const lazy = 1;";
const std::string kStyle = "body{color:red}";

Fixture web_fixture() {
  // Built directly in the caller's variable without a copy, so the pointers in files stay valid.
  return Fixture({{"/index.html", kPage},
                  {"/assets/index-aaaaaaaa.js", kLazy},
                  {"/assets/index-bbbbbbbb.js", kMain},
                  {"/assets/index-cccccccc.css", kStyle},
                  {"/docs/index.html", "docs"},
                  {"/about.html", "about"}});
}

TEST(AssetTable, ServesEachStoredPathDecompressedWithItsType) {
  const Fixture fixture = web_fixture();
  const AssetTable table(fixture.files);
  struct Row {
    std::string path;
    std::string bytes;
    std::string type;
  };
  const Row rows[] = {
      {"/index.html", kPage, "text/html"},
      {"/assets/index-bbbbbbbb.js", kMain, "text/javascript"},
      {"/assets/index-aaaaaaaa.js", kLazy, "text/javascript"},
      {"/assets/index-cccccccc.css", kStyle, "text/css"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto served = table.serve(row.path);
    ASSERT_TRUE(served) << served.error().message;
    EXPECT_EQ(served->path, row.path);
    EXPECT_EQ(served->bytes, row.bytes);
    EXPECT_EQ(served->content_type, row.type);
  }
}

TEST(AssetTable, UnknownPathsFallBackThroughHtmlAndIndexToThePage) {
  const Fixture fixture = web_fixture();
  const AssetTable table(fixture.files);
  struct Row {
    std::string request;
    std::string answered_by;
  };
  // The tries run in order: /about is found as /about.html; /docs has no /docs.html and is found
  // as /docs/index.html; everything else ends at the page. A missing script gets the page too, not
  // an error, so callers must look at the served path to tell.
  const Row rows[] = {
      {"/about", "/about.html"},   {"/docs", "/docs/index.html"},
      {"/nowhere", "/index.html"}, {"/assets/index-zzzzzzzz.js", "/index.html"},
      {"/", "/index.html"},        {"", "/index.html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    auto served = table.serve(row.request);
    ASSERT_TRUE(served) << served.error().message;
    EXPECT_EQ(served->path, row.answered_by);
  }
}

TEST(AssetTable, ScriptHashesNameThePageScriptFirst) {
  const Fixture fixture = web_fixture();
  const AssetTable table(fixture.files);
  auto hashes = table.script_hashes();
  ASSERT_TRUE(hashes) << hashes.error().message;
  // Two hashes for six files: only the scripts count, not the style sheet or the pages.
  ASSERT_EQ(hashes->size(), 2u);
  EXPECT_EQ((*hashes)[0], csp_hash(kMain));
  EXPECT_EQ((*hashes)[1], csp_hash(kLazy));
  // SHA-256 gives 32 bytes, which is 44 characters in base64; with the 7 of "sha256-" and two
  // quotes that makes 53.
  EXPECT_EQ((*hashes)[0].size(), 53u);
}

TEST(AssetTable, CspHashIsBase64OfSha256) {
  // SHA-256 of "abc", base64.
  EXPECT_EQ(csp_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTable, CorruptStoredBytesAreAnErrorNotACrash) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  const EmbeddedFile files[] = {{"/index.html", junk, sizeof junk}};
  // Building the table does not decode anything that could fail here; the bad bytes come to light
  // only when the file is served.
  const AssetTable table(files);
  auto served = table.serve("/index.html");
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().message.find("brotli"), std::string::npos);
}

TEST(AssetTable, EmbeddedWebFilesHoldThePageAndTheFilesItNames) {
  const AssetTable table(embedded_web_files());
  auto page = table.serve("/index.html");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  int scripts = 0;
  for (const EmbeddedFile& file : table.files()) {
    if (file.path.starts_with("/assets/") && file.path.ends_with(".js")) ++scripts;
    if (file.path.starts_with("/assets/")) {
      SCOPED_TRACE(std::string(file.path));
      auto served = table.serve(file.path);
      ASSERT_TRUE(served) << served.error().message;
      // Unknown paths fall back to the page and still succeed, so only the matching path proves
      // that the asset itself was served.
      EXPECT_EQ(served->path, file.path);
    }
  }
  EXPECT_GE(scripts, 1);
}

}  // namespace
}  // namespace kelm::config
