/*
 * Turns a ViewDef into ordered JSON, where the order of the assignments below fixes the key order.
 */
#include "registry/view_def.h"

namespace kelm::registry {

nlohmann::ordered_json to_json(const ViewDef& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = view.id;
  out["name"] = view.name;
  out["description"] = view.description;
  out["filters"] = view.filters;
  out["position"] = view.position;
  return out;
}

}  // namespace kelm::registry
