#pragma once
// A saved session view as the views table keeps it. Plain value: any thread
// may use it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kelm::registry {

struct ViewDef {
  std::string id;
  std::string name;
  std::string description;
  // JSON text of the web UI's filter list; never parsed here.
  std::string filters;
  int64_t position = 0;

  bool operator==(const ViewDef&) const = default;
};

// The view as one JSON object: id, name, description, filters (a string),
// position, in this order.
nlohmann::ordered_json to_json(const ViewDef& view);

}  // namespace kelm::registry
