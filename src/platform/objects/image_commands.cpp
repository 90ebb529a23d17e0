// "plugin:image|…": images made from RGBA, from encoded bytes, or from a file
// the page may read, and read back. Arguments and results:
//   new        {rgba: [byte…], width, height}  → rid
//   from_bytes {bytes: [byte…]}                 → rid   (PNG, JPEG, BMP, ICO)
//   from_path  {path}                           → rid   (see the file rule)
//   rgba       {rid}                            → [byte…]
//   size       {rid}                            → {width, height}
// Bytes are JSON arrays of integers 0-255.
//
// The file rule of from_path: the page may load exactly the files it may
// already read through the asset protocol (the files admitted to the asset
// scope, which the vault commands admit one by one after their path guard).
// Any other path, relative paths and files outside the scope included, is
// refused without being opened.
#include "detail/args.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects {
namespace {

using Outcome = std::expected<json::Json, std::string>;

// An array member read as bytes, refused by its length before conversion.
std::expected<std::vector<std::uint8_t>, std::string> bytes_member(const detail::Args& in,
                                                                   std::string_view key,
                                                                   std::uint64_t max_length) {
  const json::Json* raw = in.find(key);
  if (raw != nullptr && raw->is_array() && raw->size() > max_length)
    return std::unexpected("invalid args `" + std::string(key) +
                           "`: " + std::to_string(raw->size()) + " bytes, at most " +
                           std::to_string(max_length));
  return in.required<std::vector<std::uint8_t>>(key);
}

Outcome hold(ResourceTable& table, std::expected<Image, std::string> made,
             std::string_view caller) {
  if (!made)
    return std::unexpected(made.error());
  return json::Json(table.add(std::make_shared<Image>(std::move(*made)), std::string(caller)));
}

Outcome image_new(ResourceTable& table, const detail::Args& in, std::string_view caller) {
  TARNWICK_TRY_ASSIGN(auto width, in.required<std::uint64_t>("width"));
  TARNWICK_TRY_ASSIGN(auto height, in.required<std::uint64_t>("height"));
  TARNWICK_TRY(check_image_size(width, height));
  TARNWICK_TRY_ASSIGN(auto rgba, bytes_member(in, "rgba", 4 * width * height));
  return hold(table, image_from_rgba(std::move(rgba), width, height), caller);
}

Outcome image_from_bytes(ResourceTable& table, const detail::Args& in, std::string_view caller) {
  TARNWICK_TRY_ASSIGN(auto bytes, bytes_member(in, "bytes", kMaxEncodedImageBytes));
  return hold(table, decode_image(bytes), caller);
}

Outcome image_from_path(ResourceTable& table, ObjectHost& host, const detail::Args& in,
                        std::string_view caller) {
  TARNWICK_TRY_ASSIGN(std::filesystem::path path, in.required<std::string>("path"));
  if (!path.is_absolute() || !host.may_read_file(path))
    return std::unexpected("not allowed to read " + path.string() +
                           ": only files the page was given access to can be loaded");
  return hold(table, read_image_file(path), caller);
}

Outcome image_read(ResourceTable& table, const detail::Args& in, bool pixels) {
  TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
  TARNWICK_TRY_ASSIGN(auto image, table.get<Image>(rid));
  if (pixels)
    return json::Json(image->rgba());
  json::Json size = json::Json::object();
  size["width"] = image->width();
  size["height"] = image->height();
  return size;
}

}  // namespace

std::optional<std::expected<json::Json, std::string>> ShellObjects::image_command(
    std::string_view command, const json::Json& args, std::string_view caller) {
  if (command != "new" && command != "from_bytes" && command != "from_path" && command != "rgba" &&
      command != "size")
    return std::nullopt;
  auto in = detail::open_args(args);
  if (!in)
    return std::unexpected(in.error());
  if (command == "new")
    return image_new(table_, *in, caller);
  if (command == "from_bytes")
    return image_from_bytes(table_, *in, caller);
  if (command == "from_path")
    return image_from_path(table_, host_, *in, caller);
  return image_read(table_, *in, command == "rgba");
}

}  // namespace tarnwick::platform::objects
