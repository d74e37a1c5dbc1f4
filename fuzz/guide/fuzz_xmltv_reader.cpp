// Any bytes as a downloaded guide, handed over in pieces whose size the
// first byte picks: the reader ends with a status, never reads past what it
// is given, keeps every text within its limits, and reads the same guide
// whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guide/xmltv_reader.h"

namespace {

struct Record final : velmaro::XmltvSink {
  std::string text;
  void channel(const velmaro::GuideChannel& c) override {
    text += "C" + c.id.toStdString() + "|" + c.displayNames.join('|').toStdString() + "\n";
  }
  void programme(const velmaro::GuideProgramme& p) override {
    const auto within = [](const QString& s, int bytes) { return s.toUtf8().size() <= bytes; };
    if (!within(p.title, velmaro::XmltvReader::kMaxTitleBytes) ||
        !within(p.subTitle, velmaro::XmltvReader::kMaxTitleBytes) ||
        !within(p.description, velmaro::XmltvReader::kMaxDescriptionBytes)) {
      std::fprintf(stderr, "a text over its limit\n");
      std::abort();
    }
    text += "P" + p.channelId.toStdString() + "|" + std::to_string(p.start) + "|" +
            p.title.toStdString() + "|" + p.episode.toStdString() + "\n";
  }
};

velmaro::XmltvReader::Status read(std::string_view bytes, size_t piece, Record& record) {
  velmaro::XmltvReader::Limits limits;
  limits.maxExpandedBytes = 1 << 24;
  limits.maxTokenBytes = 1 << 16;
  limits.maxFaults = 50;
  // Both limits depend on how the bytes are cut, which the comparison below
  // must not: the expanded size alone bounds the work.
  limits.maxExpansionRatio = limits.maxExpandedBytes;
  velmaro::XmltvReader reader(record, 0, qint64{1} << 40, limits);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (!reader.feed(bytes.substr(at, piece))) break;
  }
  const auto status = reader.finish();
  if (status == velmaro::XmltvReader::Status::Reading ||
      reader.error().isEmpty() != (status == velmaro::XmltvReader::Status::Done)) {
    std::fprintf(stderr, "no clear status\n");
    std::abort();
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Record inPieces;
  Record whole;
  const auto status = read(bytes, piece, inPieces);
  const auto wholeStatus = read(bytes, bytes.size() + 1, whole);
  // Which of two faults shows first may depend on the pieces (a broken gzip
  // member behind a broken text), and a token is held open longer in small
  // pieces than in one; a guide that reads whole one way reads the same the
  // other way.
  const auto done = velmaro::XmltvReader::Status::Done;
  const auto tooLarge = velmaro::XmltvReader::Status::TooLarge;
  if (status == tooLarge || wholeStatus == tooLarge) return 0;
  if ((status == done || wholeStatus == done) &&
      (wholeStatus != status || whole.text != inPieces.text)) {
    std::fprintf(stderr, "pieces of %zu read another guide than the whole\n", piece);
    std::abort();
  }
  return 0;
}
