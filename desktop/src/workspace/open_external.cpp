#include "workspace/open_external.h"

namespace kelm::desktop {

Status open_external(const std::string& url, shell::Opener& opener) {
  if (!url.starts_with("https://") && !url.starts_with("linear://")) {
    return fail("open_external: только https/linear");
  }
  return opener.open(url);
}

}  // namespace kelm::desktop
