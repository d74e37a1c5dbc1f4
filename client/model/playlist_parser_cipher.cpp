// Deciphering an enciphered playlist: apart from the parser, whose other
// object files the command-line tool links without OpenSSL.
#include <string>
#include <string_view>

#include "model/huge_pages.h"
#include "model/playlist_parser.h"
#include "model/playlist_parser_scan.h"
#include "velmaro/crypto.h"

namespace velmaro {

using namespace playlist_scan;

// Cipher::decode into buffers that keep their capacity from run to run
// and are mapped in huge pages: at a hundred thousand entries, fresh pages
// cost more than deciphering them.
void PlaylistParser::decipher(std::string_view base64) {
  const size_t cipherSize = base64.size() / 4 * 3;
  if (cipherBytes_.capacity() < cipherSize) cipherBytes_.reserve(cipherSize);
  adviseHugePages(cipherBytes_.data(), cipherBytes_.capacity(), cipherSize);
  // The cipher works with one block to spare.
  if (deciphered_.capacity() < cipherSize + 16) deciphered_.reserve(cipherSize + 16);
  adviseHugePages(deciphered_.data(), deciphered_.capacity(), cipherSize + 16);
  bool decoded = crypto::base64Decode(base64, cipherBytes_);
  if (!decoded) {
    // Editors end a saved file with a line break and tools wrap Base64 at 64
    // or 76 columns. Only a block the strict decoder refuses is looked at
    // again, so a block without white space pays nothing for this.
    compact_.clear();
    for (const char c : base64) {
      if (!isAsciiSpace(static_cast<unsigned char>(c))) compact_.push_back(c);
    }
    decoded = compact_.size() != base64.size() && crypto::base64Decode(compact_, cipherBytes_);
  }
  if (!decoded || !cipher_->decrypt(cipherBytes_, deciphered_) ||
      !crypto::isValidUtf8(deciphered_)) {
    deciphered_.clear();
  }
}

}  // namespace velmaro
