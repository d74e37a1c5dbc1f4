// Any bytes through the whole playlist path: UTF-8 normalisation, deciphering,
// M3U or text parsing, the groups JSON in both output modes, and reading it
// back with our reader and with Qt's. Every accepted playlist must give JSON
// that both readers accept and that reads back to the parser's own records,
// byte for byte the JSON that the plainly written rules give. A text that is
// not UTF-8 and is read as GB18030 must write back to the same bytes; every
// address read back is one the parser recorded (a comma inside one never
// splits it), and its "$Label" is cut as the plain rule cuts it.
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_records.h"
#include "model/groups_json.h"
#include "model/playlist_parser.h"
#include "model/stream_address.h"
#include "reference_playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmaro;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string normalised;
  if (normaliseUtf8(text, normalised)) {
    const QString decoded = QString::fromStdString(normalised);
    if (!decoded.contains(QChar::ReplacementCharacter)) {
      QStringEncoder gb18030("GB18030");
      const QByteArray back = gb18030.encode(decoded);
      if (std::string_view(back.constData(), static_cast<size_t>(back.size())) != text) {
        fuzz::fail("GB18030 text does not write back to its bytes");
      }
    }
    text = normalised;
  }

  PlaylistParser parser(fuzz::kBuildCipher);
  const auto status = parser.parse(text, "undefined-group");
  std::string json;
  parser.writeGroupsJson(json);
  std::string pieces;
  parser.writeGroupsJson([&pieces](std::string_view piece) { pieces.append(piece); }, 7);
  if (pieces != json) fuzz::fail("chunked output differs");
  const auto reference = fuzz::referenceGroupsJson(text, "undefined-group");
  if ((status == PlaylistParser::Status::Failed) != !reference) fuzz::fail("failure differs");
  if (reference && json != *reference) fuzz::fail("JSON differs from the plain rules");
  if (status != PlaylistParser::Status::Groups) {
    if (json != "[]") fuzz::fail("no groups but JSON written");
    return 0;
  }
  if (parser.channelCount() == 0 || parser.addressCount() < parser.channelCount()) {
    fuzz::fail("groups without channels");
  }
  const auto ours = readGroupsJson(json);
  const auto qt = fuzz::readThroughQt(json);
  if (!ours || !qt) fuzz::fail("written JSON does not read back");
  if (ours->size() != static_cast<qsizetype>(parser.groupCount())) fuzz::fail("group count");
  const QString expected = fuzz::describe(parser.channelLists());
  if (fuzz::describe(*ours) != expected) fuzz::fail("our reader disagrees with the parser");
  size_t addresses = 0;
  for (const ChannelList& list : *ours) {
    for (const Channel& channel : list.channels) {
      addresses += static_cast<size_t>(channel.urls.size());
      for (const QString& url : channel.urls) {
        const StreamAddress split = splitStreamAddress(url);
        const auto [plain, label] = fuzz::referenceLabel(url.left(url.indexOf(u'|')));
        if (split.url != plain || split.label != label) fuzz::fail("label cut differs");
      }
    }
  }
  if (addresses != parser.addressCount()) fuzz::fail("addresses split or merged on reading back");
  // Qt drops U+FEFF at the start of a string without escapes; we keep it.
  if (json.find("\xEF\xBB\xBF") == std::string::npos && fuzz::describe(*qt) != expected) {
    fuzz::fail("Qt's reader disagrees with the parser");
  }
  return 0;
}
