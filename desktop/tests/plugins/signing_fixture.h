#pragma once
// Keys and signatures made by the minisign tool, in a temporary folder.
#include <string>

#include "temp_dir.h"

namespace kelm::testing {

class MinisignKeys {
 public:
  MinisignKeys();
  // The public key file's text.
  const std::string& public_key() const { return public_key_; }
  // Signs `data` with `trusted_comment`; `legacy` gives the plain "Ed" form,
  // otherwise the prehashed "ED" one. Returns the signature file's text.
  std::string sign(const std::string& data, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  TempDir dir_;
  std::string public_key_;
};

}  // namespace kelm::testing
