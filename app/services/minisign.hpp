// Checking a minisign signature (Ed25519, libsodium) of a downloaded update
// package against the maker's public key: the key id, the signature over the
// package (prehashed "ED" or legacy "Ed"), the global signature over the
// trusted comment, and the version the comment names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace torvane::app {

struct MinisignKey {
  unsigned char key_id[8]{};
  unsigned char public_key[32]{};
};

// Standard Base64 (with padding) as bytes; none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

// The key in the form the build carries it: the two lines of a minisign
// public key file, Base64-encoded together (152 characters). The failure
// text says what is wrong with it.
expected<MinisignKey, std::string> read_minisign_key(std::string_view packed_key_file);
// The two lines of a .pub file themselves.
expected<MinisignKey, std::string> read_minisign_key_file(std::string_view key_file);

// Checks `signature_file` (the four lines of a .minisig file) over the
// package; gives the trusted comment once both signatures hold.
expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view package,
                                                   std::string_view signature_file);

// The x.y.z of the first "version:x.y.z" word of a trusted comment.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace torvane::app
