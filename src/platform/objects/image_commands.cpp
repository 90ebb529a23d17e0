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
#include "detail/commands.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/objects/shell_objects.h"
#include "tarnwick/platform/plugins/window_shell.h"

namespace tarnwick::platform::objects::detail {
namespace {

using command::CallingWindow;

template <class T>
using Answer = std::expected<T, std::string>;

// An array member read as bytes, refused by its length before conversion.
Answer<std::vector<std::uint8_t>> bytes_of(const Later<std::vector<std::uint8_t>>& member,
                                           std::string_view key, std::uint64_t max_length) {
  const json::Json* raw = member.raw();
  if (raw != nullptr && raw->is_array() && raw->size() > max_length)
    return std::unexpected("invalid args `" + std::string(key) +
                           "`: " + std::to_string(raw->size()) + " bytes, at most " +
                           std::to_string(max_length));
  return member.read();
}

Answer<ResourceId> hold(ShellObjects& objects, Answer<Image> made, const CallingWindow& window) {
  if (!made)
    return std::unexpected(made.error());
  return objects.table().add(std::make_shared<Image>(std::move(*made)), window.label);
}

Answer<ResourceId> image_new(const CallingWindow& window, ShellObjects& objects,
                             std::uint64_t width, std::uint64_t height,
                             const Later<std::vector<std::uint8_t>>& rgba_arg) {
  TARNWICK_TRY(check_image_size(width, height));
  TARNWICK_TRY_ASSIGN(auto rgba, bytes_of(rgba_arg, "rgba", 4 * width * height));
  return hold(objects, image_from_rgba(std::move(rgba), width, height), window);
}

Answer<ResourceId> image_from_bytes(const CallingWindow& window, ShellObjects& objects,
                                    const Later<std::vector<std::uint8_t>>& bytes_arg) {
  TARNWICK_TRY_ASSIGN(auto bytes, bytes_of(bytes_arg, "bytes", kMaxEncodedImageBytes));
  return hold(objects, decode_image(bytes), window);
}

Answer<ResourceId> image_from_path(const CallingWindow& window, ShellObjects& objects,
                                   const std::string& given) {
  std::filesystem::path path(given);
  if (!path.is_absolute() || !objects.host().may_read_file(path))
    return std::unexpected("not allowed to read " + path.string() +
                           ": only files the page was given access to can be loaded");
  return hold(objects, read_image_file(path), window);
}

Answer<std::vector<std::uint8_t>> image_rgba(ShellObjects& objects, ResourceId rid) {
  TARNWICK_TRY_ASSIGN(auto image, objects.table().get<Image>(rid));
  return image->rgba();
}

Answer<plugins::PixelSize> image_size(ShellObjects& objects, ResourceId rid) {
  TARNWICK_TRY_ASSIGN(auto image, objects.table().get<Image>(rid));
  return plugins::PixelSize{static_cast<int>(image->width()), static_cast<int>(image->height())};
}

}  // namespace

void register_image_commands(command::CommandTable& table) {
  using command::CallingWindowHandle;
  const command::State<ShellObjects> objects{"objects"};
  table.add_sync("plugin:image|new", image_new, CallingWindowHandle{}, objects,
                 Arg<std::uint64_t>{"width"}, Arg<std::uint64_t>{"height"},
                 LaterArg<std::vector<std::uint8_t>>{"rgba"});
  table.add_sync("plugin:image|from_bytes", image_from_bytes, CallingWindowHandle{}, objects,
                 LaterArg<std::vector<std::uint8_t>>{"bytes"});
  table.add_sync("plugin:image|from_path", image_from_path, CallingWindowHandle{}, objects,
                 Arg<std::string>{"path"});
  table.add_sync("plugin:image|rgba", image_rgba, objects, kRid);
  table.add_sync("plugin:image|size", image_size, objects, kRid);
}

}  // namespace tarnwick::platform::objects::detail
