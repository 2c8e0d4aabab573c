/*
 * Makes real minisign keys and signatures by running the command-line tool through the shell, so
 * minisign must be installed. The constructor writes a key pair into the temporary folder and
 * keeps the public half's text; sign() then uses the secret half from the same folder.
 */
#include "signing_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelm::testing {

MinisignKeys::MinisignKeys() {
  // -W leaves the secret key without a password, so neither command stops to ask for one.
  const std::string command = "minisign -G -W -p " + (dir_ / "key.pub").string() + " -s " +
                              (dir_ / "key.sec").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "minisign -G failed";
  public_key_ = read_file(dir_ / "key.pub");
}

std::string MinisignKeys::sign(const std::string& data, const std::string& trusted_comment,
                               bool legacy) const {
  // The file names are fixed, so each call replaces the previous data.
  const auto file = dir_.write("data", data);
  const auto signature = dir_ / "data.minisig";
  const std::string command = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
                              (dir_ / "key.sec").string() + " -m " + file.string() + " -x " +
                              signature.string() + " -t '" + trusted_comment + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "minisign -S failed";
  return read_file(signature);
}

}  // namespace kelm::testing
