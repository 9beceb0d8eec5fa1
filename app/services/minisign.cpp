/*
 * Reads minisign keys and signature files and checks a package against them. Key and signature go
 * through the same line splitting and strict Base64 decoding, and sizes are tested before bytes
 * are read at fixed offsets. Verification then goes from the key id to the package signature and
 * on to the signature over the trusted comment, and hands out the comment only at the end.
 * signed_version checks no signature itself, so it should be given the comment that
 * verify_minisign returned.
 */
#include "app/services/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace torvane::app {

namespace {

// The lines of a small text file, without their LF (and CR).
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. A final LF adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs it
  // once, even with several threads calling.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

constexpr std::string_view not_a_key = "the update key is not a minisign public key";
constexpr std::string_view not_a_signature = "the signature is not a minisign signature";

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 covers a remainder: 152 characters
  // get 117 bytes of room for at most 114.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character without failing, so the
  // end must be compared too. No characters are ignored, which means a blank or line break inside
  // the text is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

expected<MinisignKey, std::string> read_minisign_key_file(std::string_view key_file) {
  const auto lines = text_lines(key_file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return unexpected(std::string(not_a_key));
  const auto bytes = decode_base64(lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key; the copies below
  // rely on this size.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return unexpected(std::string(not_a_key));
  MinisignKey key;
  std::memcpy(key.key_id, bytes->data() + 2, 8);
  std::memcpy(key.public_key, bytes->data() + 10, 32);
  return key;
}

expected<MinisignKey, std::string> read_minisign_key(std::string_view packed_key_file) {
  // The key is encoded twice: this removes the outer Base64, and the second line of the resulting
  // text is Base64 again.
  const auto file = decode_base64(packed_key_file);
  if (!file) return unexpected(std::string(not_a_key));
  return read_minisign_key_file(*file);
}

expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view package,
                                                   std::string_view signature_file) {
  if (!sodium_ready()) return unexpected(std::string("the signature checker could not start"));
  const auto lines = text_lines(signature_file);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix))
    return unexpected(std::string(not_a_signature));
  const auto sig = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return unexpected(std::string(not_a_signature));
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return unexpected(std::string("the signature's algorithm is not supported"));
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data());
  // Comparing the ids first gives a wrong key its own message; the signature check below still
  // decides.
  if (std::memcmp(sig_bytes + 2, key.key_id, 8) != 0)
    return unexpected(std::string("the package was signed with another key"));
  const unsigned char* signature = sig_bytes + 10;

  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  int checked;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // In the prehashed form the signature covers this unkeyed hash, not the package, so its length
    // must be the one used for signing.
    crypto_generichash(digest, sizeof digest, bytes, package.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key);
  } else {
    checked = crypto_sign_verify_detached(signature, bytes, package.size(), key.public_key);
  }
  if (checked != 0) return unexpected(std::string("the package's signature does not match"));

  const std::string_view comment = lines[2].substr(trusted_prefix.size());
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This binds the comment to this very signature, so one from another release does not
  // pass.
  std::vector<unsigned char> signed_comment(signature, signature + 64);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()), signed_comment.data(), signed_comment.size(), key.public_key) != 0)
    return unexpected(std::string("the signature's trusted comment does not match"));
  return std::string(comment);
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view token = "version:";
  std::size_t at = 0;
  while ((at = trusted_comment.find(token, at)) != std::string_view::npos) {
    // The token must begin a word: in "appversion:1 version:2.3.4" the first match is passed over
    // and the result is 2.3.4.
    const bool starts_word = at == 0 || trusted_comment[at - 1] == ' ' || trusted_comment[at - 1] == '\t';
    const std::size_t from = at + token.size();
    std::size_t end = from;
    while (end < trusted_comment.size() && trusted_comment[end] != ' ' && trusted_comment[end] != '\t') ++end;
    if (starts_word && end > from) return std::string(trusted_comment.substr(from, end - from));
    // Resumes right after the token, so an empty one does not end the search: "version:
    // version:1.2.0" gives 1.2.0.
    at = from;
  }
  return std::nullopt;
}

}  // namespace torvane::app
