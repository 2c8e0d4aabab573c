/*
 * Turns JSON arguments into typed records in two steps: read_record_fields splits the value into
 * fields by a shape, then each field is checked by position. The first failure is returned as it
 * is, so with several bad fields the caller learns only of the earliest one checked.
 */
#include "commands/command_records.h"

#include <fmt/format.h>

#include "util/json_record.h"

namespace kelm::desktop {

using nlohmann::json;
using util::describe_json_value;
using util::read_record_fields;
using util::RecordShape;
using util::required_text_field;

namespace {

// Only an absent field becomes empty text; a present value that is not a string, null included, is
// an error.
Result<std::string> text_or_empty(const std::optional<json>& value) {
  if (!value) return std::string();
  if (!value->is_string()) {
    return fail(fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
  }
  return value->get<std::string>();
}

// Only JSON integers in the signed 64-bit range: no fractions, no strings.
Result<int64_t> i64_or_zero(const std::optional<json>& value) {
  if (!value) return int64_t{0};
  // The unsigned test comes first because is_number_integer() is also true for unsigned numbers.
  // 9223372036854775807 passes, while 9223372036854775808 is refused instead of wrapping to a
  // negative number.
  if (value->is_number_unsigned()) {
    if (value->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return fail(fmt::format("invalid value: {}, expected i64", describe_json_value(*value)));
    }
    return static_cast<int64_t>(value->get<uint64_t>());
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return fail(fmt::format("invalid type: {}, expected i64", describe_json_value(*value)));
}

}  // namespace

Result<transport::ImageInput> read_image_input(const json& value) {
  // The indexes below follow this list of names, so reordering it means changing them as well.
  static const RecordShape shape{"ImageInput", {"media_type", "data"}, 2};
  auto fields = read_record_fields(value, shape);
  if (!fields) return tl::unexpected(fields.error());
  auto media_type = required_text_field((*fields)[0], "media_type");
  if (!media_type) return tl::unexpected(media_type.error());
  auto data = required_text_field((*fields)[1], "data");
  if (!data) return tl::unexpected(data.error());
  return transport::ImageInput{std::move(*media_type), std::move(*data)};
}

Result<std::vector<transport::ImageInput>> read_image_inputs(const json& value) {
  if (!value.is_array()) {
    return fail(fmt::format("invalid type: {}, expected a sequence", describe_json_value(value)));
  }
  std::vector<transport::ImageInput> images;
  for (const auto& item : value) {
    // One bad image rejects the whole list, and the error does not say which item it was; an empty
    // array gives an empty list.
    auto image = read_image_input(item);
    if (!image) return tl::unexpected(image.error());
    images.push_back(std::move(*image));
  }
  return images;
}

Result<registry::ViewDef> read_view_def(const json& value) {
  // id and name are required below; description and filters fall back to empty text and position
  // to 0.
  static const RecordShape shape{"ViewDef", {"id", "name", "description", "filters", "position"}, 2};
  auto fields = read_record_fields(value, shape);
  if (!fields) return tl::unexpected(fields.error());
  registry::ViewDef view;
  auto id = required_text_field((*fields)[0], "id");
  if (!id) return tl::unexpected(id.error());
  auto name = required_text_field((*fields)[1], "name");
  if (!name) return tl::unexpected(name.error());
  auto description = text_or_empty((*fields)[2]);
  if (!description) return tl::unexpected(description.error());
  auto filters = text_or_empty((*fields)[3]);
  if (!filters) return tl::unexpected(filters.error());
  auto position = i64_or_zero((*fields)[4]);
  if (!position) return tl::unexpected(position.error());
  // Values move into the view only after every check has passed.
  view.id = std::move(*id);
  view.name = std::move(*name);
  view.description = std::move(*description);
  view.filters = std::move(*filters);
  view.position = *position;
  return view;
}

}  // namespace kelm::desktop
