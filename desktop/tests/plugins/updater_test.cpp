/*
 * Tests version ordering, the version token in a trusted comment, and the way from an update
 * manifest to an installed file, all without a network. In the fixture, serve() puts a manifest
 * and a file into the fake server, and updater() builds an Updater that believes it runs 0.10.1
 * and accepts the key in keys_. A test then calls check() to read the manifest, or
 * download_and_install() to fetch, verify and write bin/kelm under the temporary folder.
 * Signatures come from the real minisign tool, so the verification is exercised with genuine
 * input.
 */
#include "plugins/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "plugins/update_manifest.h"
#include "signing_fixture.h"

namespace kelm::plugins {
namespace {

using nlohmann::json;

TEST(UpdateVersions, OrderTable) {
  struct Row {
    const char* a;
    const char* b;
    int order;
  };
  // Parts compare as numbers: 0.10.10 is above 0.10.9, though as text it would sort below. A
  // leading "v" is ignored, and a suffix such as "-beta" places a version below the plain one.
  const Row rows[] = {
      {"0.10.1", "0.10.1", 0},     {"0.10.2", "0.10.1", 1},  {"0.9.9", "0.10.1", -1},
      {"1.0.0", "0.99.99", 1},     {"v0.10.2", "0.10.2", 0}, {"0.10.2-beta", "0.10.2", -1},
      {"0.10.2", "0.10.2-rc1", 1}, {"0.10.10", "0.10.9", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    // The result wraps the order, so an unreadable version is an error and not a fourth order
    // value.
    auto order = compare_versions(row.a, row.b);
    ASSERT_TRUE(order) << order.error().message;
    EXPECT_EQ(*order, row.order);
  }
  // Exactly three numeric parts are needed, and a dash must be followed by a suffix: "1.2.3-"
  // fails where "0.10.2-beta" above is accepted.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.x.3", "1.2.3-", "-1.2.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(compare_versions(bad, "0.10.1"));
  }
}

TEST(UpdateVersions, TrustedCommentMustNameTheVersionAsAWholeToken) {
  EXPECT_TRUE(trusted_comment_names_version("version:0.10.2", "0.10.2"));
  EXPECT_TRUE(trusted_comment_names_version("timestamp:1 version:0.10.2 file:kelm", "0.10.2"));
  // A plain substring search would accept this one and the next: "version:0.10.2" is a prefix of
  // "version:0.10.20" and the tail of "xversion:0.10.2".
  EXPECT_FALSE(trusted_comment_names_version("version:0.10.20", "0.10.2"));
  EXPECT_FALSE(trusted_comment_names_version("xversion:0.10.2", "0.10.2"));
  EXPECT_FALSE(trusted_comment_names_version("timestamp:1", "0.10.2"));
}

// A fake update server: address -> body, with the progress callbacks called
// the way libcurl would.
struct FakeServer {
  std::map<std::string, std::string> bodies;
  HttpGet get() {
    // The lambda keeps a pointer to this server, so bodies changed later are seen by an Updater
    // already built, and the server must outlive it.
    return [this](const std::string& url, const FetchProgress& progress) -> Result<std::string> {
      const auto it = bodies.find(url);
      if (it == bodies.end()) return fail(url + ": HTTP status 404");
      if (progress.started) progress.started(it->second.size());
      // Bodies arrive in pieces of at most 4 bytes so that progress is reported more than once: 17
      // bytes give 4, 4, 4, 4 and 1. An empty body reports its size but no chunk.
      for (std::size_t at = 0; at < it->second.size(); at += 4) {
        if (progress.chunk) progress.chunk(std::min<std::size_t>(4, it->second.size() - at));
      }
      return it->second;
    };
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr const char* kEndpoint = "https://updates.example/kelm/latest.json";
  static constexpr const char* kFileUrl = "https://updates.example/kelm/kelm-0.10.2";

  // Replaces whatever was served before, so a loop can call it once per row. The signature is
  // passed in separately from the file, which lets a test serve a pair that does not belong
  // together.
  void serve(const std::string& version, const std::string& file, const std::string& signature) {
    server_.bodies[kEndpoint] = json{
        {"version", version},
        {"notes", "Что нового"},
        {"pub_date", "2026-12-21T12:00:00Z"},
        {"url", kFileUrl},
        {"signature", signature}}.dump();
    server_.bodies[kFileUrl] = file;
  }

  // Each call builds a new Updater, so nothing carries over from check() to the install except the
  // manifest the test hands on.
  Updater updater() {
    return Updater({{kEndpoint}, keys_.public_key()}, "0.10.1", dir_ / "bin" / "kelm",
                   server_.get());
  }

  kelm::testing::TempDir dir_;
  kelm::testing::MinisignKeys keys_;
  FakeServer server_;
};

TEST_F(UpdaterTest, InstallsAVerifiedNewerFileWithProgress) {
  const std::string file = "new program bytes";
  serve("0.10.2", file, keys_.sign(file, "timestamp:1 version:0.10.2"));
  auto found = updater().check();
  ASSERT_TRUE(found) << found.error().message;
  // Two layers: the outer result says whether the check worked, the inner optional whether there
  // is an update.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.10.2");
  EXPECT_EQ((*found)->notes, "Что нового");
  std::vector<json> events;
  auto installed = updater().download_and_install(**found, [&](json e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(kelm::testing::read_file(dir_ / "bin" / "kelm"), file);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "bin" / "kelm").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: the installed program
  // must be executable.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // One Started, at least one Progress and one Finished; the exact number of Progress events is
  // left open.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", file.size()}}}}));
  EXPECT_EQ(events[1]["event"], "Progress");
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsNotOffered) {
  for (const char* version : {"0.10.1", "0.9.0"}) {
    SCOPED_TRACE(version);
    // The signature is valid for the served version, so the version number alone is the reason for
    // no offer. Having no update is a success with an empty optional, not an error.
    serve(version, "x", keys_.sign("x", std::string("version:") + version));
    auto found = updater().check();
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(found->has_value());
  }
}

TEST_F(UpdaterTest, NothingIsInstalledWithoutAValidSignatureOrForADowngrade) {
  const std::string file = "new program bytes";
  const std::string good = keys_.sign(file, "version:0.10.2");
  // A second key pair in its own folder: its signatures are well formed but made with a key the
  // updater was not given.
  const kelm::testing::MinisignKeys stranger;
  struct Row {
    const char* name;
    std::string version;
    std::string served_file;
    std::string signature;
    std::string error_part;
  };
  // Each row breaks one thing and keeps the rest valid, and error_part shows that the intended
  // check refused it. The downgrade row, for example, has a correct signature naming 0.9.0, so
  // only the comparison with 0.10.1 can stop it.
  const Row rows[] = {
      {"tampered file", "0.10.2", file + "!", good, "does not match"},
      {"signed by another key", "0.10.2", file, stranger.sign(file, "version:0.10.2"), "key id"},
      {"signature of another version", "0.10.2", file, keys_.sign(file, "version:0.10.3"),
       "not for version 0.10.2"},
      {"downgrade", "0.9.0", file, keys_.sign(file, "version:0.9.0"), "not newer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serve(row.version, row.served_file, row.signature);
    // The manifest is filled by hand to go round check(), which would not offer 0.9.0; the install
    // step has to refuse it by itself.
    UpdateManifest update;
    update.version = row.version;
    update.url = kFileUrl;
    update.signature = row.signature;
    bool finished = false;
    auto installed = updater().download_and_install(
        update, [&](json e) { finished = finished || e["event"] == "Finished"; });
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(row.error_part), std::string::npos)
        << installed.error().message;
    EXPECT_FALSE(finished);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bin" / "kelm"));
  }
}

TEST_F(UpdaterTest, BadManifestsAreErrors) {
  struct Row {
    const char* name;
    std::string body;
  };
  // No row reaches a download: check() itself must refuse the manifest, including a file address
  // with a scheme other than http or https.
  const Row rows[] = {
      {"not JSON", "<html>"},
      {"no version", R"({"url":"https://x/y","signature":"s"})"},
      {"file address not http",
       R"({"version":"1.0.0","url":"file:///etc/passwd","signature":"s"})"},
      {"no signature", R"({"version":"1.0.0","url":"https://x/y"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_.bodies[kEndpoint] = row.body;
    auto found = updater().check();
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().message.starts_with("update manifest: ")) << found.error().message;
  }
  // With nothing served, the fake answers 404, and that text must survive into the error of
  // check().
  server_.bodies.clear();
  auto missing = updater().check();
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("404"), std::string::npos);
}

}  // namespace
}  // namespace kelm::plugins
