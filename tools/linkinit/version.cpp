/*
 * Finds the default firmware image, hashes it and builds the version report from both.
 * version_text still gives a report when the build has no image or the file cannot be read, and
 * says so in the text.
 */
#include "tools/linkinit/version.h"

#include <nettle/sha2.h>

#include <fstream>
#include <vector>

#ifdef LINKINIT_HAVE_EMU
#include "emu/image.h"
#else
#include "sim/base/program_files.h"
#endif

namespace tool {

std::string default_image_path() {
#ifdef LINKINIT_HAVE_EMU
  return emu::default_image_path();
#elif defined(LINKINIT_TOOL_BUILT_FIRMWARE_BIN)
  return sim::built_or_installed_lib_file(LINKINIT_TOOL_BUILT_FIRMWARE_BIN, "firmware/firmware.bin");
#else
  return "";
#endif
}

std::string file_sha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and ends the loop, but gcount still gives its bytes:
  // 70000 bytes are hashed as 65536 and then 4464. An empty file gets the hash of no data, not "".
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    sha256_update(&ctx, size_t(in.gcount()), reinterpret_cast<const uint8_t*>(buf.data()));
  }
  // Reaching the end sets eof and fail but not bad, so this catches only real read errors.
  if (in.bad()) return "";
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string version_text() {
  std::string out = "linkinit " + std::string(project_version());
  if (*git_describe()) out += " (" + std::string(git_describe()) + ")";
  out += "\n";
  const std::string image = default_image_path();
  if (image.empty()) return out + "image   none in this build\n";
  const std::string sha = file_sha256(image);
  return out + "image   " + image + "\nsha256  " + (sha.empty() ? "(cannot be read)" : sha) + "\n";
}

}  // namespace tool
